#include "transfer/core/UploadWorker.h"

#include "net/core/SecureSocket.h"

#include "net/core/WorkerSocket.h"
#include "net/core/SecurePreamble.h"
#include "net/core/WireSize.h"
#include "share/core/FileDigest.h"
#include "transfer/core/DownloadExchange.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/TransferRow.h"
#include "transfer/core/TransferText.h"
#include "transfer/core/UploadService.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <limits>
#include <vector>

UploadWorker::UploadWorker(UploadService &service, quint64 id, qintptr descriptor, bool overLimit, int requestMs,
                           int stallMs)
    : m_service(service)
    , m_limiter(service.rateLimiter())
    , m_id(id)
    , m_descriptor(descriptor)
    , m_overLimit(overLimit)
    , m_requestMs(requestMs)
    , m_stallMs(stallMs)
{
}

UploadWorker::UploadWorker(UploadService &service, quint64 id, Delivery delivery, int requestMs, int stallMs)
    : m_service(service)
    , m_limiter(service.rateLimiter())
    , m_id(id)
    , m_descriptor(-1)
    , m_delivery(std::move(delivery))
    , m_overLimit(false)
    , m_requestMs(requestMs)
    , m_stallMs(stallMs)
{
}

void UploadWorker::setSecure(std::shared_ptr<QSslSocket> socket)
{
    m_secure = std::move(socket);
    m_secure->moveToThread(this); // its encryption runs on this thread
}

void UploadWorker::run()
{
    if (m_delivery) {
        deliver();
        return;
    }
    if (m_secure) {
        serveAccepted(*m_secure);
        m_secure->abort();
        m_secure.reset(); // the socket goes on the thread it lives on
        return;
    }
    // Unbuffered: a block goes from our buffer to the kernel without another
    // copy; only what the kernel does not take at once is held by the socket.
    QAbstractSocket socket(QAbstractSocket::TcpSocket, nullptr);
    if (!socket.setSocketDescriptor(m_descriptor)) {
        closeDescriptor(m_descriptor);
        return;
    }
    serveAccepted(socket);
}

void UploadWorker::serveAccepted(QAbstractSocket &socket)
{
    if (m_overLimit) {
        sendAll(socket, "MAXUP", 5);
        return; // the socket closes as the run ends
    }
    if (sendAll(socket, "GO_ON", 5) != Sent::All)
        return;
    const QByteArray text = readRequest(socket);
    if (text.isEmpty())
        return;
    const UploadRequest request = UploadRequest::parse(text);
    UploadAdmission admission;
    if (!admit(request, socket, admission))
        return;
    serve(socket, request, admission);
}

void UploadWorker::deliver()
{
    const std::unique_ptr<QTcpSocket> made = makeWorkerSocket(m_delivery->route);
    QTcpSocket &socket = *made;
    if (!connectAlong(socket, m_delivery->route, m_delivery->bindAddress, m_delivery->host, Port::LinkTransfer,
                      m_delivery->portOffset, m_requestMs, WaitSlice, [this] { return m_stopping.load(); }))
        return;
    const QByteArray announcement = "<c>" + m_delivery->name + "</c>";
    if (sendAll(socket, announcement.constData(), announcement.size()) != Sent::All)
        return;
    const QByteArray text = readRequest(socket);
    if (text.isEmpty())
        return;
    const UploadRequest request = UploadRequest::parseFile(text);
    UploadAdmission admission;
    if (!admit(request, socket, admission))
        return;
    serve(socket, request, admission);
}

QByteArray UploadWorker::readRequest(QAbstractSocket &socket)
{
    // The request may come in pieces, but all of it within one deadline: a
    // slot is not held by a peer that sends a byte now and then. A text that
    // cannot be a request, or one that does not end in time, is no request.
    const QDeadlineTimer deadline(m_requestMs);
    QByteArray text;
    while (!text.contains("</Z>")) {
        if (text.size() >= UploadRequest::MaxBytes || (!m_delivery && text.size() >= 17 && text.mid(12, 5) != "<DWL>"))
            return {};
        if (!waitForData(socket, deadline)) {
            m_requestLate.store(deadline.hasExpired() && !m_stopping.load()
                                && socket.state() == QAbstractSocket::ConnectedState);
            return {};
        }
        const QByteArray more = socket.read(UploadRequest::MaxBytes - text.size());
        if (more.isEmpty() && socket.state() != QAbstractSocket::ConnectedState)
            return {};
        text += more;
    }
    return text;
}

