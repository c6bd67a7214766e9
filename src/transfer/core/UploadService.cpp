#include "transfer/core/UploadService.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "net/core/SecureChannel.h"
#include "net/core/WorkerSocket.h"
#include "share/core/ListingService.h"
#include "share/core/PrivateGrants.h"
#include "share/core/SharePath.h"
#include "transfer/core/TransferRow.h"
#include "transfer/core/TransferText.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QCoreApplication>

const QString UploadService::Uploading = QStringLiteral("Uploading");
const QString UploadService::Done = QStringLiteral("Done");
const QString UploadService::Canceled = QStringLiteral("Canceled");
const QString UploadService::Disconnected = QStringLiteral("Disconnected");

namespace {

// The last piece of a wire path: the name the requester asked for.
QString requestedName(const QByteArray &wirePath)
{
    QByteArray unified = wirePath;
    unified.replace('/', '\\');
    const QList<QByteArray> pieces = unified.split('\\');
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        if (!it->isEmpty())
            return QFile::decodeName(*it);
    return {};
}


} // namespace

UploadService::UploadService(const CopyContext &copy, PrivateGrants &grants, BlockingListener *listener,
                             QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_grants(grants)
    , m_list({{QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Local file name"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Size  ")), Qt::AlignRight, ReportModel::Content::ByteCount},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Speed"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Progress"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", " %")), Qt::AlignRight},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Priority"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "User"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Status"))}})
    // A refused downloader asks again after the retry interval: it counts as
    // waiting for two of them. One late with its request stands back for one.
    , m_slots(2 * copy.config().timings.retryQueue, copy.config().timings.retryQueue)
{
    if (listener)
        connect(listener, &BlockingListener::descriptorArrived, this, &UploadService::ssAAGetThread);
}

UploadService::~UploadService()
{
    stop();
    // Workers post to this object: none may outlive it.
    for (auto &[id, upload] : m_uploads)
        upload->worker->wait();
}

void UploadService::applyLimits()
{
    m_limiter->setRate(qint64(m_copy.settings().upload_limit) * 1024);
}

void UploadService::showCount(int count)
{
    m_shownCount = QString::number(count) + QStringLiteral(" uploads");
    Q_EMIT uploadCountChanged(m_shownCount);
}

void UploadService::ssAAGetThread(qintptr descriptor, const ConnectionHold &hold)
{
    accept(descriptor, peerAddressOf(descriptor).toString(), nullptr, hold);
}

void UploadService::takeSecure(std::unique_ptr<QSslSocket> socket, const ConnectionHold &hold)
{
    const QString address = socket->peerAddress().toString();
    accept(-1, address, std::shared_ptr<QSslSocket>(socket.release()), hold);
}

void UploadService::accept(qintptr descriptor, const QString &address, std::shared_ptr<QSslSocket> secure,
                           const ConnectionHold &hold)
{
    if (m_stopping) {
        if (!secure) {
            QTcpSocket socket;
            if (socket.setSocketDescriptor(descriptor))
                socket.abort();
        }
        return;
    }
    // The new connection counts in the panel; a slot is held by every
    // connection served, the ones still waiting for their request included.
    ++m_open;
    const quint64 id = m_nextId++;
    // Only a known user is ever served: a stranger is answered as usual but
    // holds no slot (its request is refused all the same), so that a flood
    // from many addresses keeps no user out.
    const UploadSlots::Decision slot = m_copy.users().hasUserAt(address)
        ? m_slots.take(id, address, m_copy.settings().max_up)
        : UploadSlots::Decision{true, 0};
    if (slot.evicted)
        if (Upload *evicted = upload(slot.evicted))
            evicted->worker->requestStop();
    auto upload = std::make_unique<Upload>();
    upload->id = id;
    upload->hold = hold;
    const Timings &timings = m_copy.config().timings;
    upload->worker = std::make_unique<UploadWorker>(*this, id, descriptor, !slot.granted, timings.uploadRequest,
                                                    timings.transferWait);
    if (secure)
        upload->worker->setSecure(std::move(secure));
    launch(std::move(upload));
    showCount(m_open);
}

void UploadService::StartNetWorkUpload(const QString &host, quint64 linkUser, const QByteArray &name)
{
    if (m_stopping)
        return;
    const NodeConfig &config = m_copy.config();
    auto upload = std::make_unique<Upload>();
    upload->id = m_nextId++;
    upload->linkUser = linkUser;
    UploadWorker::Delivery delivery{config.address, host, config.portOffset, name, m_copy.secure().routeTo(host)};
    upload->worker = std::make_unique<UploadWorker>(*this, upload->id, std::move(delivery),
                                                    config.timings.transferWait, config.timings.transferWait);
    launch(std::move(upload));
}

void UploadService::launch(std::unique_ptr<Upload> upload)
{
    const quint64 id = upload->id;
    upload->progress = upload->worker->progress();
    UploadWorker *worker = upload->worker.get();
    // Queued: the signal comes from the worker's thread just before it ends.
    connect(worker, &QThread::finished, this, [this, id] { workerEnded(id); }, Qt::QueuedConnection);
    m_uploads.emplace(id, std::move(upload));
    worker->start();
}

void UploadService::admit(quint64 id, const UploadRequest &request, const QString &peerAddress,
                          const QString &keyprint, UploadAdmission &answer)
{
    answer.granted = false;
    Upload *u = upload(id);
    if (m_stopping || !u)
        return;
    if (u->linkUser) {
        admitDelivery(*u, request, peerAddress, answer);
        return;
    }
    // A connection whose slot went to another is not served.
    if (!m_slots.holds(id))
        return;
    // A known identifier from another address than its node's is a stranger.
    const RecordTree::Node *requester = m_copy.users().FindUserNode(QString::fromLatin1(request.senderId));
    if (!requester || requester->rec.Address != peerAddress)
        return;
    // A user whose key is pinned asks only through its secure connection.
    if (!m_copy.secure().admits(requester->rec.MachineId, peerAddress, keyprint))
        return;
    if (request.tag != "<DWL>" || !resolveFile(*requester, request, peerAddress, answer))
        return;
    answer.name = requestedName(request.path);
    u->requester = requester->rec.MachineId;
    m_slots.admitted(id);
}

bool UploadService::resolveFile(const RecordTree::Node &requester, const UploadRequest &request,
                                const QString &peerAddress, UploadAdmission &answer) const
{
    const Settings &s = m_copy.settings();
    // The listing service gives the grants, to an identifier at an address.
    if (request.isPrivate && !m_grants.under(m_copy.settings().passw).isGranted(requester.rec.MachineId, peerAddress))
        return false;
    const SharePath::Resolution found = SharePath::resolve(request.isPrivate ? s.private_folder : s.shared_folder,
                                                           request.path, SharePath::Kind::File);
    if (found.verdict != SharePath::Verdict::Found)
        return false;
    answer.localPath = found.localPath;
    answer.nickname = requester.text;
    answer.granted = true;
    return true;
}

void UploadService::admitDelivery(Upload &u, const UploadRequest &request, const QString &peerAddress,
                                  UploadAdmission &answer)
{
    // The asker is the user at the other end of the link; the link may have
    // gone meanwhile, and with it whatever grant it had.
    const RecordTree::Node *asker = m_copy.users().model().find(u.linkUser);
    if (!asker || asker->rec.MachineId.isEmpty() || !resolveFile(*asker, request, peerAddress, answer))
        return;
    answer.name = QFile::decodeName(u.worker->deliveryName());
    u.requester = asker->rec.MachineId;
}

void UploadService::rowStep(quint64 id, const QString &name, qint64 size, const QString &nickname, qint64 count,
                            const std::shared_ptr<TransferFlags> &flags)
{
    Upload *u = upload(id);
    if (!u)
        return;
    // A row of that name is taken over unless it shows a finished upload;
    // its former worker then finds another id on it and leaves it alone.
    ReportModel::Row *row = m_list.findByCaption(name);
    if (!row || statusOf(*row) == Done)
        row = m_list.addRow(name, UploadImage);
    row->rec.Flags = flags;
    row->rec.Worker = id;
    row->rec.Priority = 0;
    row->rec.Percent = 0;
    row->rec.Size = size;
    row->rec.OwnerId = u->requester;
    m_list.setCaption(row, name);
    m_list.setImage(row, UploadImage);
    m_list.setCells(row, {QString::number(size), QStringLiteral("0,00"), QString(), QStringLiteral("0"),
                          TransferText::priorityText(0), nickname, Uploading});
    u->rowId = row->id;
    u->size = size;
    u->lastTick = count;
    u->shownPriority = 0;
    stopSpeed(*u);
    u->speed = new QTimer(this);
    u->speed->setInterval(m_speedInterval);
    connect(u->speed, &QTimer::timeout, this, [this, id] { speedStep(id); });
    u->speed->start();
    // A delivery counts from its first byte: deliveries asked for together
    // all start, and only those sending hold the count.
    if (u->linkUser && !u->counted) {
        u->counted = true;
        showCount(++m_netWork);
    }
}

void UploadService::blockStep(quint64 id)
{
    Upload *u = upload(id);
    if (!u)
        return;
    u->progress->stepQueued.store(false);
    if (ReportModel::Row *row = rowOf(*u))
        showProgress(*u, row, false);
}

void UploadService::showProgress(Upload &u, ReportModel::Row *row, bool finished)
{
    const qint64 remaining = u.progress->remaining.load();
    // An empty file, or an offset at its end, is as sent as it gets.
    const int percent = finished && u.size == 0 ? 100 : TransferText::PercentOf(u.size - remaining, u.size);
    row->rec.Percent = percent;
    QStringList cells = row->cells;
    while (cells.size() <= StatusCell)
        cells.append(QString());
    cells[PercentCell] = QString::number(percent) + QLatin1Char('%');
    cells[ProgressCell] = QString();
    const int priority = u.progress->priority.load();
    if (priority != u.shownPriority) {
        cells[PriorityCell] = TransferText::priorityText(priority);
        u.shownPriority = priority;
    }
    m_list.setCells(row, cells); // one change for the views, progress bar included
}

void UploadService::finalStep(quint64 id, UploadWorker::Outcome outcome)
{
    Upload *u = upload(id);
    if (!u)
        return;
    stopSpeed(*u);
    ReportModel::Row *row = rowOf(*u);
    if (!row)
        return;
    switch (outcome) {
    case UploadWorker::Outcome::Done:
        showProgress(*u, row, true);
        m_list.setCell(row, StatusCell, Done);
        // Nothing further is done with a finished row.
        u->rowId = 0;
        if (m_copy.settings().acc2)
            m_list.removeRow(row);
        break;
    case UploadWorker::Outcome::Canceled:
        showProgress(*u, row, false);
        m_list.setCell(row, StatusCell, Canceled);
        break;
    case UploadWorker::Outcome::Failed:
        m_list.setCell(row, StatusCell, Disconnected);
        break;
    }
}

void UploadService::speedStep(quint64 id)
{
    Upload *u = upload(id);
    if (!u)
        return;
    ReportModel::Row *row = rowOf(*u);
    if (!row) {
        stopSpeed(*u);
        return;
    }
    const qint64 remaining = u->progress->remaining.load();
    m_list.setCell(row, SpeedCell, TransferText::speedCell(qint64(u->lastTick) - remaining));
    u->lastTick = remaining;
}

void UploadService::workerEnded(quint64 id)
{
    const auto it = m_uploads.find(id);
    if (it == m_uploads.end())
        return; // reaped by stop()
    it->second->worker->wait();
    if (it->second->worker->requestLate())
        m_slots.lateRequest(id);
    forget(it);
}

void UploadService::forget(std::map<quint64, std::unique_ptr<Upload>>::iterator it)
{
    const quint64 id = it->first;
    stopSpeed(*it->second);
    const bool delivery = it->second->linkUser != 0;
    const bool counted = it->second->counted;
    m_uploads.erase(it);
    if (!delivery) {
        m_slots.release(id);
        showCount(--m_open);
    } else if (counted) {
        showCount(m_netWork = std::max(0, m_netWork - 1));
    }
}

void UploadService::stop()
{
    m_stopping = true;
    if (m_uploads.empty())
        return;
    for (auto &[id, u] : m_uploads)
        u->worker->requestStop();
    // Workers never wait on this thread past a wait slice once asked to stop,
    // so waiting here without running their posted steps cannot lock.
    const QDeadlineTimer deadline(StopWaitMs);
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (it->second->worker->wait(deadline))
            forget(it++);
        else
            ++it;
    }
}

