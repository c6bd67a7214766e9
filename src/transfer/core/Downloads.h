#pragma once

#include "app/core/ReportModel.h"
#include "net/core/ConnectionShares.h"
#include "net/core/RecordTree.h"
#include "transfer/core/DownloadQueue.h"
#include "transfer/core/DownloadWorker.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/ResumeRecords.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSslSocket;
class BlockingListener;
class CopyContext;
class DownloadLinks;
class QTimer;

// The download list with its queue and resume records, and the workers that
// fetch files from on-line users on port 721 or take the deliveries of
// NetWork members on port 722.
//
// Rows are named by id and carry the token of the one worker that may change
// them: a worker whose row was removed or taken over finds it gone or with
// another token, is told to stop, and leaves the list alone.
//
// At most "Downloads at once" rows run (DownloadQueue); the others show
// "Queued" and start as places free. The workers share the download rate
// (RateLimiter).
class Downloads : public QObject
{
    Q_OBJECT
public:
    // Cells of a row (cell i shows in column i + 1).
    enum Cell { SizeCell, SpeedCell, ProgressCell, PercentCell, PriorityCell, UserCell, StatusCell };
    enum Image { RowImage = 11, FolderImage = 20, PrivateFolderImage = 21, FileImage = 24, RequestedImage = 26 };

    // The status words, exactly as the user sees them.
    static const QString Connecting;
    static const QString Downloading;
    static const QString Disconnected;
    static const QString Queued;
    static const QString Completed;
    static const QString Stoped;
    static const QString Error;
    // A path too long for its resume record: the download is not started,
    // since its partial file could never be resumed.
    static const QString PathTooLong;
    // A file of 4 GiB or more from a peer whose protocol cannot tell its size.
    static const QString TooLarge;
    // Every byte came, but the content is not its source's.
    static const QString Corrupt;

    // Takes the deliveries that `listener` (port 722) hands over; the
    // explorer's tree names the user of a folder a file is asked from.
    Downloads(const CopyContext &copy, const RecordTree &explorerTree, BlockingListener *listener,
              QObject *parent = nullptr);
    // Tells every running worker to end and waits for it (a blocking wait
    // ends within a fraction of a second).
    ~Downloads() override;

    ReportModel &list() { return m_list; }
    QString status(const ReportModel::Row *row) const;

    // Prepares a row (the given one, else the first with this caption, else
    // a new one) and starts a worker on it. No row when the size is negative
    // or the name could leave the downloads folder.
    ReportModel::Row *StartDownload(const QString &host, const QString &remotePath, const QString &fileName,
                                    ReportModel::Row *row, qint64 size, const QString &tempName, const QString &user,
                                    const QString &ownerId);

    // A file row of the explorer list was activated in the folder `folder`:
    // a download, or one's own file opened. The row asked for shows image 26
    // (explorerRowRequested).
    ReportModel::Row *explo_lv_click(const ReportModel::Row &explorerRow, const RecordTree::Node &folder);
    // A file of a folder download: asked for as explo_lv_click asks for it,
    // but saved in `localFolder` below the downloads folder ("Album/CD1",
    // "/" between folders), whose path leads its row's name. No row for
    // one's own file, nor for a folder name that is not one to save under.
    ReportModel::Row *downloadIntoFolder(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                         const QString &localFolder);

    // What a search result row offers for a download.
    struct SearchHit {
        QString remotePath; // the row's caption
        QString sizeText;   // sub-item 0
        QString user;       // sub-item 1
        QString host;
        QString fileName;
        QString ownerId;
    };
    // The search tab's Download: the row asked for shows image 26 (the
    // search tab sets it when this returns a row).
    ReportModel::Row *downloClick(const SearchHit &hit);
    // A file named by its owner's node and its path in the owner's shared
    // folder, as a script asks for it: over the link for a NetWork member,
    // else as the search tab's Download does.
    ReportModel::Row *downloadUserFile(const RecordTree::Node &user, const QString &remotePath, qint64 size);

