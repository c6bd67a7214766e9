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
    connect(&downloads, &Downloads::downloadEnded, this, &FolderDownloads::feed, Qt::QueuedConnection);
    connect(&downloads.list(), &QAbstractItemModel::rowsRemoved, this, &FolderDownloads::feed, Qt::QueuedConnection);
    m_recheck.setInterval(copy.config().timings.tick);
    connect(&m_recheck, &QTimer::timeout, this, &FolderDownloads::feed);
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
    connect(walk, &FolderDownload::rowsQueued, this, &FolderDownloads::enqueue);
    connect(walk, &FolderDownload::finished, this, &FolderDownloads::forgetOldest, Qt::QueuedConnection);
    walk->start();
    return walk;
}

void FolderDownloads::forgetOldest()
{
    int finished = 0;
    for (const FolderDownload *walk : std::as_const(m_walks))
        finished += walk->state() != FolderDownload::State::Listing;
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
    QList<quint64> rows;
    for (const QString &name : m_downloads.ResumeList()) {
        if (DownloadNames::folderOf(name).isEmpty() || DownloadNames::ownerOf(name) != machineId)
            continue;
        // In this run it has its row already, waiting, running or ended.
        if (m_downloads.rowOfPartial(name))
            continue;
        if (const ReportModel::Row *row = m_downloads.ResumeOneDownload(name, machineId, Downloads::Begin::Later))
            rows << row->id;
    }
    enqueue(rows);
}

void FolderDownloads::enqueue(const QList<quint64> &rowIds)
{
    for (quint64 id : rowIds)
        if (!m_waiting.contains(id) && !m_started.contains(id))
            m_waiting << id;
    feed();
}

bool FolderDownloads::holdsPlace(quint64 rowId, const QDeadlineTimer &deliveryDue) const
{
    const ReportModel::Row *row = m_downloads.list().find(rowId);
    if (!row)
        return false;
    if (m_downloads.hasWorker(row) || row->rec.RetryTimer)
        return true;
    // A member's file is asked for over its link and comes when the member connects back.
    const QString status = m_downloads.status(row);
    return row->rec.ViaNetWork && (status == Downloads::Connecting || status == Downloads::Queued)
        && !deliveryDue.hasExpired();
}

void FolderDownloads::feed()
{
    for (auto it = m_started.begin(); it != m_started.end();)
        it = holdsPlace(it.key(), it.value()) ? std::next(it) : m_started.erase(it);
    // A delivery may wait behind the other files asked over the same link.
    const int deliveryWait = 4 * m_copy.config().timings.transferWait;
    while (m_started.size() < FilesAtOnce && !m_waiting.isEmpty()) {
        const quint64 id = m_waiting.takeFirst();
        ReportModel::Row *row = m_downloads.list().find(id);
        // Cancelled, or started by other means meanwhile: not this queue's any more.
        if (!row || m_downloads.status(row) != Downloads::Queued || row->rec.RetryTimer || m_downloads.hasWorker(row))
            continue;
        m_started.insert(id, QDeadlineTimer(deliveryWait));
        m_downloads.RestartRow(row);
    }
    if (m_started.isEmpty())
        m_recheck.stop();
    else if (!m_recheck.isActive())
        m_recheck.start();
}
