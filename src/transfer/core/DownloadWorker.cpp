#include "transfer/core/DownloadWorker.h"

#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/TaggedText.h"
#include "net/core/WireSize.h"
#include "net/core/WorkerSocket.h"
#include "share/core/HashingPipe.h"
#include "transfer/core/DownloadExchange.h"
#include "transfer/core/DownloadFile.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/TransferText.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <cerrno>

TCC_ORVANE_AATHREAD::TCC_ORVANE_AATHREAD(Job job, std::shared_ptr<TransferFlags> flags, QObject *parent)
    : QThread(parent)
    , m_job(std::move(job))
    , m_flags(std::move(flags))
{
    if (m_job.secureDelivery)
        m_job.secureDelivery->moveToThread(this); // its encryption runs on this thread
}

void TCC_ORVANE_AATHREAD::run()
{
    DownloadProgress &p = *m_progress;
    {
        // A delivery through the secure port comes with its socket, already
        // on this thread; the others are made here. Encryption runs here too.
        std::shared_ptr<QTcpSocket> made = m_job.secureDelivery;
        if (!made)
            made = makeWorkerSocket(m_job.route);
        QTcpSocket &socket = *made;
        socket.setProxy(QNetworkProxy::NoProxy); // peers are always reached directly
        // Qt's own buffer never holds more than one block.
        socket.setReadBufferSize(m_job.blockSize);
        QString refused;
        if (m_job.descriptor >= 0 || m_job.secureDelivery) {
            if (takeDelivery(socket) && !receive(socket))
                p.failed = true;
        } else if (m_job.route.kind == SecureRoute::Kind::Secure && (hashPartial(), p.abandon || !partialIntact())) {
            // abandoned while the partial file was hashed, or the file was
            // damaged: nothing was asked
        } else if (!connectToOwner(socket, &refused)) {
            p.failed = !p.abandon;
            if (!refused.isEmpty())
                p.failure = QStringLiteral("%1 (%2)").arg(refused, m_job.host);
            else
                p.failure = socket.error() == QAbstractSocket::UnknownSocketError
                    ? QStringLiteral("%1 did not answer").arg(m_job.host)
                    : QStringLiteral("%1 (%2)").arg(socket.errorString(), m_job.host);
        } else {
            Q_EMIT connectedToOwner();
            const QByteArray answer = readUpTo(socket, DownloadExchange::AnswerLength, m_job.answerWait)
                + socket.read(socket.bytesAvailable());
            if (p.abandon) {
                // the row is gone: ask for nothing
            } else if (answer == DownloadExchange::MaxUp) {
                p.slotsFull = true;
            } else if (answer == DownloadExchange::GoOn) {
                if (!receive(socket))
                    p.failed = true;
            } else {
                p.failure = QStringLiteral("%1 did not take the request").arg(m_job.host);
            }
        }
        socket.abort();
        m_job.secureDelivery.reset(); // the socket goes on the thread it lives on
    }
    Q_EMIT ended();
}

bool TCC_ORVANE_AATHREAD::takeDelivery(QTcpSocket &socket)
{
    if (!m_job.secureDelivery && !socket.setSocketDescriptor(m_job.descriptor)) {
        closeDescriptor(m_job.descriptor);
        return false;
    }
    // The member names its file first, as soon as it is connected.
    const QDeadlineTimer deadline(m_job.announceWait);
    QByteArray text;
    while (!text.contains("</c>")) {
        if (text.size() >= DownloadExchange::MaxAnnouncement)
            return false;
        if (waitForData(socket, int(std::max<qint64>(0, deadline.remainingTime()))) != Wait::Data)
            return false;
        text += socket.read(DownloadExchange::MaxAnnouncement - text.size());
    }
    const QByteArray name = TaggedText::ExtractField(text, "<c>", "</c>");
    return !name.isEmpty() && claim(name, socket.peerAddress().toString(), keyprintOfSocket(socket));
}