bool UploadWorker::waitForData(QAbstractSocket &socket, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (socket.bytesAvailable() > 0)
            return true;
        if (m_stopping.load() || socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return false;
        const int slice = int(std::min<qint64>(deadline.remainingTime(), WaitSlice));
        if (socket.waitForReadyRead(std::max(slice, 1)))
            return true;
    }
}

UploadWorker::Sent UploadWorker::sendAll(QAbstractSocket &socket, const char *data, qint64 size,
                                         const TransferFlags *flags)
{
    if (socket.write(data, size) < 0)
        return Sent::Failed;
    // A downloader that stops reading stalls the write; it keeps its slot
    // only while it takes something now and then. The user's Cancel and the
    // end of the program end the wait at once.
    QDeadlineTimer stall(m_stallMs);
    while (unsentBytes(socket) > 0) {
        if (m_stopping.load())
            return Sent::Stopped;
        if (flags && flags->CancelRequested.load())
            return Sent::Canceled;
        const qint64 before = unsentBytes(socket);
        const bool written = socket.waitForBytesWritten(WaitSlice);
        if (socket.state() != QAbstractSocket::ConnectedState)
            return Sent::Failed;
        if (written || unsentBytes(socket) < before) {
            stall.setRemainingTime(m_stallMs);
            continue;
        }
        if (stall.hasExpired())
            return Sent::Failed;
        // Stalled: the row shows the blocks sent so far.
        if (m_stepOwed)
            postBlockStep(true);
    }
    return socket.state() == QAbstractSocket::ConnectedState ? Sent::All : Sent::Failed;
}

bool UploadWorker::admit(const UploadRequest &request, const QAbstractSocket &socket, UploadAdmission &answer)
{
    const QString peerAddress = socket.peerAddress().toString();
    const QString keyprint = keyprintOfSocket(socket);
    // The requester, the base folder and the grants belong to the ui thread;
    // the worker asks there and waits, but never past stop().
    auto shared = std::make_shared<UploadAdmission>();
    UploadService *service = &m_service;
    const quint64 id = m_id;
    QMetaObject::invokeMethod(
        service,
        [service, shared, request, peerAddress, keyprint, id] {
            service->admit(id, request, peerAddress, keyprint, *shared);
            shared->answered.release();
        },
        Qt::QueuedConnection);
    while (!shared->answered.tryAcquire(1, WaitSlice))
        if (m_stopping.load())
            return false;
    answer.granted = shared->granted;
    answer.localPath = shared->localPath;
    answer.name = shared->name;
    answer.nickname = shared->nickname;
    return answer.granted;
}

