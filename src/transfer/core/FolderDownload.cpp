/*
 * Walks a remote folder tree breadth first and turns its files into download rows. advance()
 * drives it: descend() first follows the given names to the wanted folder and queues it, then each
 * queued folder passes through listed(), which makes sure its listing is there, and take(), which
 * adds its files and queues its subfolders. When a listing must be fetched, m_waitingFor holds the
 * folder's id and the turn ends; the explorer's signal or the deadline clears it and queues or
 * ends the walk. finish() and fail() leave State::Listing, which stops the loop.
 */
#include "transfer/core/FolderDownload.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/ReportModel.h"
#include "app/core/Settings.h"
#include "share/core/Explorer.h"
#include "share/core/ExplorerListing.h"
#include "transfer/core/Downloads.h"

#include <QMetaObject>

namespace {

// A name a user's root folder may be saved under: the nickname, with what
// cannot be part of a file name put as "_".
QString savedName(const QString &text)
{
    QString name;
    for (const QChar c : text)
        name += c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            ? QLatin1Char('_')
            : c;
    // Replacing characters does not make every name acceptable, so one that is still refused is
    // saved as "_". For example "AC/DC:live" becomes "AC_DC_live" and is then checked as a whole.
    return DownloadNames::isSafeFileName(name) ? name : QStringLiteral("_");
}

} // namespace

