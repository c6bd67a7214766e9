#include "transfer/core/Downloads.h"

#include "net/core/SecurePreamble.h"
#include "net/core/WireSize.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadFile.h"
#include "transfer/core/DownloadLinks.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/DownloadWorker.h"
#include "transfer/core/TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <QCoreApplication>

const QString Downloads::Connecting = QStringLiteral("Connecting...");
const QString Downloads::Downloading = QStringLiteral("Downloading");
const QString Downloads::Disconnected = QStringLiteral("Disconnected");
const QString Downloads::Queued = QStringLiteral("Queued");
const QString Downloads::Completed = QStringLiteral("Completed");
const QString Downloads::Stoped = QStringLiteral("Stoped");
const QString Downloads::Error = QStringLiteral("error!");
const QString Downloads::PathTooLong = QStringLiteral("Path too long");
const QString Downloads::TooLarge = QStringLiteral("Too large for this peer");
const QString Downloads::Corrupt = QStringLiteral("Corrupt");

namespace {

constexpr int SpeedInterval = 1000;
constexpr const char *NetWorkMark = "netWork";

QByteArray linkText(const QString &caption)
{
    return "<ULF><c>" + caption.toLocal8Bit() + "</c>";
}

} // namespace

Downloads::Downloads(const CopyContext &copy, const RecordTree &explorerTree, BlockingListener *listener,
                     QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_explorerTree(explorerTree)
    , m_list({{QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "File name"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Size  ")), Qt::AlignRight, ReportModel::Content::ByteCount},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Speed"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Progress"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", " %"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Priority"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "User"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Status"))}})
    , m_records(copy.config().iniPath())
    , m_blockSize(TCC_ORVANE_AATHREAD::DefaultBlockSize)
    , m_stepInterval(TCC_ORVANE_AATHREAD::DefaultStepInterval)
    , m_queue([this] { return m_copy.settings().downloads_at_once; }, [this](quint64 rowId) { startInTurn(rowId); })
{
    m_records.setFailureReport([this](const QString &text) { m_copy.reportFault(text); });
    if (listener)
        connect(listener, &BlockingListener::descriptorArrived, this, &Downloads::sskkGetThread);
    // Every worker's end step ends with this signal, whichever way it went.
    connect(this, &Downloads::downloadEnded, this, &Downloads::leavePlace);
    connect(&m_queue, &DownloadQueue::placeLapsed, this, &Downloads::placeLapsed);
}

Downloads::~Downloads()
{
    for (auto &[token, job] : m_jobs)
        job.progress->abandon = true;
    // Workers whose end step already ran may still be returning from their run.
    for (TCC_ORVANE_AATHREAD *worker : findChildren<TCC_ORVANE_AATHREAD *>(Qt::FindDirectChildrenOnly)) {
        worker->disconnect(this);
        worker->wait();
    }
}

QString Downloads::status(const ReportModel::Row *row) const
{
    return row ? row->cells.value(StatusCell) : QString();
}

QString Downloads::downloadsFolder() const
{
    return m_copy.settings().downloads_folder;
}

bool Downloads::hasWorker(const ReportModel::Row *row) const
{
    return row && row->rec.Worker != 0 && m_jobs.count(row->rec.Worker) != 0;
}

ReportModel::Row *Downloads::mine(const Job &job) const
{
    ReportModel::Row *row = m_list.find(job.rowId);
    return row && row->rec.Worker == job.token ? row : nullptr;
}

void Downloads::setStatus(ReportModel::Row *row, const QString &word)
{
    const bool completes = word == Completed && status(row) != word;
    m_list.setCell(row, StatusCell, word);
    if (completes)
        Q_EMIT downloadSettled(row->caption, true);
}