UploadService::Upload *UploadService::upload(quint64 id) const
{
    const auto it = m_uploads.find(id);
    return it == m_uploads.end() ? nullptr : it->second.get();
}

ReportModel::Row *UploadService::rowOf(Upload &u)
{
    if (!u.rowId)
        return nullptr;
    ReportModel::Row *row = m_list.find(u.rowId);
    if (!row || row->rec.Worker != u.id) {
        u.rowId = 0;
        return nullptr;
    }
    return row;
}

void UploadService::stopSpeed(Upload &u)
{
    if (!u.speed)
        return;
    // It may be the timer whose tick is being handled.
    u.speed->stop();
    u.speed->deleteLater();
    u.speed = nullptr;
}

ReportModel::Row *UploadService::singleRow(const QList<quint64> &selected) const
{
    return selected.size() == 1 ? m_list.find(selected.constFirst()) : nullptr;
}

UploadService::MenuState UploadService::pp_uploadPopup(const QList<quint64> &selected) const
{
    MenuState state;
    state.clean = m_list.count() > 0;
    if (const ReportModel::Row *row = singleRow(selected)) {
        state.cancel = state.priority = statusOf(*row) == Uploading;
        state.checkedPriority = row->rec.Priority;
    }
    return state;
}

void UploadService::terminClick(const QList<quint64> &selected)
{
    // The worker sees it after its next block, shows "Canceled" and closes.
    if (ReportModel::Row *row = singleRow(selected))
        row->rec.Flags->CancelRequested.store(true);
}

void UploadService::tp_levelClick(const QList<quint64> &selected, int priority)
{
    if (ReportModel::Row *row = singleRow(selected)) {
        row->rec.Priority = priority;
        row->rec.Flags->Priority.store(priority);
        row->rec.Flags->PriorityChanged.store(true);
    }
}

void UploadService::upcleanClick()
{
    for (;;) {
        ReportModel::Row *finished = nullptr;
        for (int i = 0; i < m_list.count() && !finished; ++i)
            if (statusOf(*m_list.rowAt(i)) != Uploading)
                finished = m_list.rowAt(i);
        if (!finished)
            return;
        m_list.removeRow(finished);
    }
}