FolderDownload::FolderDownload(quint64 id, const CopyContext &copy, Explorer &explorer, Downloads &downloads,
                               quint64 folderNode, QStringList below, Listings listings, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_explorer(explorer)
    , m_downloads(downloads)
    , m_id(id)
    , m_at(folderNode)
    , m_below(std::move(below))
    , m_listings(listings)
{
    if (const RecordTree::Node *node = explorer.tree().find(folderNode))
        if (const RecordTree::Node *root = explorer.tree().find(node->rec.RootItem))
            m_user = root->text;
    // The explorer signals listings for whoever asked, so both handlers compare the node id with
    // m_waitingFor and drop the rest.
    connect(&explorer, &Explorer::listingCompleted, this, &FolderDownload::listingCompleted);
    connect(&explorer, &Explorer::listingFailed, this, &FolderDownload::listingFailed);
    m_deadline.setSingleShot(true);
    // A listing over a link may wait behind others on it: twice what the explorer gives one request.
    m_deadline.setInterval(2 * Explorer::LifetimeTicks * copy.config().timings.tick);
    connect(&m_deadline, &QTimer::timeout, this, &FolderDownload::timedOut);
}

void FolderDownload::start()
{
    advance();
}

// Runs one turn of the walk, from start() or from a queued call after an answer. The flag is
// cleared first so that an answer arriving during this turn can queue the next one.
void FolderDownload::advance()
{
    m_advanceQueued = false;
    // Listings the explorer holds are taken at once; one it must ask for
    // ends the turn until its answer comes.
    while (m_state == State::Listing && !m_waitingFor) {
        if (m_copy.ending())
            return;
        if (!m_descended) {
            if (!descend())
                return;
            continue;
        }
        if (m_queue.empty()) {
            finish();
            return;
        }
        // Nothing may touch the front entry after a false return: a failure signalled during the
        // request has already popped it in listingFailed().
        if (!listed(m_queue.front().node))
            return;
        // Copied and popped before take(), which appends to the same queue and may clear it.
        const Folder folder = m_queue.front();
        m_queue.pop_front();
        take(folder);
    }
}

// Each call goes down one level or, with no names left, queues the target. With below = {"Album",
// "CD1"}, two calls move m_at to Album and then CD1, and a third queues CD1 at depth 0. False
// means that a listing is awaited or that the walk has failed; in both cases advance() must
// return.
bool FolderDownload::descend()
{
    const RecordTree::Node *node = m_explorer.tree().find(m_at);
    if (!node || node == m_explorer.top()) {
        fail(QStringLiteral("the folder is no longer in the explorer"));
        return false;
    }
    if (m_below.isEmpty()) {
        m_descended = true;
        m_remoteFolder = node->rec.FolderPath;
        // A user's root is saved under the user's name.
        m_localFolder = node->parent == m_explorer.top() ? savedName(node->text) : node->text;
        if (!DownloadNames::isSafeFileName(m_localFolder)) {
            fail(QStringLiteral("the folder name %1 is not one to save under").arg(m_localFolder));
            return false;
        }
        m_queue.push_back({node->id, m_localFolder, 0});
        m_seen.insert(m_localFolder);
        m_folders = 1;
        return true;
    }
    // Checked before the name is taken off m_below, so that the next turn resumes with the same
    // name once the listing has come.
    if (!listed(node->id))
        return false;
    const QString name = m_below.takeFirst();
    for (const auto &child : node->children) {
        if (child->text == name) {
            m_at = child->id;
            return true;
        }
    }
    fail(QStringLiteral("%1 lists no folder \"%2\"").arg(node->rec.FolderPath, name));
    return false;
}

// In Afresh mode a listing already held does not count until this walk has asked for the folder,
// which m_asked records. In AsHeld mode a complete one is enough.
bool FolderDownload::listed(quint64 nodeId)
{
    RecordTree::Node *node = m_explorer.tree().find(nodeId);
    if (!node)
        return true; // taken as failed where it is used
    if (node->rec.ListingDone && (m_listings == Listings::AsHeld || m_asked.contains(nodeId)))
        return true;
    // Set, with the timer started, before the request goes out, so that an answer delivered during
    // the call still matches and stops the timer.
    m_waitingFor = nodeId;
    m_deadline.start();
    if (m_asked.contains(nodeId))
        return false; // its answer is on the way
    m_asked.insert(nodeId);
    // Asked the way the explorer asks when the folder is selected; the
    // answer comes back as the explorer's listingCompleted or listingFailed.
    if (node->rec.MissCount == Explorer::ViaLink)
        m_explorer.FetchFolderViaLink(node);
    else
        m_explorer.FetchFolder(node);
    return false;
}

// Saves one folder and queues its children. Failures here cost only this folder, except when the
// listing is this copy's own or the topmost folder cannot be made, which end the walk.
void FolderDownload::take(const Folder &folder)
{
    const RecordTree::Node *node = m_explorer.tree().find(folder.node);
    // The node is looked up again by id because the tree may have changed while the folder sat in
    // the queue.
    if (!node || !node->rec.ListingDone) {
        ++m_foldersFailed;
        log(QStringLiteral("the folder %1 went from the explorer before it was listed").arg(folder.local));
        return;
    }
    const ExplorerListing::Listing listing = ExplorerListing::read(node->rec.Listing);
    if (QString::fromLatin1(listing.owner) == m_copy.settings().machine_id) {
        fail(QStringLiteral("the folder is this copy's own"));
        return;
    }
    QString why;
    if (!DownloadNames::makeFolder(m_copy.settings().downloads_folder, folder.local, &why)) {
        if (folder.depth == 0) {
            fail(why); // nothing of it can be saved
            return;
        }
        ++m_foldersFailed;
        log(why);
        return;
    }
    // Counted once the local folder exists, whatever becomes of its files.
    ++m_foldersDone;
    // Its files start, or wait "Queued" for their turn among the downloads.
    const ResumeRecords::Batch records = m_downloads.recordsBatch();
    // Names are compared within this folder only, so "01.flac" in CD1 and in CD2 are two files.
    QSet<QString> files;
    for (const ExplorerListing::Entry &entry : listing.entries) {
        if (entry.folder)
            continue;
        const QString name = QString::fromLocal8Bit(entry.name);
        if (files.contains(name))
            continue; // listed twice
        // m_files runs over the whole walk and includes refused files. With the queue cleared, the
        // next pass of advance() calls finish(), so hitting this bound ends as Done, not Failed.
        if (m_files >= MaxFiles) {
            bound(QStringLiteral("the first %1 files").arg(MaxFiles));
            m_queue.clear(); // nothing below is taken either
            return;
        }
        files.insert(name);
        ++m_files;
        // The file as the explorer's list would show it.
        ReportModel::Row row;
        row.caption = name;
        row.image = Explorer::FileImage;
        row.cells = {QString::fromLatin1(entry.size)};
        row.rec.RemotePath = node->rec.FolderPath + name;
        row.rec.Host = node->rec.Address;
        row.rec.OwnerId = QString::fromLatin1(listing.owner);
        if (const ReportModel::Row *made = m_downloads.downloadIntoFolder(row, *node, folder.local))
            m_rows << made->id;
        else
            ++m_filesRefused;
    }
    for (const auto &child : node->children) {
        const QString local = DownloadNames::inFolder(folder.local, child->text);
        if (m_seen.contains(local))
            continue; // listed twice
        if (!DownloadNames::isSafeFileName(child->text) || !DownloadNames::isSafeRelativeName(local)) {
            ++m_foldersFailed;
            log(QStringLiteral("the folder name %1 is not one to save under").arg(local));
            continue;
        }
        // A child is one deeper than its parent: children of a folder at depth MaxDepth are left
        // out, while those of one at MaxDepth - 1 are still queued.
        if (folder.depth + 1 > MaxDepth) {
            bound(QStringLiteral("%1 folders deep").arg(MaxDepth));
            continue;
        }
        // m_folders counts folders when they are queued and never drops, so no later child could
        // pass either and the loop ends.
        if (m_folders >= MaxFolders) {
            bound(QStringLiteral("the first %1 folders").arg(MaxFolders));
            break;
        }
        m_seen.insert(local);
        ++m_folders;
        m_queue.push_back({child->id, local, folder.depth + 1});
    }
}

void FolderDownload::listingCompleted(quint64 nodeId)
{
    if (nodeId != m_waitingFor)
        return;
    m_waitingFor = 0;
    m_deadline.stop();
    // Not from inside the explorer's own handling of the answer.
    if (!std::exchange(m_advanceQueued, true))
        QMetaObject::invokeMethod(this, &FolderDownload::advance, Qt::QueuedConnection);
}

// Also called by timedOut(). While descending, a failure ends the walk, as the target cannot be
// reached without this listing; later it costs only the folder at the front of the queue, and the
// walk goes on.
void FolderDownload::listingFailed(quint64 nodeId)
{
    if (nodeId != m_waitingFor)
        return;
    // Once cleared, a late answer for this folder no longer matches and is ignored.
    m_waitingFor = 0;
    m_deadline.stop();
    const RecordTree::Node *node = m_explorer.tree().find(nodeId);
    const QString path = node ? node->rec.FolderPath : QString();
    if (!m_descended) {
        fail(QStringLiteral("%1 could not be listed").arg(path));
        return;
    }
    if (!m_queue.empty() && m_queue.front().node == nodeId) {
        ++m_foldersFailed;
        log(QStringLiteral("%1 could not be listed; its files are not asked for").arg(m_queue.front().local));
        m_queue.pop_front();
    }
    if (!std::exchange(m_advanceQueued, true))
        QMetaObject::invokeMethod(this, &FolderDownload::advance, Qt::QueuedConnection);
}

void FolderDownload::timedOut()
{
    if (m_waitingFor)
        listingFailed(m_waitingFor);
}

// The state check lets only the first failure be logged and signalled. m_localFolder is still
// empty if the walk fails before the target is found, so the log then names the user.
void FolderDownload::fail(const QString &reason)
{
    if (m_state != State::Listing)
        return;
    m_state = State::Failed;
    m_reason = reason;
    m_deadline.stop();
    m_waitingFor = 0;
    m_copy.log().log_line(QStringLiteral("Folder download of \"%1\" failed: %2")
                              .arg(m_localFolder.isEmpty() ? m_user : m_localFolder, reason),
                          LogColour::Silver, true);
    Q_EMIT finished();
}

// Done means the queue ran empty, not that everything was taken: folders that failed or fell
// outside a bound do not change the state.
void FolderDownload::finish()
{
    m_state = State::Done;
    QString text = QStringLiteral("Folder download of \"%1\": %2 files asked for in %3 folders")
                       .arg(m_localFolder)
                       .arg(m_rows.size())
                       .arg(m_foldersDone);
    if (m_filesRefused)
        text += QStringLiteral("; %1 files not (names not to save under, or no way to the owner)").arg(m_filesRefused);
    m_copy.log().log_line(text, LogColour::Lime, true);
    Q_EMIT finished();
}

// The text itself is the key, so each bound is logged once however many folders run into it.
void FolderDownload::bound(const QString &what)
{
    if (m_boundsTold.contains(what))
        return;
    m_boundsTold.insert(what);
    log(QStringLiteral("only %1 are taken").arg(what));
}

void FolderDownload::log(const QString &text)
{
    m_copy.log().log_line(QStringLiteral("Folder download of \"%1\": %2").arg(m_localFolder, text), LogColour::White,
                          true);
}