ReportModel::Row *Downloads::StartDownload(const QString &host, const QString &remotePath, const QString &fileName,
                                          ReportModel::Row *row, qint64 size, const QString &tempName,
                                          const QString &user, const QString &ownerId)
{
    const QString folder = downloadsFolder();
    // An empty folder setting would put the file wherever the program runs.
    if (size < 0 || folder.isEmpty() || !DownloadNames::isSafeRelativeName(fileName)
        || !DownloadNames::isSafeRelativeName(tempName))
        return nullptr;
    // A file of a folder download goes into its folder, made as needed, and
    // never through a link that could lead out of the downloads folder.
    if (QString why; !DownloadNames::makeFolder(folder, DownloadNames::folderOf(tempName), &why)) {
        logFailure(fileName, why);
        return nullptr;
    }
    // The same partial file is the same file asked again: its row goes on;
    // another owner's file of that name gets a row of its own.
    if (!row)
        row = rowOfPartial(tempName);
    if (row) {
        // Taken over: whatever worker or retry served the row before lets go.
        detachWorker(row);
        disposeRetry(row);
    } else {
        row = m_list.addRow(fileName, RowImage);
    }

    const quint64 token = m_nextToken++;
    TTransferRow &rec = row->rec;
    // A row that waited keeps the priority the user gave it meanwhile.
    const int priority = status(row) == Queued ? rec.Priority : 0;
    rec.Host = vouchedHost(ownerId, host).left(TTransferRow::HostLength);
    rec.RemotePath = remotePath;
    rec.Size = size;
    rec.OwnerId = ownerId.left(TTransferRow::OwnerIdLength);
    rec.TempName = tempName;
    rec.Priority = priority;
    rec.Flags = std::make_shared<TransferFlags>();
    rec.Flags->Priority = priority;
    rec.Flags->PriorityChanged = priority != 0;
    // An on-line download: whatever the row was before, it is not served over a link now.
    rec.ViaNetWork = false;
    rec.Link = 0;
    rec.Worker = token;
    m_list.setCaption(row, fileName);
    m_list.setImage(row, RowImage);
    const SecureRoute route = m_copy.secure().routeTo(rec.Host);
    // Only the secure port's checked level tells a size of 4 GiB or more;
    // a route to the plain ports is refused before anything is asked or written.
    const bool tooLarge =
        route.kind != SecureRoute::Kind::Secure && !WireSize::carries(size, SecurePreamble::PlainLevel);
    // The row shows at once whether it runs or waits for its turn.
    const bool admitted = !tooLarge && m_queue.admit(row->id, priority);
    m_list.setCells(row, {QString::number(size), QStringLiteral("0,00"), QString(), QStringLiteral("0"),
                          TransferText::priorityText(priority), user,
                          tooLarge ? TooLarge : (admitted ? Connecting : Queued)});
    if (tooLarge) {
        rec.Worker = 0;
        logFailure(fileName, QStringLiteral("%1 cannot send a file of 4 GiB or more").arg(rec.Host));
        return row;
    }
    if (!admitted) {
        rec.Worker = 0;
        return row;
    }

    TCC_ORVANE_AATHREAD::Job work;
    work.bindAddress = m_copy.config().address;
    work.host = rec.Host;
    work.portOffset = m_copy.config().portOffset;
    work.route = route;
    work.machineId = m_copy.settings().machine_id.toLatin1();
    work.remotePath = remotePath.toLocal8Bit();
    work.localPath = DownloadNames::localPath(folder, tempName);
    work.size = size;
    const ResumeRecords::Held held = m_records.held(tempName);
    work.heldLength = held.length;
    work.heldDigest = held.digest;
    work.answerWait = m_copy.config().timings.transferWaitShort;
    work.dataWait = m_copy.config().timings.transferWait;
    work.blockSize = m_blockSize;
    work.stepInterval = m_stepInterval;
    work.limiter = m_limiter;

    Job job;
    job.token = token;
    job.rowId = row->id;
    job.tempName = tempName;
    job.localPath = work.localPath;
    job.flags = rec.Flags;
    job.worker = new TCC_ORVANE_AATHREAD(work, job.flags, this);
    watch(job);

    // A worker still on the same partial file (one whose row was taken over)
    // holds it; this one starts when that one has ended.
    bool fileBusy = false;
    for (const auto &[other, running] : m_jobs)
        fileBusy = fileBusy || (running.started && running.localPath == job.localPath);
    Job &stored = m_jobs.emplace(token, std::move(job)).first->second;
    if (!fileBusy)
        startWorker(stored);
    return row;
}

void Downloads::watch(Job &job)
{
    const quint64 token = job.token;
    job.progress = job.worker->progress();
    connect(job.worker, &TCC_ORVANE_AATHREAD::connectedToOwner, this, [this, token] { connected(token); });
    connect(job.worker, &TCC_ORVANE_AATHREAD::blockStepQueued, this, [this, token] { blockStep(token); });
    connect(job.worker, &TCC_ORVANE_AATHREAD::ended, this, [this, token] { FinishDownload(token); });
    connect(job.worker, &QThread::finished, job.worker, &QObject::deleteLater);
}

void Downloads::sskkGetThread(qintptr descriptor, const ConnectionHold &hold)
{
    takeDelivery(descriptor, nullptr, hold);
}

void Downloads::takeSecure(std::unique_ptr<QSslSocket> socket, const ConnectionHold &hold)
{
    takeDelivery(-1, std::shared_ptr<QSslSocket>(socket.release()), hold);
}

void Downloads::takeDelivery(qintptr descriptor, std::shared_ptr<QSslSocket> secure, const ConnectionHold &hold)
{
    const Timings &timings = m_copy.config().timings;
    const quint64 token = m_nextToken++;
    TCC_ORVANE_AATHREAD::Job work;
    work.descriptor = descriptor;
    // The worker's alone: it ends on the worker's thread, however soon the worker is done.
    work.secureDelivery = std::move(secure);
    work.claim = [this, token](const QByteArray &name, const QString &peerAddress, const QString &keyprint,
                               TCC_ORVANE_AATHREAD::Claim &claim) { claimDelivery(token, name, peerAddress, keyprint, claim); };
    work.announceWait = timings.firstMessage;
    work.answerWait = timings.transferWaitShort;
    work.dataWait = timings.transferWait;
    work.blockSize = m_blockSize;
    work.stepInterval = m_stepInterval;
    work.limiter = m_limiter;
    Job job;
    job.token = token;
    job.hold = hold;
    job.worker = new TCC_ORVANE_AATHREAD(std::move(work), std::make_shared<TransferFlags>(), this);
    watch(job);
    startWorker(m_jobs.emplace(token, std::move(job)).first->second);
}