void UploadWorker::serve(QAbstractSocket &socket, const UploadRequest &request, const UploadAdmission &admission)
{
    QFile file(admission.localPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    const int level = protocolLevel(socket);
    const qint64 size = file.size();
    // A size the connection's count cannot tell is not served.
    if (!WireSize::carries(size, level))
        return;
    std::optional<ContentCheck> check;
    if (level >= SecurePreamble::CheckedLevel)
        check = startCheck(admission.localPath, request);
    const qint64 start = check ? check->start : request.offset;
    qint64 remaining = size - start;
    if (remaining > 0 && !file.seek(start))
        return;

    auto flags = std::make_shared<TransferFlags>();
    m_progress->remaining.store(remaining);
    UploadService *service = &m_service;
    const quint64 id = m_id;
    QMetaObject::invokeMethod(
        service,
        [service, id, name = admission.name, nick = admission.nickname, size, remaining, flags] {
            service->rowStep(id, name, size, nick, remaining, flags);
        },
        Qt::QueuedConnection);

    const QByteArray count = (check ? DownloadExchange::startBytes(start) : QByteArray())
        + WireSize::count(remaining, level);
    const Sent countSent = sendAll(socket, count.constData(), count.size());
    if (countSent == Sent::Stopped)
        return;
    if (countSent != Sent::All || remaining < 0) {
        postFinalStep(Outcome::Failed);
        return;
    }

    std::vector<char> buffer(size_t(std::clamp<qint64>(remaining, 1, BlockSize)));
    m_sinceStep.start();
    while (remaining > 0) {
        qint64 chunk = std::min(qint64(buffer.size()), remaining);
        // Under an upload limit, this upload's share, in turn with the others.
        chunk = m_limiter->take(chunk, [&] { return m_stopping.load() || flags->CancelRequested.load(); });
        if (chunk == 0) {
            if (m_stopping.load())
                return;
            flags->CancelRequested.store(false);
            postFinalStep(Outcome::Canceled);
            return;
        }
        if (file.read(buffer.data(), chunk) != chunk) {
            postFinalStep(Outcome::Failed);
            return;
        }
        if (check && !check->cached) // a digest the cache holds is not made again
            check->hash.add(buffer.data(), chunk);
        switch (sendAll(socket, buffer.data(), chunk, flags.get())) {
        case Sent::All:
            break;
        case Sent::Stopped:
            return;
        case Sent::Canceled:
            flags->CancelRequested.store(false);
            postFinalStep(Outcome::Canceled);
            return;
        case Sent::Failed:
            postFinalStep(Outcome::Failed);
            return;
        }
        remaining -= chunk;
        m_progress->remaining.store(remaining);
        if (remaining == 0)
            break;
        bool force = false;
        if (flags->PriorityChanged.exchange(false)) {
            const int priority = flags->Priority.load();
            setPriority(TransferText::threadPriority(priority));
            m_progress->priority.store(priority);
            force = true;
        }
        if (flags->CancelRequested.exchange(false)) {
            postFinalStep(Outcome::Canceled);
            return; // the connection closes with the run
        }
        if (m_stopping.load())
            return;
        postBlockStep(force);
    }
    if (check && !answerDigest(socket, admission.localPath, *check)) {
        postFinalStep(Outcome::Failed);
        return;
    }
    // Closing with unread bytes would reset the connection and drop the
    // file's tail still on its way; a downloader sends nothing more, but
    // whatever it did send is read first.
    while (socket.bytesAvailable() > 0 && socket.read(buffer.data(), qint64(buffer.size())) > 0) {
    }
    postFinalStep(Outcome::Done);
}

UploadWorker::ContentCheck UploadWorker::startCheck(const QString &path, const UploadRequest &request)
{
    ContentCheck check;
    DigestCache *digests = m_service.digests();
    check.identity = DigestCache::identityOf(path);
    if (digests)
        check.cached = digests->find(path);
    // A resume goes on only when this file still starts with the bytes the
    // downloader holds; else it gets the file again from its first byte.
    if (request.offset > 0) {
        Sha256 prefix;
        const std::optional<QByteArray> held =
            digestOfFile(path, request.offset, [this] { return m_stopping.load(); }, &prefix);
        if (held && digestHex(*held) == request.prefixDigest) {
            check.start = request.offset;
            check.hash = prefix;
        }
    }
    return check;
}

bool UploadWorker::answerDigest(QAbstractSocket &socket, const QString &path, ContentCheck &check)
{
    // The downloader asks once it has read the last byte, which may still
    // be on its way: it is given as long as a stalled transfer is.
    const QDeadlineTimer deadline(m_stallMs);
    QByteArray asked;
    while (asked.size() < DownloadExchange::SumRequestLength) {
        if (!waitForData(socket, deadline))
            return socket.state() != QAbstractSocket::ConnectedState; // it asked nothing: done
        asked += socket.read(DownloadExchange::SumRequestLength - asked.size());
    }
    if (asked != DownloadExchange::SumRequest)
        return false;
    QByteArray digest;
    if (check.cached) {
        digest = *check.cached;
    } else {
        digest = check.hash.result();
        // Kept only while the file is still the one it was when its bytes were read.
        if (DigestCache *digests = m_service.digests(); digests && check.identity)
            digests->store(path, *check.identity, digest);
    }
    return sendAll(socket, digest.constData(), digest.size()) == Sent::All;
}

void UploadWorker::postBlockStep(bool force)
{
    m_stepOwed = true;
    if (!force && m_sinceStep.elapsed() < StepInterval)
        return;
    m_stepOwed = false;
    if (m_progress->stepQueued.exchange(true))
        return; // the queued one will read the latest values
    m_sinceStep.restart();
    UploadService *service = &m_service;
    const quint64 id = m_id;
    QMetaObject::invokeMethod(service, [service, id] { service->blockStep(id); }, Qt::QueuedConnection);
}

void UploadWorker::postFinalStep(Outcome outcome)
{
    UploadService *service = &m_service;
    const quint64 id = m_id;
    QMetaObject::invokeMethod(service, [service, id, outcome] { service->finalStep(id, outcome); },
                              Qt::QueuedConnection);
}
