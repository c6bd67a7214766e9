#pragma once

#include "net/core/SecureSocket.h"
#include "share/core/DigestCache.h"
#include "share/core/FileDigest.h"
#include "transfer/core/UploadRequest.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class QAbstractSocket;
class QSslSocket;
class RateLimiter;
class UploadService;
struct TransferFlags;

// What a worker and the ui thread's record of it both see. The worker writes,
// the ui thread reads when it runs a step.
struct UploadProgress
{
    std::atomic<qint64> remaining{0};
    // The scheduling priority the worker applied last, for the row's cell.
    std::atomic<int> priority{0};
    // A block step is queued on the ui thread; the worker posts no other
    // until it has run, since that one reads the latest values anyway.
    std::atomic<bool> stepQueued{false};
};

// The ui thread's answer to a request: which file, for whom.
struct UploadAdmission
{
    QSemaphore answered;
    bool granted = false;
    QString localPath; // resolved, inside its root
    QString name;      // the file name the requester asked for
    QString nickname;
};

// One upload on its own thread with a blocking socket. Either an accepted
// connection on port 721 ("MAXUP" or "GO_ON", one request), or a delivery
// that a NetWork member makes: it connects to the downloader's port 722,
// names the file with "<c>" + name + "</c>" and is answered with the path and
// offset. Then the count and the file from the asked offset, the same either
// way. It never touches the list or the node: the service runs every step on
// the ui thread.
class UploadWorker : public QThread
{
    Q_OBJECT
public:
    // One buffer of this size per worker, allocated once: the peer sees only a
    // byte stream, and blocks this large keep the copy near the speed of a
    // plain TCP copy (4 KiB blocks reach a fraction of it).
    static constexpr qint32 BlockSize = 256 * 1024;
    // Blocking waits last at most this long at a time, so that stop() and
    // Cancel are seen promptly.
    static constexpr int WaitSlice = 50;
    // The row is told of progress at most this often; the worker still reads
    // the row's requests after every block.
    static constexpr int StepInterval = 20;

    enum class Outcome { Done, Canceled, Failed };

    // Where a member delivers a file asked for over its link.
    struct Delivery {
        QHostAddress bindAddress; // null: any
        QString host;
        int portOffset = 0;
        QByteArray name; // as the downloader asked for it
        SecureRoute route;
    };

    // `requestMs`: the whole request must arrive this long after "GO_ON".
    // `stallMs`: a write that makes no progress this long fails the upload.
    UploadWorker(UploadService &service, quint64 id, qintptr descriptor, bool overLimit, int requestMs, int stallMs);
    // A delivery: `requestMs` bounds the connection and the wait for the
    // downloader's answer alike.
    UploadWorker(UploadService &service, quint64 id, Delivery delivery, int requestMs, int stallMs);

    // A connection that came through the secure port, its handshake done,
    // in place of the descriptor: moved to this worker's thread.
    void setSecure(std::shared_ptr<QSslSocket> socket);
    quint64 id() const { return m_id; }
    // The name a delivery announces; empty for port 721.
    QByteArray deliveryName() const { return m_delivery ? m_delivery->name : QByteArray(); }
    const std::shared_ptr<UploadProgress> &progress() const { return m_progress; }
    // Ends the run at the next wait slice or block, without a final step.
    // Before the request is admitted nothing more is sent.
    void requestStop() { m_stopping.store(true); }
    // The request had not all come when its time was up.
    bool requestLate() const { return m_requestLate.load(); }

protected:
    void run() override;

private:
    enum class Sent { All, Failed, Stopped, Canceled };
    // At the checked level: where the bytes sent start, and the whole
    // file's digest as they go (unless the cache holds it).
    struct ContentCheck {
        qint64 start = 0;
        std::optional<DigestCache::Identity> identity;
        std::optional<QByteArray> cached;
        Sha256 hash;
    };

    void deliver();
    QByteArray readRequest(QAbstractSocket &socket);
    bool waitForData(QAbstractSocket &socket, const QDeadlineTimer &deadline);
    Sent sendAll(QAbstractSocket &socket, const char *data, qint64 size, const TransferFlags *flags = nullptr);
    bool admit(const UploadRequest &request, const QAbstractSocket &socket, UploadAdmission &answer);
    void serveAccepted(QAbstractSocket &socket);
    void serve(QAbstractSocket &socket, const UploadRequest &request, const UploadAdmission &admission);
    ContentCheck startCheck(const QString &path, const UploadRequest &request);
    // Answers the downloader's "<SUM>"; false when what came was something else.
    bool answerDigest(QAbstractSocket &socket, const QString &path, ContentCheck &check);
    void postBlockStep(bool force);
    void postFinalStep(Outcome outcome);

    UploadService &m_service;
    // The upload rate shared with the other uploads.
    const std::shared_ptr<RateLimiter> m_limiter;
    const quint64 m_id;
    const qintptr m_descriptor;
    std::shared_ptr<QSslSocket> m_secure;
    const std::optional<Delivery> m_delivery;
    const bool m_overLimit;
    const int m_requestMs;
    const int m_stallMs;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_requestLate{false};
    std::shared_ptr<UploadProgress> m_progress = std::make_shared<UploadProgress>();
    QElapsedTimer m_sinceStep;
    // A block's step was held back by StepInterval and not yet posted.
    bool m_stepOwed = false;
};