void Downloads::claimDelivery(quint64 token, const QByteArray &name, const QString &peerAddress,
                              const QString &keyprint, TCC_ORVANE_AATHREAD::Claim &claim)
{
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    // The first row of that name, whatever its letter case.
    ReportModel::Row *row = m_list.findByCaption(QString::fromLocal8Bit(name));
    if (!row) {
        // Told to the user only when it comes from someone known: strangers
        // get closed and leave no trace.
        if (m_copy.users().hasUserAt(peerAddress))
            m_copy.log().log_line(QStringLiteral("a download item removed !!!!"), LogColour::White, false);
        return;
    }
    // Only the member of the row's link may deliver it, and only into a row
    // that waits for it: not one finished, nor one another delivery fills.
    if (!row->rec.ViaNetWork || !m_links || m_links->linkAddress(row->rec.Link) != peerAddress)
        return;
    m_links->deliveryArrived(row->id); // the link may ask for its next file
    if (status(row) == Completed || hasWorker(row))
        return;
    // A member whose key is pinned delivers only through its secure connection.
    if (!m_copy.secure().admits(row->rec.OwnerId, peerAddress, keyprint))
        return;
    // The row's folder, made as needed (the member's file goes nowhere else).
    if (!DownloadNames::makeFolder(downloadsFolder(), DownloadNames::folderOf(row->rec.TempName)))
        return;
    disposeRetry(row);
    m_queue.hold(row->id); // the member is sending already
    job.rowId = row->id;
    job.tempName = row->rec.TempName;
    job.localPath = DownloadNames::localPath(downloadsFolder(), row->rec.TempName);
    job.flags = row->rec.Flags;
    row->rec.Worker = token;
    claim.localPath = job.localPath;
    claim.remotePath = row->rec.RemotePath.toLocal8Bit();
    claim.size = row->rec.Size;
    claim.flags = job.flags;
    claim.granted = true;
    connected(token); // the speed cell runs from now on
}

void Downloads::netWorkRefused(quint64 rowId)
{
    ReportModel::Row *row = m_list.find(rowId);
    if (!row || !row->rec.ViaNetWork || hasWorker(row))
        return;
    // A row that waits for its place asked nothing: the refusal is another's.
    if (m_queue.isWaiting(rowId))
        return;
    // A row refused again while it waits asks once more too, or it would
    // wait for ever.
    const QString s = status(row);
    if (s != Connecting && s != Queued)
        return;
    setStatus(row, Queued);
    armRetry(row, true);
    m_queue.release(rowId);
}

void Downloads::requestOverLink(ReportModel::Row *row)
{
    if (!m_links || !takePlace(row))
        return;
    const quint64 link = m_links->requestOverLink(row->rec.Link, row->rec.OwnerId, row->id, linkText(row->caption));
    if (!link) {
        leavePlace(row->id); // nothing is on its way
        return;
    }
    row->rec.Link = link;
    // The member connects within its wait and names the file at once.
    const Timings &timings = m_copy.config().timings;
    m_queue.lapseAfter(row->id, timings.transferWait + timings.firstMessage);
}

bool Downloads::takePlace(ReportModel::Row *row)
{
    if (m_queue.admit(row->id, row->rec.Priority))
        return true;
    row->rec.Worker = 0;
    setStatus(row, Queued);
    return false;
}

void Downloads::leavePlace(quint64 rowId)
{
    // Taken over meanwhile, or asked for again over a link: the place goes
    // on with that. A row in line holds none.
    const ReportModel::Row *row = m_list.find(rowId);
    if ((row && (hasWorker(row) || m_queue.lapses(rowId))) || m_queue.isWaiting(rowId))
        return;
    m_queue.release(rowId);
}

void Downloads::placeLapsed(quint64 rowId)
{
    // Asked again in its turn; without a cap it waits as it always did.
    ReportModel::Row *row = m_list.find(rowId);
    if (row && row->rec.ViaNetWork && !hasWorker(row) && !row->rec.RetryTimer
        && m_copy.settings().downloads_at_once > 0)
        requestOverLink(row);
}

void Downloads::startInTurn(quint64 rowId)
{
    ReportModel::Row *row = m_list.find(rowId);
    if (row && status(row) == Queued)
        RestartRow(row);
}

void Downloads::applyLimits()
{
    m_limiter->setRate(qint64(m_copy.settings().download_limit) * 1024);
    m_queue.advance();
}

void Downloads::startWorker(Job &job)
{
    job.started = true;
    job.worker->start(QThread::NormalPriority);
}

void Downloads::startWaiting(const QString &localPath)
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        Job &job = it->second;
        if (job.started || job.localPath != localPath) {
            ++it;
            continue;
        }
        if (mine(job)) {
            startWorker(job);
            return;
        }
        job.worker->deleteLater(); // its row went while it waited
        it = m_jobs.erase(it);
    }
}

void Downloads::detachWorker(ReportModel::Row *row)
{
    const quint64 token = row->rec.Worker;
    row->rec.Worker = 0;
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end())
        return;
    it->second.progress->abandon = true;
    if (!it->second.started) {
        it->second.worker->deleteLater();
        m_jobs.erase(it);
    }
    // A running worker stops at its next wait or block; its end step then
    // finds the row gone or carrying another token.
}