bool TCC_ORVANE_AATHREAD::claim(const QByteArray &name, const QString &peerAddress, const QString &keyprint)
{
    // The rows belong to the ui thread: ask there and wait, but never past
    // the worker being abandoned.
    auto answer = std::make_shared<Claim>();
    QMetaObject::invokeMethod(
        parent(),
        [step = m_job.claim, answer, name, peerAddress, keyprint] {
            step(name, peerAddress, keyprint, *answer);
            answer->answered.release();
        },
        Qt::QueuedConnection);
    while (!answer->answered.tryAcquire(1, WaitSlice))
        if (m_progress->abandon)
            return false;
    if (!answer->granted || m_progress->abandon)
        return false;
    m_job.localPath = answer->localPath;
    m_job.remotePath = answer->remotePath;
    m_job.size = answer->size;
    m_flags = answer->flags;
    return true;
}

bool TCC_ORVANE_AATHREAD::connectToOwner(QTcpSocket &socket, QString *refused)
{
    return connectAlong(socket, m_job.route, m_job.bindAddress, m_job.host, Port::Transfer, m_job.portOffset,
                        m_job.dataWait, WaitSlice, [this] { return bool(m_progress->abandon); }, refused);
}

TCC_ORVANE_AATHREAD::Wait TCC_ORVANE_AATHREAD::waitForData(QTcpSocket &socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesAvailable() == 0) {
        if (socket.state() != QAbstractSocket::ConnectedState || m_progress->abandon)
            return Wait::Closed;
        if (deadline.hasExpired())
            return Wait::TimedOut;
        socket.waitForReadyRead(int(std::min<qint64>(WaitSlice, deadline.remainingTime())));
    }
    return Wait::Data;
}

QByteArray TCC_ORVANE_AATHREAD::readUpTo(QTcpSocket &socket, qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray bytes;
    while (bytes.size() < count) {
        if (waitForData(socket, int(std::max<qint64>(0, deadline.remainingTime()))) != Wait::Data)
            break;
        bytes += socket.read(count - bytes.size());
    }
    return bytes;
}

bool TCC_ORVANE_AATHREAD::sendAll(QTcpSocket &socket, const QByteArray &bytes)
{
    // One write: the owner takes what one read gives as the request.
    if (socket.write(bytes) != bytes.size())
        return false;
    const QDeadlineTimer deadline(m_job.dataWait);
    while (unsentBytes(socket) > 0) {
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired() || m_progress->abandon)
            return false;
        socket.waitForBytesWritten(int(std::min<qint64>(WaitSlice, deadline.remainingTime())));
    }
    return true;
}

bool TCC_ORVANE_AATHREAD::requestsSeen() const
{
    return m_flags->CancelRequested || m_flags->StopRequested || m_progress->abandon;
}

void TCC_ORVANE_AATHREAD::applyPriority()
{
    if (!m_flags->PriorityChanged.exchange(false))
        return;
    const int priority = m_flags->Priority;
    setPriority(TransferText::threadPriority(priority));
    m_progress->priority = priority;
}

void TCC_ORVANE_AATHREAD::queueBlockStep()
{
    if (m_sinceStep.isValid() && m_sinceStep.elapsed() < m_job.stepInterval)
        return;
    if (m_progress->stepQueued.exchange(true))
        return;
    m_sinceStep.restart();
    Q_EMIT blockStepQueued();
}

void TCC_ORVANE_AATHREAD::hashPartial()
{
    // Before the owner is asked: it waits only so long for the request, and
    // a large partial file takes seconds to read.
    const qint64 length = QFileInfo(m_job.localPath).size();
    if (length <= 0)
        return;
    Sha256 hash;
    const std::optional<QByteArray> digest =
        digestOfFile(m_job.localPath, length, [this] { return bool(m_progress->abandon); }, &hash);
    if (digest)
        m_prefix = Prefix{length, digestHex(*digest), hash};
}

bool TCC_ORVANE_AATHREAD::partialIntact()
{
    if (m_job.heldLength < 0 || m_job.heldLength != m_prefix.length || m_job.heldDigest == m_prefix.hex)
        return true;
    m_progress->corrupt = true;
    m_progress->failure = QStringLiteral("the bytes already downloaded were damaged on disk since they arrived");
    return false;
}

int TCC_ORVANE_AATHREAD::answerWait() const
{
    // An answer to a request is never given less time than the first one.
    return std::max(m_job.answerWait, m_job.dataWait);
}

