#pragma once

#include "net/core/SecureSocket.h"
#include "share/core/FileDigest.h"
#include "transfer/core/TransferRow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QSslSocket;
class QTcpSocket;

class QFile;
class QTcpSocket;
class RateLimiter;

// What a download worker and the ui thread's record of it both see. The
// worker writes; the ui thread reads when it runs a step.
struct DownloadProgress
{
    // The partial file's length when the request went out; -1 until then.
    std::atomic<qint64> offset{-1};
    // Bytes in the partial file: its length at the start plus all received.
    std::atomic<qint64> received{0};
    // The values of the last per-block step.
    std::atomic<bool> blockSeen{false};
    std::atomic<bool> resumed{false};
    std::atomic<bool> emptyBlock{false};
    std::atomic<bool> complete{false};
    // The scheduling priority the worker applied last, for the row's cell.
    std::atomic<int> priority{0};
    // A block step is queued on the ui thread; the worker queues no other
    // until it has run, since that one reads the latest values anyway.
    std::atomic<bool> stepQueued{false};
    // The outcome, final once the worker has reported its end.
    std::atomic<bool> cancelSeen{false};
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> slotsFull{false};
    std::atomic<bool> failed{false};
    // The connection cannot carry a file this large: nothing was written.
    std::atomic<bool> tooLarge{false};
    // Every byte came, but the file's digest is not its source's; or the
    // bytes held were damaged on disk since they arrived.
    std::atomic<bool> corrupt{false};
    // At the checked level: the length and digest (hex) of what the partial
    // file holds as it arrived, for the next resume to check. Written by
    // the worker before it reports its end; -1 when none.
    qint64 heldLength = -1;
    QByteArray heldDigest;
    // Why it failed (or why the owner's stream ended), in a user's words.
    // Written by the worker before it reports its end, read after.
    QString failure;
    // Set by the ui thread when the row was removed or taken over, or the
    // program ends: the worker stops at its next wait or block and leaves
    // the row alone.
    std::atomic<bool> abandon{false};
};

// One download, on its own thread with its own blocking socket. From an
// on-line user: connect to the owner's port 721, wait for "GO_ON" or
// "MAXUP", ask for the file from the partial file's length. From a NetWork
// member, which connects to our port 722: read the name it announces, let
// the ui thread find the row, ask for the row's file from the partial file's
// length. Either way, append the count's worth of bytes. It never touches the
// list: the ui thread reads its progress when told, and runs the end step
// when it reports its end.
class TCC_ORVANE_AATHREAD : public QThread
{
    Q_OBJECT
public:
    // One buffer of at most this size per worker, allocated once (Qt's read
    // buffer is held to the same size). The peer sees only a byte stream.
    // bench/bench_download: 16 KiB blocks cost twice the CPU of 128 KiB ones,
    // and at 256 KiB the two buffers outgrow the processor's cache and the
    // copy gets slower again.
    static constexpr int DefaultBlockSize = 128 * 1024;
    // The row is told of progress at most this often; the worker still reads
    // the row's requests after every block.
    static constexpr int DefaultStepInterval = 20;
    // A block ends early once it has been filling this long, so that a slow
    // transfer still shows progress and sees Stop and Cancel promptly.
    static constexpr int BlockTime = 250;
    // Blocking waits last at most this long at a time, so that an abandoned
    // worker ends promptly.
    static constexpr int WaitSlice = 50;
    // The slowest an owner is expected to read a file to hash it: 50 MB/s.
    static constexpr qint64 HashBytesPerMs = 50'000;

    // The ui thread's answer to a member that announced a file on port 722:
    // the row's download, or none.
    struct Claim {
        QSemaphore answered;
        bool granted = false;
        QString localPath;
        QByteArray remotePath;
        qint64 size = 0;
        std::shared_ptr<TransferFlags> flags;
    };
    // Runs on the ui thread; fills in the claim.
    // `keyprint`: what the member showed on a secure connection, else empty.
    using ClaimStep = std::function<void(const QByteArray &name, const QString &peerAddress, const QString &keyprint,
                                         Claim &claim)>;

    struct Job {
        // An accepted port-722 connection to take a delivery from, or -1.
        // A delivery knows its file only once `claim` has found the row.
        qintptr descriptor = -1;
        // Or one that came through the secure port, its handshake done:
        // the worker holds the only reference, moves it to its thread and
        // ends it there.
        std::shared_ptr<QSslSocket> secureDelivery;
        ClaimStep claim;
        SecureRoute route; // to the owner
        QHostAddress bindAddress; // null: any
        QString host;
        int portOffset = 0;
        QByteArray machineId;  // own identifier
        QByteArray remotePath; // sent between "<F>" and "</F>"
        QString localPath;     // the partial file
        qint64 size = 0;
        // What the partial file held as it arrived, when an earlier transfer told.
        qint64 heldLength = -1;
        QByteArray heldDigest;
        int answerWait = 10000;
        int announceWait = 5000; // a delivery's name, from the accept
        int dataWait = 30000;
        int blockSize = DefaultBlockSize;
        int stepInterval = DefaultStepInterval;
        // The download rate shared with the other downloads; none: no limit.
        std::shared_ptr<RateLimiter> limiter;
    };

    TCC_ORVANE_AATHREAD(Job job, std::shared_ptr<TransferFlags> flags, QObject *parent = nullptr);

    const std::shared_ptr<DownloadProgress> &progress() const { return m_progress; }

Q_SIGNALS:
    // Emitted on the worker thread; receivers on the ui thread get them queued.
    void connectedToOwner();
    void blockStepQueued();
    void ended();

protected:
    void run() override;

private:
    enum class Wait { Data, TimedOut, Closed };

    // False with `refused` set when the route allows no connection.
    bool connectToOwner(QTcpSocket &socket, QString *refused);
    // A delivery: false when it is nobody's, and nothing was touched.
    bool takeDelivery(QTcpSocket &socket);
    bool claim(const QByteArray &name, const QString &peerAddress, const QString &keyprint);
    // The digest of the partial file's first `length` bytes, hashed before
    // the owner is asked (it waits for the request); `hash` goes on from there.
    struct Prefix {
        qint64 length = -1;
        QByteArray hex;
        Sha256 hash;
    };
    void hashPartial();
    // False, with the download marked corrupt, when the partial file's bytes
    // are not those an earlier transfer left in it.
    bool partialIntact();
    // How long an answer to a request may take.
    int answerWait() const;
    // After the last byte: asks the owner for the whole file's digest and
    // compares; false with the reason set when they differ or none came.
    bool confirmContent(QTcpSocket &socket, Sha256 &hash);
    Wait waitForData(QTcpSocket &socket, int timeoutMs);
    QByteArray readUpTo(QTcpSocket &socket, qsizetype count, int timeoutMs);
    bool sendAll(QTcpSocket &socket, const QByteArray &bytes);
    // False on a failure; the outcome flags tell the rest.
    bool receive(QTcpSocket &socket);
    // Notes why the partial file failed: always false.
    bool fileFailed(const QFile &file, int error);
    bool requestsSeen() const;
    void applyPriority();
    void queueBlockStep();

    // Fixed once the run has begun, but for a delivery's file, which its
    // claim fills in on this thread.
    Job m_job;
    std::shared_ptr<TransferFlags> m_flags;
    const std::shared_ptr<DownloadProgress> m_progress = std::make_shared<DownloadProgress>();
    QElapsedTimer m_sinceStep;
    Prefix m_prefix;
};