void Downloads::removeRow(ReportModel::Row *row)
{
    disposeRetry(row);
    detachWorker(row);
    // A worker that still runs keeps its place (and its connection) until
    // its end step.
    const quint64 id = row->id;
    if (std::none_of(m_jobs.begin(), m_jobs.end(), [id](const auto &job) { return job.second.rowId == id; }))
        m_queue.release(id);
    m_list.removeRow(row);
}

void Downloads::connected(quint64 token)
{
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end() || it->second.speed)
        return;
    Job &job = it->second;
    job.speed = new QTimer(this);
    job.speed->setInterval(SpeedInterval);
    connect(job.speed, &QTimer::timeout, this, [this, token] { speedStep(token); });
    job.speed->start();
}

void Downloads::speedStep(quint64 token)
{
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    ReportModel::Row *row = mine(job);
    if (!row)
        return;
    // The bytes already in the partial file never count as speed.
    if (!job.baselineTaken && job.progress->offset >= 0) {
        job.lastTick = job.progress->offset;
        job.baselineTaken = true;
    }
    const qint64 received = job.baselineTaken ? qint64(job.progress->received) : 0;
    m_list.setCell(row, SpeedCell, TransferText::speedCell(received - job.lastTick));
    job.lastTick = received;
}

void Downloads::disposeSpeed(Job &job)
{
    if (!job.speed)
        return;
    job.speed->stop();
    job.speed->deleteLater();
    job.speed = nullptr;
}

void Downloads::blockStep(quint64 token)
{
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end())
        return;
    it->second.progress->stepQueued = false;
    if (ReportModel::Row *row = mine(it->second))
        applyBlockStep(it->second, row);
}

void Downloads::applyBlockStep(Job &job, ReportModel::Row *row)
{
    const DownloadProgress &p = *job.progress;
    if (!p.blockSeen)
        return;
    QStringList cells = row->cells;
    while (cells.size() <= StatusCell)
        cells << QString();
    cells[StatusCell] = p.emptyBlock && !p.resumed ? Disconnected : Downloading;
    row->rec.Percent = TransferText::PercentOf(p.received, row->rec.Size);
    cells[PercentCell] = QString::number(row->rec.Percent);
    cells[ProgressCell].clear();
    cells[PriorityCell] = TransferText::priorityText(p.priority);
    m_list.setCells(row, cells);
}

void Downloads::FinishDownload(quint64 token)
{
    const auto it = m_jobs.find(token);
    if (it == m_jobs.end())
        return;
    Job job = std::move(it->second);
    m_jobs.erase(it);
    if (!job.rowId)
        return; // a delivery that was nobody's
    const DownloadProgress &p = *job.progress;
    ReportModel::Row *row = mine(job);
    if (row)
        applyBlockStep(job, row); // the last block's values, whether or not its step ran
    if (row && p.tooLarge) {
        setStatus(row, TooLarge);
        logFailure(row->caption, p.failure);
    }
    const QString &partialName = job.tempName;
    if (row && p.corrupt) {
        setAsideCorrupt(row, job.localPath, p.failure);
        m_records.forgetHeld(partialName);
    } else if (row && !p.complete && p.heldLength >= 0) {
        m_records.writeHeld(partialName, {p.heldLength, p.heldDigest});
    }
    if (p.failed) {
        disposeSpeed(job);
        if (row) {
            setStatus(row, Error);
            logFailure(row->caption, reasonOf(p));
        }
    }
    if (!row) {
        // Removed or taken over meanwhile: the row, its file and its record
        // belong to whoever has them now.
        disposeSpeed(job);
        startWaiting(job.localPath);
        Q_EMIT downloadEnded(job.rowId);
        return;
    }
    row->rec.Worker = 0;
    if (p.stopSeen) {
        setStatus(row, Stoped);
        row->rec.Flags->StopRequested = false;
    }
    disposeSpeed(job);
    if (p.cancelSeen) {
        QFile::remove(job.localPath);
        removeRow(row);
        startWaiting(job.localPath);
        Q_EMIT downloadEnded(job.rowId);
        return;
    }
    if (p.slotsFull) {
        setStatus(row, Queued);
        armRetry(row, false);
    }
    if (p.complete) {
        const QFileInfo partial(job.localPath);
        const QString &name = job.tempName;
        // The file goes next to its partial file, even if the folder setting
        // changed meanwhile, under the row's name: the partial's may be short.
        const QString folder = partial.path();
        const QString final = DownloadNames::freeName(folder, finalNameOf(*row, name));
        QFile file(job.localPath);
        if (!file.rename(DownloadNames::localPath(folder, final))) {
            // The partial and its record stay for another try.
            setStatus(row, Error);
            logFailure(row->caption, DownloadFile::failureReason(errno, file.errorString(), job.localPath));
            startWaiting(job.localPath);
            Q_EMIT downloadEnded(job.rowId);
            return;
        }
        m_resumeList.removeAll(name);
        m_records.remove(name);
        if (row->rec.Size == 0) {
            row->rec.Percent = 100; // an empty file is whole
            m_list.setCell(row, PercentCell, QStringLiteral("100"));
        }
        setStatus(row, Completed);
        const QString owner = row->rec.OwnerId;
        const quint64 rowId = row->id;
        restartQueued(owner);
        if (m_copy.settings().acc1)
            if (ReportModel::Row *done = m_list.find(rowId))
                removeRow(done);
    } else if (status(row) == Downloading) {
        setStatus(row, Error);
        logFailure(row->caption, reasonOf(p));
    } else if (status(row) == Connecting && !p.failure.isEmpty()) {
        logFailure(row->caption, p.failure); // the row waits for the user's Resume or Cancel
    } else if (status(row) == Disconnected) {
        // It goes on by itself when the owner is back.
        logFailure(row->caption, reasonOf(p), QStringLiteral("interrupted"));
    }
    startWaiting(job.localPath);
    Q_EMIT downloadEnded(job.rowId);
}

