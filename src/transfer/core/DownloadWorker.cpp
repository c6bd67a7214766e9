#include "transfer/core/DownloadWorker.h"

#include "net/core/SecureSocket.h"

#include "transfer/core/DownloadExchange.h"
#include "transfer/core/DownloadFile.h"

#include "transfer/core/TransferText.h"

#include "net/core/SecureSocket.h"
#include "net/core/TaggedText.h"
#include "net/core/WorkerSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>

TCC_ORVANE_AATHREAD::TCC_ORVANE_AATHREAD(Job job, std::shared_ptr<TransferFlags> flags, QObject *parent)
    : QThread(parent)
    , m_job(std::move(job))
    , m_flags(std::move(flags))
{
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

bool TCC_ORVANE_AATHREAD::receive(QTcpSocket &socket)
{
    DownloadProgress &p = *m_progress;
    QFile file;
    int error = 0;
    if (!DownloadFile::openExclusive(file, m_job.localPath, &error))
        return fileFailed(file, error);
    const qint64 offset = file.size();
    if (!file.seek(offset))
        return fileFailed(file, 0);
    p.offset = offset;
    p.received = offset;
    p.resumed = offset > 0;
    const QByteArray request = m_job.descriptor >= 0
        ? DownloadExchange::deliveryRequest(m_job.remotePath, offset)
        : DownloadExchange::request(m_job.machineId, m_job.remotePath, offset);
    if (!sendAll(socket, request))
        return p.abandon; // abandoned: no failure to show

    const QByteArray countBytes = readUpTo(socket, DownloadExchange::CountLength, m_job.dataWait);
    if (countBytes.isEmpty()) {
        // The owner refused the request: nothing comes.
        p.failure = QStringLiteral("%1 refused the file (no longer shared, or a private file)").arg(m_job.host);
        return true;
    }
    if (countBytes.size() < DownloadExchange::CountLength) {
        p.failure = QStringLiteral("%1 sent no whole count").arg(m_job.host);
        return p.abandon; // a count cut short is no count
    }
    qint64 count = DownloadExchange::decodeCount(countBytes);
    if (count < 0) {
        p.failure = QStringLiteral("%1 announced no size").arg(m_job.host);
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
        return true;
    }

    const qint64 bufferSize = std::min<qint64>(m_job.blockSize, count);
    const std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
    bool streamEnded = false;
    while (count > 0) {
        // One block: up to the buffer's size, never past the count, so bytes
        // beyond what was announced are never written.
        const qint64 want = std::min(bufferSize, count);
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
            const qint64 n = socket.read(buffer.get() + got, want - got);
            if (n < 0) {
                p.failure = QStringLiteral("%1 (%2)").arg(socket.errorString(), m_job.host);
                return false;
            }
            got += n;
        }
        if (got > 0 && file.write(buffer.get(), got) != got)
            return fileFailed(file, errno);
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
    return true;
}

bool TCC_ORVANE_AATHREAD::fileFailed(const QFile &file, int error)
{
    m_progress->failure = DownloadFile::failureReason(error, file.errorString(), m_job.localPath);
    return false;
}