bool TCC_ORVANE_AATHREAD::confirmContent(QTcpSocket &socket, Sha256 &hash)
{
    DownloadProgress &p = *m_progress;
    if (!sendAll(socket, DownloadExchange::SumRequest)) {
        p.failure = QStringLiteral("%1 closed the connection before the file was checked").arg(m_job.host);
        return false;
    }
    const QByteArray theirs = readUpTo(socket, DownloadExchange::DigestLength, answerWait());
    if (theirs.size() != DownloadExchange::DigestLength) {
        p.failure = QStringLiteral("%1 did not confirm the file's content").arg(m_job.host);
        return false;
    }
    if (theirs != hash.result()) {
        p.corrupt = true;
        p.failure = QStringLiteral("the file differs from the one %1 holds").arg(m_job.host);
        return false;
    }
    return true;
}

bool TCC_ORVANE_AATHREAD::receive(QTcpSocket &socket)
{
    DownloadProgress &p = *m_progress;
    const int level = protocolLevel(socket);
    const bool checked = level >= SecurePreamble::CheckedLevel;
    // Refused before the partial file is made: nothing is written.
    if (!WireSize::carries(m_job.size, level)) {
        p.tooLarge = true;
        p.failure = QStringLiteral("%1 cannot send a file of 4 GiB or more").arg(m_job.host);
        return true;
    }
    QFile file;
    int error = 0;
    if (!DownloadFile::openExclusive(file, m_job.localPath, &error))
        return fileFailed(file, error);
    const qint64 offset = file.size();
    if (!file.seek(offset))
        return fileFailed(file, 0);
    // At the checked level the whole file is hashed as it comes: the bytes
    // held first (the owner checks they are its file's too), then the rest.
    Sha256 hash;
    QByteArray prefixHex;
    if (checked && offset > 0) {
        if (m_prefix.length != offset)
            hashPartial();
        if (m_prefix.length != offset)
            return fileFailed(file, 0);
        if (!partialIntact())
            return true; // nothing asked: the row tells why
        prefixHex = m_prefix.hex;
        hash = m_prefix.hash;
    }
    p.offset = offset;
    p.received = offset;
    p.resumed = offset > 0;
    // However the transfer ends, the next resume learns what arrived.
    const auto tellHeld = qScopeGuard([&] {
        if (checked && !p.corrupt) {
            p.heldLength = p.received;
            p.heldDigest = digestHex(hash.snapshot());
        }
    });
    const QByteArray request = m_job.descriptor >= 0 || m_job.secureDelivery
        ? DownloadExchange::deliveryRequest(m_job.remotePath, offset, prefixHex)
        : DownloadExchange::request(m_job.machineId, m_job.remotePath, offset, prefixHex);
    if (!sendAll(socket, request))
        return p.abandon; // abandoned: no failure to show

    const int headerLength = (checked ? DownloadExchange::StartLength : 0) + WireSize::countLength(level);
    // The owner admits the request on its window's thread and reads as many
    // bytes as are held here to check them before it answers.
    const qint64 checkMs = checked ? offset / HashBytesPerMs : 0;
    const QByteArray header =
        readUpTo(socket, headerLength, int(std::min<qint64>(answerWait() + checkMs, std::numeric_limits<int>::max())));
    if (header.isEmpty()) {
        // The owner refused the request: nothing comes.
        p.failure = QStringLiteral("%1 refused the file (no longer shared, or a private file)").arg(m_job.host);
        return true;
    }
    if (header.size() < headerLength) {
        p.failure = QStringLiteral("%1 sent no whole count").arg(m_job.host);
        return p.abandon; // a count cut short is no count
    }
    if (checked) {
        const qint64 start = DownloadExchange::readStart(QByteArrayView(header).first(DownloadExchange::StartLength));
        if (start != offset) {
            // The owner's file no longer starts with the bytes held here: the
            // file comes again whole, never two versions mixed.
            if (start != 0 || !file.resize(0) || !file.seek(0)) {
                p.failure = QStringLiteral("%1 sent from another place than asked").arg(m_job.host);
                return false;
            }
            hash.reset();
            p.offset = 0;
            p.received = 0;
            p.resumed = false;
        }
    }
    qint64 count = WireSize::readCount(QByteArrayView(header).last(WireSize::countLength(level)), level);
    if (count < 0) {
        p.failure = QStringLiteral("%1 announced no size").arg(m_job.host);
        return false;
    }
    if (count > m_job.size - p.offset) {
        p.failure = QStringLiteral("%1 announced more bytes than the file holds").arg(m_job.host);
        return false;
    }

    auto blockStep = [&](qint64 got) {
        p.emptyBlock = got == 0;
        p.complete = p.received == m_job.size;
        p.cancelSeen = bool(m_flags->CancelRequested);
        p.stopSeen = bool(m_flags->StopRequested);
        applyPriority();
        p.blockSeen = true;
        queueBlockStep();
    };
    if (count == 0) {
        // Nothing to receive: the file is whole already (or the owner's is
        // shorter than listed); the step still tells which.
        blockStep(-1);
        if (checked && p.complete && !confirmContent(socket, hash))
            p.complete = false;
        return true;
    }

    const qint64 bufferSize = std::min<qint64>(m_job.blockSize, count);
    // At the checked level each block is hashed on a thread of its own
    // while the next one arrives; it is done before `hash` is read again.
    std::optional<HashingPipe> hashing;
    std::unique_ptr<char[]> plainBuffer;
    if (checked)
        hashing.emplace(hash, bufferSize);
    else
        plainBuffer.reset(new char[size_t(bufferSize)]);
    bool streamEnded = false;
    while (count > 0) {
        // One block: up to the buffer's size, never past the count, so bytes
        // beyond what was announced are never written.
        qint64 want = std::min(bufferSize, count);
        // Under a download limit, this download's share, in turn with the others.
        if (m_job.limiter) {
            want = m_job.limiter->take(want, [this] { return requestsSeen(); });
            if (want == 0) {
                p.cancelSeen = bool(m_flags->CancelRequested);
                p.stopSeen = bool(m_flags->StopRequested);
                socket.abort();
                break;
            }
        }
        char *const buffer = hashing ? hashing->take() : plainBuffer.get();
        qint64 got = 0;
        QElapsedTimer filling;
        filling.start();
        while (got < want && !streamEnded) {
            if (socket.bytesAvailable() == 0) {
                Wait wait;
                if (got > 0) {
                    const qint64 left = BlockTime - filling.elapsed();
                    if (left <= 0 || requestsSeen())
                        break;
                    wait = waitForData(socket, int(left));
                    if (wait == Wait::TimedOut)
                        break; // a slow stream: show this much now
                } else {
                    wait = waitForData(socket, m_job.dataWait);
                }
                if (wait != Wait::Data) {
                    streamEnded = true; // closed, stalled or abandoned
                    p.failure = wait == Wait::TimedOut ? QStringLiteral("%1 stopped sending").arg(m_job.host)
                                                       : QStringLiteral("%1 closed the connection").arg(m_job.host);
                    break;
                }
            }
            const qint64 n = socket.read(buffer + got, want - got);
            if (n < 0) {
                p.failure = QStringLiteral("%1 (%2)").arg(socket.errorString(), m_job.host);
                return false;
            }
            got += n;
        }
        if (m_job.limiter)
            m_job.limiter->giveBack(want - got);
        if (got > 0 && file.write(buffer, got) != got)
            return fileFailed(file, errno);
        if (hashing)
            hashing->push(buffer, got);
        count -= got;
        p.received += got;
        blockStep(got);
        if (got == 0)
            break;
        if (p.cancelSeen || p.stopSeen || p.abandon) {
            socket.abort();
            break;
        }
    }
    if (count == 0 && p.received != m_job.size)
        p.failure = QStringLiteral("%1 holds a file of another size than listed").arg(m_job.host);
    if (hashing)
        hashing->finish();
    // Complete only once the content is the source's, where the level lets it be asked.
    if (checked && count == 0 && p.complete && !confirmContent(socket, hash))
        p.complete = false;
    return true;
}

bool TCC_ORVANE_AATHREAD::fileFailed(const QFile &file, int error)
{
    m_progress->failure = DownloadFile::failureReason(error, file.errorString(), m_job.localPath);
    return false;
}