void Downloads::setAsideCorrupt(ReportModel::Row *row, const QString &partialPath, const QString &reason)
{
    // Never given its final name; a Resume fetches the file again from its
    // first byte, so the damaged one is kept apart under a name that says so.
    const QFileInfo partial(partialPath);
    const QString wanted = finalNameOf(*row, row->rec.TempName) + QStringLiteral(".corrupt");
    const QString kept = DownloadNames::freeName(partial.path(), wanted);
    QFile::rename(partialPath, DownloadNames::localPath(partial.path(), kept));
    setStatus(row, Corrupt);
    logFailure(row->caption, QStringLiteral("%1; kept as %2").arg(reason, kept));
}

QString Downloads::finalNameOf(const ReportModel::Row &row, const QString &tempName)
{
    // A folder download's row names its folders too; the file is named by the last piece.
    const QString leaf = DownloadNames::leafOf(row.caption);
    return DownloadNames::isSafeFileName(leaf) ? leaf : DownloadNames::leafOf(DownloadNames::fileNameOf(tempName));
}

void Downloads::armRetry(ReportModel::Row *row, bool netWork)
{
    disposeRetry(row);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_copy.config().timings.retryQueue);
    timer->setProperty(NetWorkMark, netWork);
    const quint64 rowId = row->id;
    connect(timer, &QTimer::timeout, this, [this, timer, rowId] { tm_qqTimer(timer, rowId); });
    row->rec.RetryTimer = timer;
    timer->start();
}

void Downloads::disposeRetry(ReportModel::Row *row)
{
    if (QTimer *timer = row->rec.RetryTimer) {
        timer->stop();
        timer->deleteLater();
        row->rec.RetryTimer = nullptr;
    }
}

void Downloads::tm_qqTimer(QTimer *timer, quint64 rowId)
{
    const bool netWork = timer->property(NetWorkMark).toBool();
    ReportModel::Row *row = m_list.find(rowId);
    timer->deleteLater();
    if (!row || row->rec.RetryTimer != timer)
        return;
    row->rec.RetryTimer = nullptr;
    if (netWork) {
        requestOverLink(row);
        return;
    }
    StartDownload(row->rec.Host, row->rec.RemotePath, row->caption, row, row->rec.Size, row->rec.TempName,
                  row->cells.value(UserCell), row->rec.OwnerId);
}

void Downloads::restartQueued(const QString &ownerId)
{
    for (int i = 0; i < m_list.count(); ++i) {
        ReportModel::Row *row = m_list.rowAt(i);
        if (status(row) == Queued && row->rec.RetryTimer && row->rec.OwnerId == ownerId) {
            disposeRetry(row);
            RestartRow(row);
            return;
        }
    }
}

void Downloads::RestartRow(ReportModel::Row *row)
{
    if (row->rec.ViaNetWork) {
        requestOverLink(row);
        return;
    }
    StartDownload(row->rec.Host, row->rec.RemotePath, row->caption, row, row->rec.Size, row->rec.TempName,
                  row->cells.value(UserCell), row->rec.OwnerId);
}

ReportModel::Row *Downloads::explo_lv_click(const ReportModel::Row &explorerRow, const RecordTree::Node &folder)
{
    if (explorerRow.image != FileImage && explorerRow.image != RequestedImage)
        return nullptr; // folder rows are the explorer's own
    if (explorerRow.rec.OwnerId == m_copy.settings().machine_id) {
        openOwnFile(explorerRow, folder);
        return nullptr;
    }
    ReportModel::Row *row = askForListedFile(explorerRow, folder, QString());
    if (row)
        Q_EMIT explorerRowRequested(explorerRow.id);
    return row;
}

ReportModel::Row *Downloads::downloadIntoFolder(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                                const QString &localFolder)
{
    if (localFolder.isEmpty() || !DownloadNames::isSafeRelativeName(localFolder)
        || explorerRow.rec.OwnerId == m_copy.settings().machine_id)
        return nullptr;
    return askForListedFile(explorerRow, folder, localFolder);
}