    // Where the owner of an unfinished download was when it was asked for
    // (this run's rows first, then the resume records), for an identifier
    // that no user node holds now; else empty.
    QString rememberedOwnerAddress(const QString &machineId) const;

    // The resume records written while it lives reach orvane.ini in one
    // write: a folder's files are asked for together.
    ResumeRecords::Batch recordsBatch() const { return ResumeRecords::Batch(m_records); }

    void LoadResumeList();
    const QStringList &ResumeList() const { return m_resumeList; }
    // A user greeted or answered: restart its partial downloads. A row whose
    // worker still runs is left to it. The partial files of folder downloads
    // are left to FolderDownloads, which knows the rows this run made.
    void ResumeUserDownloads(const QString &machineId);
    ReportModel::Row *ResumeOneDownload(const QString &tempName, const QString &machineId);
    // The row of an on-line download that fills this partial file.
    ReportModel::Row *rowOfPartial(const QString &tempName) const;
    void RestartRow(ReportModel::Row *row);
    // The end step of a worker, on the ui thread.
    void FinishDownload(quint64 token);

    // The popup menu's state for the selected rows.
    struct Menu {
        bool cancel = false;
        bool stop = false;
        bool resume = false;
        bool priority = false;
        bool clean = false;
        bool run = false;
        bool openFolder = true;
        std::optional<int> checkedPriority; // none: leave the check as it is
    };
    Menu pp_dwldPopup(const QList<quint64> &selectedRows) const;
    void Cancel1Click(quint64 rowId);
    void ztopClick(quint64 rowId);
    void ResumClick(quint64 rowId);
    void trio_Click(quint64 rowId, int priority);
    void dwcleanClick();
    void Run1Click(quint64 rowId);
    void opndwdfoldClick();

    // Whether a worker is attached to the row (running, or waiting for an
    // older worker on the same file to end).
    bool hasWorker(const ReportModel::Row *row) const;

    // The NetWork links that requests go over. Without them NetWork rows are
    // not made.
    void setLinks(DownloadLinks *links) { m_links = links; }
    // A member connected to port 722 to deliver a file.
    void sskkGetThread(qintptr descriptor, const ConnectionHold &hold);
    // The same through the secure port: the socket, its handshake done.
    void takeSecure(std::unique_ptr<QSslSocket> socket, const ConnectionHold &hold);
    // "<ZAX>": the member of the row's link has no upload free: the row
    // waits and asks again after the retry interval.
    void netWorkRefused(quint64 rowId);

    // The transfer settings take effect: the download limit at the workers'
    // next block, a larger "Downloads at once" by starting rows that wait.
    void applyLimits();
    // The rate all downloads share.
    const std::shared_ptr<RateLimiter> &rateLimiter() const { return m_limiter; }

    // The block size of new workers (the benchmark tries others).
    void setBlockSize(int bytes) { m_blockSize = bytes; }
    int blockSize() const { return m_blockSize; }
    void setStepInterval(int ms) { m_stepInterval = ms; }

Q_SIGNALS:
    void explorerRowRequested(quint64 explorerRowId);
    // The shell's "open" (a file) and "explore" (a folder), which the ui does.
    void openRequested(const QString &path);
    void exploreRequested(const QString &folder);
    // A worker's end step ran for the row (which may be gone by now).
    void downloadEnded(quint64 rowId);
    // The download of `fileName` completed, or failed (as the log says).
    void downloadSettled(const QString &fileName, bool completed);

private:
    struct Job {
        quint64 token = 0;
        quint64 rowId = 0;
        QString tempName; // as the row and the resume record name it
        QString localPath;
        std::shared_ptr<TransferFlags> flags;
        std::shared_ptr<DownloadProgress> progress;
        TCC_ORVANE_AATHREAD *worker = nullptr;
        bool started = false;
        QTimer *speed = nullptr;
        qint64 lastTick = 0;
        bool baselineTaken = false;
        ConnectionHold hold; // an accepted delivery's place on its port
    };

