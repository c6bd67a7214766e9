/*
 * Creates folder walks, keeps them in a list and trims those that are over. Both public download
 * calls go through begin(), which numbers the walk, adds it to m_walks and starts it; its finished
 * signal later leads to forgetOldest(). Apart from the walks, ownerReachable() resumes partial
 * files left in folders by an earlier run.
 */
#include "transfer/core/FolderDownloads.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

FolderDownloads::FolderDownloads(const CopyContext &copy, Explorer &explorer, Downloads &downloads, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_explorer(explorer)
    , m_downloads(downloads)
{
}

FolderDownload *FolderDownloads::downloadFolder(quint64 nodeId)
{
    const RecordTree::Node *node = m_explorer.tree().find(nodeId);
    if (!node || node == m_explorer.top())
        return nullptr;
    return begin(nodeId, {}, FolderDownload::Listings::AsHeld);
}

FolderDownload *FolderDownloads::downloadUserFolder(const RecordTree::Node &user, const QStringList &path)
{
    RecordTree::Node *root = m_explorer.newestRootOf(user);
    quint64 opened = 0;
    // Opening a root already requests its listing, so its id is passed on for the walk to await
    // that answer instead of asking twice. A root that existed before leaves opened at 0, and the
    // walk asks for it afresh.
    if (!root)
        opened = (root = m_explorer.addUserRoot(user))->id;
    return begin(root->id, path, FolderDownload::Listings::Afresh, opened);
}

FolderDownload *FolderDownloads::begin(quint64 nodeId, const QStringList &below, FolderDownload::Listings listings,
                                       quint64 askedAlready)
{
    auto *walk = new FolderDownload(++m_lastId, m_copy, m_explorer, m_downloads, nodeId, below, listings, this);
    if (askedAlready)
        walk->askedAlready(askedAlready);
    m_walks << walk;
    // Queued because start() can end the walk before begin() returns, and finished is emitted from
    // inside the walk's own methods.
    connect(walk, &FolderDownload::finished, this, &FolderDownloads::forgetOldest, Qt::QueuedConnection);
    walk->start();
    return walk;
}

void FolderDownloads::forgetOldest()
{
    int finished = 0;
    for (const FolderDownload *walk : std::as_const(m_walks))
        finished += walk->state() != FolderDownload::State::Listing;
    // New walks are appended, so this drops the oldest finished ones first. With 33 finished, one
    // goes; walks still listing are stepped over and do not count.
    for (auto it = m_walks.begin(); it != m_walks.end() && finished > KeptFinished;) {
        if ((*it)->state() == FolderDownload::State::Listing) {
            ++it;
            continue;
        }
        (*it)->deleteLater();
        it = m_walks.erase(it);
        --finished;
    }
}

void FolderDownloads::ownerReachable(const QString &machineId)
{
    const QStringList names = m_downloads.ResumeList(); // a start may change the list
    // Held over the loop so that the record changes made by the resumed downloads are saved
    // together when it goes out of scope.
    const ResumeRecords::Batch records = m_downloads.recordsBatch();
    for (const QString &name : names) {
        if (DownloadNames::folderOf(name).isEmpty() || DownloadNames::ownerOf(name) != machineId)
            continue;
        // In this run it has its row already, waiting, running or ended.
        if (m_downloads.rowOfPartial(name))
            continue;
        m_downloads.ResumeOneDownload(name, machineId);
    }
}