ReportModel::Row *Downloads::askForListedFile(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                              const QString &localFolder)
{
    bool isNumber = false;
    qint64 size = explorerRow.cells.value(0).toLongLong(&isNumber);
    if (!isNumber)
        size = 0;
    if (size < 0)
        return nullptr;
    // Without the owner's full identifier the partial file's name could not
    // be read back.
    if (explorerRow.rec.OwnerId.size() != DownloadNames::OwnerLength
        || !DownloadNames::isSafeFileName(explorerRow.caption))
        return nullptr;
    const RecordTree::Node *root = m_explorerTree.find(folder.rec.RootItem);
    const QString user = root ? root->text : QString();
    const QString caption = DownloadNames::inFolder(localFolder, explorerRow.caption);
    if (folder.rec.MissCount == Explorer::ViaLink)
        return requestViaLink(explorerRow, folder, size, user, caption);
    if (folder.rec.MissCount != 0)
        return nullptr;
    const bool privateFolder = folder.rec.PrivateFolder != 0;
    const QString asked = explorerRow.rec.RemotePath + (privateFolder ? QStringLiteral("*") : QString());
    const Names names = partialNameFor(size, explorerRow.rec.OwnerId, caption, asked);
    const QString &tempName = names.partial;
    // A private file is asked for with its password grant, which a later run may not have.
    if (!privateFolder) {
        const QByteArray remotePath = explorerRow.rec.RemotePath.toLocal8Bit();
        if (remotePath.size() > ResumeRecords::MaxPathLength)
            return refuse(caption, size, user, PathTooLong);
        if (m_records.write(tempName, remotePath, vouchedHost(explorerRow.rec.OwnerId, explorerRow.rec.Host))
            && !localFolder.isEmpty())
            holdPlace(tempName);
    }
    return StartDownload(explorerRow.rec.Host, asked, names.file, nullptr, size, tempName, user,
                         explorerRow.rec.OwnerId);
}

ReportModel::Row *Downloads::requestViaLink(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                            qint64 size, const QString &user, const QString &caption)
{
    const QString marker = folder.rec.PrivateFolder != 0 ? QStringLiteral("*") : QString();
    const FileOfUser file{explorerRow.rec.RemotePath + marker, caption, explorerRow.rec.Host,
                          explorerRow.rec.OwnerId, user};
    return requestFromMember(folder.rec.Link, file, size);
}

ReportModel::Row *Downloads::requestFromMember(quint64 link, const FileOfUser &file, qint64 size)
{
    // Nothing is asked, and no row made, while no link reaches the member.
    if (!m_links || m_links->linkAddress(link).isEmpty())
        return nullptr;
    ReportModel::Row *row = m_list.findByCaption(file.fileName);
    if (row) {
        detachWorker(row);
        disposeRetry(row);
    } else {
        row = m_list.addRow(file.fileName, RowImage);
    }
    TTransferRow &rec = row->rec;
    rec.Link = link;
    rec.Host = file.host.left(TTransferRow::HostLength);
    rec.RemotePath = file.remotePath;
    rec.Size = size;
    rec.OwnerId = file.ownerId.left(TTransferRow::OwnerIdLength);
    rec.TempName = DownloadNames::tempName(size, file.ownerId, file.fileName);
    rec.Priority = 0;
    rec.Flags = std::make_shared<TransferFlags>();
    rec.ViaNetWork = true;
    m_list.setCaption(row, file.fileName);
    m_list.setImage(row, RowImage);
    // The row shows at once whether it is asked for or waits for its turn.
    const bool admitted = m_queue.admit(row->id, 0);
    m_list.setCells(row, {QString::number(size), QStringLiteral("0,00"), QString(), QStringLiteral("0"),
                          TransferText::priorityText(0), file.user, admitted ? Connecting : Queued});
    if (admitted)
        requestOverLink(row);
    return row;
}

ReportModel::Row *Downloads::downloadUserFile(const RecordTree::Node &user, const QString &remotePath, qint64 size)
{
    const FileOfUser file{remotePath, DownloadNames::nameInPath(remotePath), user.rec.Address, user.rec.MachineId,
                          user.text};
    if (size < 0 || file.ownerId.size() != DownloadNames::OwnerLength || !DownloadNames::isSafeFileName(file.fileName))
        return nullptr;
    if (user.rec.Link)
        return requestFromMember(user.rec.Link, file, size);
    return downloClick({remotePath, QString::number(size), file.user, file.host, file.fileName, file.ownerId});
}

ReportModel::Row *Downloads::refuse(const QString &fileName, qint64 size, const QString &user, const QString &word)
{
    ReportModel::Row *row = m_list.findByCaption(fileName);
    if (row && hasWorker(row))
        return row; // the running download of that name goes on
    if (row)
        disposeRetry(row);
    else
        row = m_list.addRow(fileName, RowImage);
    row->rec = TTransferRow{};
    row->rec.Size = size;
    row->rec.Flags = std::make_shared<TransferFlags>();
    m_list.setCaption(row, fileName);
    m_list.setImage(row, RowImage);
    m_list.setCells(row, {QString::number(size), QStringLiteral("0,00"), QString(), QStringLiteral("0"),
                          TransferText::priorityText(0), user, word});
    return row;
}

void Downloads::openOwnFile(const ReportModel::Row &explorerRow, const RecordTree::Node &folder)
{
    const Settings &s = m_copy.settings();
    const QString base = QDir::cleanPath(folder.rec.PrivateFolder != 0 ? s.private_folder : s.shared_folder);
    QString relative = explorerRow.rec.RemotePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // A listing that only claims to be ours must not open anything outside our folder.
    if (base.isEmpty() || !path.startsWith(base + QLatin1Char('/')))
        return;
    Q_EMIT openRequested(path);
}