    QString downloadsFolder() const;
    // A download's names: its partial file's, and the file's own (the row's
    // caption and the name it gets when complete).
    struct Names {
        QString partial;
        QString file;
    };
    // The names for `remotePath` of that owner: the plain ones unless
    // another of its files of that name and size holds the partial.
    Names partialNameFor(qint64 size, const QString &ownerId, const QString &fileName,
                         const QString &remotePath) const;
    // One log line: the download of `fileName` failed (or, told so, was
    // interrupted), and why.
    void logFailure(const QString &fileName, const QString &reason, const QString &how = QStringLiteral("failed"));
    // The worker's reason, or the plain one when it gave none.
    static QString reasonOf(const DownloadProgress &progress);
    // The address a request for `ownerId`'s file goes to: its node's, else `host`.
    QString vouchedHost(const QString &ownerId, const QString &host) const;
    ReportModel::Row *mine(const Job &job) const;
    void startWorker(Job &job);
    void startWaiting(const QString &localPath);
    void connected(quint64 token);
    void blockStep(quint64 token);
    void applyBlockStep(Job &job, ReportModel::Row *row);
    void speedStep(quint64 token);
    void disposeSpeed(Job &job);
    void detachWorker(ReportModel::Row *row);
    void removeRow(ReportModel::Row *row);
    void setStatus(ReportModel::Row *row, const QString &word);
    void armRetry(ReportModel::Row *row, bool netWork);
    void setAsideCorrupt(ReportModel::Row *row, const QString &partialPath, const QString &reason);
    // The name a complete file of the row gets, before any underscores.
    static QString finalNameOf(const ReportModel::Row &row, const QString &tempName);
    void disposeRetry(ReportModel::Row *row);
    void tm_qqTimer(QTimer *timer, quint64 rowId);
    void restartQueued(const QString &ownerId);
    void openOwnFile(const ReportModel::Row &explorerRow, const RecordTree::Node &folder);
    // A row that tells why a download was not started.
    ReportModel::Row *refuse(const QString &fileName, qint64 size, const QString &user, const QString &word);
    ReportModel::Row *askForListedFile(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                       const QString &localFolder);
    ReportModel::Row *requestViaLink(const ReportModel::Row &explorerRow, const RecordTree::Node &folder,
                                     qint64 size, const QString &user, const QString &caption);
    // Makes the partial file of a folder's file, empty, ahead of its transfer.
    void holdPlace(const QString &tempName);
    struct FileOfUser {
        QString remotePath; // as sent to the owner, private marker included
        QString fileName;
        QString host;
        QString ownerId;
        QString user;       // the owner's nickname
    };
    // A NetWork row for the file, asked for over `link`; none while no link
    // reaches the member.
    ReportModel::Row *requestFromMember(quint64 link, const FileOfUser &file, qint64 size);
    // "<ULF>" for the row over its link; its status stays until the member connects.
    void requestOverLink(ReportModel::Row *row);
    void watch(Job &job);
    void takeDelivery(qintptr descriptor, std::shared_ptr<QSslSocket> secure, const ConnectionHold &hold);
    // A place for the row's download, else the row waits in line as "Queued".
    bool takePlace(ReportModel::Row *row);
    // A download of the row ended: its place goes, unless the row went on
    // with another download meanwhile.
    void leavePlace(quint64 rowId);
    // A member never delivered: the row asks again when a cap holds it back.
    void placeLapsed(quint64 rowId);
    // The row's turn in line came.
    void startInTurn(quint64 rowId);
    void claimDelivery(quint64 token, const QByteArray &name, const QString &peerAddress, const QString &keyprint,
                       TCC_ORVANE_AATHREAD::Claim &claim);

    const CopyContext &m_copy;
    const RecordTree &m_explorerTree;
    ReportModel m_list;
    ResumeRecords m_records;
    QStringList m_resumeList;
    // By token, oldest first; references stay valid while others come and go.
    std::map<quint64, Job> m_jobs;
    quint64 m_nextToken = 1;
    int m_blockSize;
    int m_stepInterval;
    DownloadLinks *m_links = nullptr;
    DownloadQueue m_queue;
    const std::shared_ptr<RateLimiter> m_limiter = std::make_shared<RateLimiter>();
};
