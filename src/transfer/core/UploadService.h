#pragma once

#include "app/core/ReportModel.h"
#include "net/core/ConnectionShares.h"
#include "net/core/RecordTree.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/UploadSlots.h"
#include "transfer/core/UploadWorker.h"

#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

class BlockingListener;
class DigestCache;
class CopyContext;
class PrivateGrants;
class QSslSocket;
class QTimer;
struct TransferFlags;

// The upload service on port 721: one worker thread per accepted connection,
// at most `max_up` served at once, each upload shown as a row of its list.
// A NetWork member's deliveries (a file asked for over its link, sent to the
// asker's port 722) run on the same workers and rows, counted apart.
// UploadSlots decides who is served; a connection whose slot is taken from it
// (its request not yet admitted) ends without another byte.
//
// Workers never touch the list: they post their steps (row, block, final) to
// this object, which runs them on the ui thread. A row carries the id of the
// worker that may change it; a worker whose row was taken over or removed
// finds another id, or no row, and its steps leave the list alone.
class UploadService : public QObject
{
    Q_OBJECT
public:
    // The row's cells: cell i shows in column i + 1.
    enum Cell { SizeCell, SpeedCell, ProgressCell, PercentCell, PriorityCell, UserCell, StatusCell };
    static constexpr int UploadImage = 12;
    // The status words, exactly as the user sees them.
    static const QString Uploading;
    static const QString Done;
    static const QString Canceled;
    static const QString Disconnected;
    // stop() waits this long at most for the workers to end.
    static constexpr int StopWaitMs = 5000;
    static constexpr int SpeedInterval = 1000;

    // Serves the connections that `listener` (port 721) hands over; a
    // private file goes only to a peer the grants name.
    UploadService(const CopyContext &copy, PrivateGrants &grants, BlockingListener *listener, QObject *parent = nullptr);
    ~UploadService() override;

    ReportModel &list() { return m_list; }
    // The speed cell's tick; tests shorten it.
    void setSpeedInterval(int ms) { m_speedInterval = ms; }

    // Open connections on port 721, the ones still waiting for their request
    // included.
    int uploadCount() const { return m_open; }
    // Deliveries over the NetWork that have started sending.
    int netWorkCount() const { return m_netWork; }
    // The count panel's text, "N uploads": whichever count changed last.
    QString statusText() const { return m_shownCount; }

    // A member delivers `name` to the user of its link node `linkUser`, who
    // asked for it over the link, by connecting to `host`'s port 722.
    void StartNetWorkUpload(const QString &host, quint64 linkUser, const QByteArray &name);

    // The end of the program: every worker ends (at its next wait slice or
    // block) and is waited for, at most StopWaitMs. New connections are
    // closed from now on.
    void stop();

    // The list's menu and its commands, by the ids of the selected rows.
    struct MenuState {
        bool clean = false;
        bool cancel = false;
        bool priority = false;
        std::optional<int> checkedPriority;
    };
    MenuState pp_uploadPopup(const QList<quint64> &selected) const;
    void terminClick(const QList<quint64> &selected);
    void tp_levelClick(const QList<quint64> &selected, int priority);
    void upcleanClick();

    static QString statusOf(const ReportModel::Row &row) { return row.cells.value(StatusCell); }

    // A connection to port 721 through the secure port: the socket, its handshake done.
    void takeSecure(std::unique_ptr<QSslSocket> socket, const ConnectionHold &hold);
    // The upload limit of the settings takes effect at the workers' next block.
    void applyLimits();
    // The rate all uploads share.
    const std::shared_ptr<RateLimiter> &rateLimiter() const { return m_limiter; }

    // Where the workers find and keep whole files' digests; set before Start.
    void setDigests(DigestCache *digests) { m_digests = digests; }
    DigestCache *digests() const { return m_digests; }

Q_SIGNALS:
    void uploadCountChanged(const QString &text);

private:
    DigestCache *m_digests = nullptr;
    friend class UploadWorker;

    // The ui thread's record of one connection.
    struct Upload {
        quint64 id = 0;
        std::unique_ptr<UploadWorker> worker;
        std::shared_ptr<UploadProgress> progress;
        quint64 rowId = 0;
        qint64 size = 0;
        qint64 lastTick = 0;
        int shownPriority = 0;
        QTimer *speed = nullptr;
        // A delivery: the asker's node on the member's side, and whether
        // this upload raised the NetWork count.
        quint64 linkUser = 0;
        bool counted = false;
        QString requester; // the identifier of the user served, for its row

        ConnectionHold hold; // an accepted connection's place on its port
    };

    void ssAAGetThread(qintptr descriptor, const ConnectionHold &hold);
    void accept(qintptr descriptor, const QString &address, std::shared_ptr<QSslSocket> secure,
                const ConnectionHold &hold);
    void launch(std::unique_ptr<Upload> upload);
    void admitDelivery(Upload &upload, const UploadRequest &request, const QString &peerAddress,
                       UploadAdmission &answer);
    // The file asked for, inside its root and with the requester's grant for
    // the private folder: fills in the answer, or false.
    bool resolveFile(const RecordTree::Node &requester, const UploadRequest &request, const QString &peerAddress,
                     UploadAdmission &answer) const;
    void showCount(int count);
    // Steps posted by the workers.
    void admit(quint64 id, const UploadRequest &request, const QString &peerAddress, const QString &keyprint,
               UploadAdmission &answer);
    void rowStep(quint64 id, const QString &name, qint64 size, const QString &nickname, qint64 count,
                 const std::shared_ptr<TransferFlags> &flags);
    void blockStep(quint64 id);
    void finalStep(quint64 id, UploadWorker::Outcome outcome);
    void speedStep(quint64 id);
    void workerEnded(quint64 id);

    Upload *upload(quint64 id) const;
    // The worker's row while it still carries the worker's id.
    ReportModel::Row *rowOf(Upload &upload);
    void showProgress(Upload &upload, ReportModel::Row *row, bool finished);
    void stopSpeed(Upload &upload);
    void forget(std::map<quint64, std::unique_ptr<Upload>>::iterator it);
    ReportModel::Row *singleRow(const QList<quint64> &selected) const;

    const CopyContext &m_copy;
    PrivateGrants &m_grants;
    ReportModel m_list;
    std::map<quint64, std::unique_ptr<Upload>> m_uploads;
    UploadSlots m_slots;
    quint64 m_nextId = 1;
    int m_open = 0;
    int m_netWork = 0;
    QString m_shownCount = QStringLiteral("0 uploads");
    bool m_stopping = false;
    int m_speedInterval = SpeedInterval;
    const std::shared_ptr<RateLimiter> m_limiter = std::make_shared<RateLimiter>();
};