ReportModel::Row *Downloads::downloClick(const SearchHit &hit)
{
    bool isNumber = false;
    qint64 size = hit.sizeText.toLongLong(&isNumber);
    if (!isNumber)
        size = 0;
    if (size < 0 || hit.ownerId.size() != DownloadNames::OwnerLength || !DownloadNames::isSafeFileName(hit.fileName))
        return nullptr;
    const Names names = partialNameFor(size, hit.ownerId, hit.fileName, hit.remotePath);
    const QString &tempName = names.partial;
    const QByteArray remotePath = hit.remotePath.toLocal8Bit();
    if (remotePath.size() > ResumeRecords::MaxPathLength)
        return refuse(hit.fileName, size, hit.user, PathTooLong);
    m_records.write(tempName, remotePath, vouchedHost(hit.ownerId, hit.host));
    return StartDownload(hit.host, hit.remotePath, names.file, nullptr, size, tempName,
                         hit.user, hit.ownerId);
}

void Downloads::LoadResumeList()
{
    const QString folder = downloadsFolder();
    m_resumeList.clear();
    // Without the folder there is nothing to judge the records by: keep them.
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    m_records.prune([&](const QString &name) {
        return DownloadNames::isSafeRelativeName(name) && QFileInfo::exists(DownloadNames::localPath(folder, name));
    });
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries)
        if (DownloadNames::isTempName(name))
            m_resumeList << name;
    // A folder download's partial files lie in its folders, which are not
    // searched: their records name them, in the order they were asked for.
    for (const QString &name : m_records.keys())
        if (!DownloadNames::folderOf(name).isEmpty() && DownloadNames::isTempName(name))
            m_resumeList << name;
}

void Downloads::holdPlace(const QString &tempName)
{
    // An empty partial file keeps the file's resume record through a
    // restart before any byte of it came: a folder's files are asked for
    // together, and the last may wait long for its turn.
    const QString folder = downloadsFolder();
    if (!DownloadNames::makeFolder(folder, DownloadNames::folderOf(tempName)))
        return;
    QFile file;
    if (DownloadFile::openExclusive(file, DownloadNames::localPath(folder, tempName)))
        file.close();
}

ReportModel::Row *Downloads::rowOfPartial(const QString &tempName) const
{
    for (int i = 0; i < m_list.count(); ++i) {
        ReportModel::Row *row = m_list.rowAt(i);
        if (!row->rec.ViaNetWork && row->rec.TempName == tempName)
            return row;
    }
    return nullptr;
}

Downloads::Names Downloads::partialNameFor(qint64 size, const QString &ownerId, const QString &fileName,
                                           const QString &remotePath) const
{
    // The partial's name holds size, owner and name but not the folder: a
    // partial of another path of that owner's (its row, or its record from
    // an earlier run) is never continued for this one; this one takes the
    // first name with underscores in front that no other file holds.
    // The underscores go in front of the file's own name, inside its folder.
    const QString folder = DownloadNames::folderOf(fileName);
    QString candidate = DownloadNames::leafOf(fileName);
    for (int tries = 0; tries < DownloadNames::MaxUnderscores; ++tries, candidate.prepend(QLatin1Char('_'))) {
        const QString name = DownloadNames::inFolder(folder, candidate);
        const QString temp = DownloadNames::tempName(size, ownerId, name);
        const ReportModel::Row *row = rowOfPartial(temp);
        if (row && row->rec.RemotePath != remotePath)
            continue;
        const QByteArray recorded = m_records.value(temp);
        if (!recorded.isEmpty() && QString::fromLocal8Bit(recorded) != remotePath)
            continue;
        return {temp, name};
    }
    const QString name = DownloadNames::inFolder(folder, candidate);
    return {DownloadNames::tempName(size, ownerId, name), name};
}

QString Downloads::reasonOf(const DownloadProgress &progress)
{
    return progress.failure.isEmpty() ? QStringLiteral("the transfer broke off") : progress.failure;
}

void Downloads::logFailure(const QString &fileName, const QString &reason, const QString &how)
{
    m_copy.log().log_line(QStringLiteral("Download of \"%1\" %2: %3").arg(fileName, how, reason), LogColour::Silver, true);
    // An interrupted download goes on by itself; a failed one waits for the user.
    if (how == QLatin1String("failed"))
        Q_EMIT downloadSettled(fileName, false);
}

QString Downloads::vouchedHost(const QString &ownerId, const QString &host) const
{
    // A user's node moves only once its old address is gone, so the node's
    // address is the one that speaks for the identifier now; a row or a
    // listing may remember one that has been taken over since.
    if (const RecordTree::Node *owner = m_copy.users().FindUserNode(ownerId))
        return owner->rec.Address;
    return host;
}

QString Downloads::rememberedOwnerAddress(const QString &machineId) const
{
    for (int i = 0; i < m_list.count(); ++i) {
        const ReportModel::Row *row = m_list.rowAt(i);
        if (row->rec.OwnerId == machineId && !row->rec.ViaNetWork && !row->rec.Host.isEmpty()
            && status(row) != Completed)
            return row->rec.Host;
    }
    for (const QString &name : m_resumeList)
        if (DownloadNames::ownerOf(name) == machineId)
            if (const QString host = m_records.host(name); !host.isEmpty())
                return host;
    return {};
}

void Downloads::ResumeUserDownloads(const QString &machineId)
{
    const QStringList names = m_resumeList; // a start may change the list
    // Read once for all of them: after a restart a folder's hundreds come back together.
    const ResumeRecords::Batch records(m_records);
    for (const QString &name : names)
        if (DownloadNames::ownerOf(name) == machineId && DownloadNames::folderOf(name).isEmpty())
            ResumeOneDownload(name, machineId);
    // Rows that a cut or a vanished owner ended come back with the owner,
    // as the partial files of an earlier run do; a row the user stopped
    // waits for the user.
    QList<quint64> ended;
    for (int i = 0; i < m_list.count(); ++i) {
        const ReportModel::Row *row = m_list.rowAt(i);
        const QString word = status(row);
        if (row->rec.OwnerId == machineId && !row->rec.ViaNetWork && !hasWorker(row) && !row->rec.RetryTimer
            && (word == Disconnected || word == Error))
            ended << row->id;
    }
    for (quint64 id : ended)
        if (ReportModel::Row *row = m_list.find(id))
            RestartRow(row);
}

ReportModel::Row *Downloads::ResumeOneDownload(const QString &tempName, const QString &machineId)
{
    const RecordTree::Node *user = m_copy.users().FindUserNode(machineId);
    if (!user)
        return nullptr;
    const QByteArray remotePath = m_records.value(tempName);
    if (remotePath.isEmpty())
        return nullptr;
    // Cancelled in this run: its record waits for the next start to be pruned.
    if (!QFileInfo::exists(DownloadNames::localPath(downloadsFolder(), tempName)))
        return nullptr;
    const QString fileName = DownloadNames::fileNameFor(tempName, QString::fromLocal8Bit(remotePath));
    // A second greeting while the first one's download still runs.
    if (hasWorker(rowOfPartial(tempName)))
        return nullptr;
    return StartDownload(user->rec.Address, QString::fromLocal8Bit(remotePath), fileName, nullptr,
                         DownloadNames::sizeOf(tempName), tempName, user->text, machineId);
}

Downloads::Menu Downloads::pp_dwldPopup(const QList<quint64> &selectedRows) const
{
    Menu menu;
    menu.clean = m_list.count() > 0;
    const ReportModel::Row *row = selectedRows.size() == 1 ? m_list.find(selectedRows.constFirst()) : nullptr;
    if (!row)
        return menu;
    const QString s = status(row);
    // A row that waits can be stopped, and moved in line by its priority.
    menu.priority = s == Downloading || s == Queued;
    menu.stop = s == Downloading || s == Queued;
    menu.run = s == Completed;
    menu.cancel = s != Completed;
    // A corrupt file is fetched again from its first byte.
    menu.resume = s == Stoped || s == Error || s == Disconnected || s == Corrupt;
    menu.checkedPriority = row->rec.Priority;
    return menu;
}

void Downloads::Cancel1Click(quint64 rowId)
{
    ReportModel::Row *row = m_list.find(rowId);
    if (!row)
        return;
    const QString s = status(row);
    if (s == Downloading) {
        row->rec.Flags->CancelRequested = true;
    } else if (s == Stoped || s == Error || s == Queued || s == PathTooLong || s == TooLarge || s == Corrupt) {
        if (!row->rec.TempName.isEmpty())
            QFile::remove(DownloadNames::localPath(downloadsFolder(), row->rec.TempName));
        removeRow(row);
    }
}

void Downloads::ztopClick(quint64 rowId)
{
    ReportModel::Row *row = m_list.find(rowId);
    if (!row)
        return;
    // No worker runs to see the request of a row that waits: it stops here.
    if (status(row) == Queued && !hasWorker(row)) {
        disposeRetry(row);
        m_queue.release(rowId);
        setStatus(row, Stoped);
        return;
    }
    row->rec.Flags->StopRequested = true;
}

void Downloads::ResumClick(quint64 rowId)
{
    ReportModel::Row *row = m_list.find(rowId);
    const QString s = status(row);
    if (row && (s == Stoped || s == Error || s == Disconnected || s == Corrupt))
        RestartRow(row);
}

void Downloads::trio_Click(quint64 rowId, int priority)
{
    ReportModel::Row *row = m_list.find(rowId);
    if (!row || priority < -2 || priority > 2)
        return;
    row->rec.Priority = priority;
    row->rec.Flags->Priority = priority;
    row->rec.Flags->PriorityChanged = true;
    // A row that waits moves in line; no worker shows the change for it.
    if (!hasWorker(row)) {
        m_queue.setPriority(rowId, priority);
        m_list.setCell(row, PriorityCell, TransferText::priorityText(priority));
    }
}

void Downloads::dwcleanClick()
{
    for (;;) {
        ReportModel::Row *found = nullptr;
        for (int i = 0; i < m_list.count() && !found; ++i) {
            ReportModel::Row *row = m_list.rowAt(i);
            const QString s = status(row);
            if (s != Downloading && s != Queued)
                found = row;
        }
        if (!found)
            return;
        removeRow(found);
    }
}

void Downloads::Run1Click(quint64 rowId)
{
    if (const ReportModel::Row *row = m_list.find(rowId))
        Q_EMIT openRequested(DownloadNames::localPath(downloadsFolder(), row->caption));
}

void Downloads::opndwdfoldClick()
{
    Q_EMIT exploreRequested(downloadsFolder());
}
