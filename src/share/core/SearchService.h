#pragma once

#include "net/core/PacedWriter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class CopyContext;
class PeerSocket;
class ShareIndex;
class ShareWorkQueue;

// Answers "<FND>" requests on the control port: the share is walked on the
// share's work queue (one walk per request) and the matching lines go back
// as one stream, or nothing when nothing matches. The firewall rule is the
// dispatcher's (Presence); this service sees only the requests it lets by.
class SearchService : public QObject
{
    Q_OBJECT
public:
    // The most result lines one answer holds; the walk stops there, so that
    // a one-letter keyword on a huge share cannot exhaust memory.
    static constexpr qsizetype DefaultAnswerLimit = 64 * 1024 * 1024;
    // Walks and unsent answers one address may have at once; its further
    // requests wait for one of these places (users behind one router share
    // an address), and the walks of other addresses take their turns between.
    static constexpr int MaxExchangesPerAddress = 2;
    // Requests of one address waiting for a place. One more is dropped and
    // its connection closed, so that the asker knows at once.
    static constexpr int MaxWaitingPerAddress = 8;

    SearchService(const CopyContext &copy, ShareWorkQueue &work, QObject *parent = nullptr);
    ~SearchService() override;

    // Walks the shared folder for `keyword` and answers on `socket`, at once
    // or when the address has a place free; a connection's requests are
    // answered in turn. The connection is left open: the asking side closes
    // it.
    void SearchSharedFolder(PeerSocket *socket, const QByteArray &keyword);
    // Cancels every walk and unsent answer: the program is ending.
    void stop();

    void setAnswerLimit(qsizetype bytes) { m_answerLimit = bytes; }
    // Runs on the walking thread as each folder is entered (tests hold a walk there).
    void setFolderHook(std::function<void()> hook) { m_folderHook = std::move(hook); }
    // Requests waiting for a place, walks waiting or running, and answers
    // not yet handed to their sockets.
    int answersInProgress() const;

private:
    struct Exchange {
        QString address;
        quint64 job = 0;
        QPointer<PacedWriter> writer;
        bool busy() const { return job != 0 || writer; }
    };
    struct Waiting {
        PeerSocket *socket;
        QByteArray keyword;
    };
    // Starts the address's waiting requests while it has places free.
    void startWaiting(const QString &address);
    bool walk(PeerSocket *socket, Exchange &exchange, const QByteArray &keyword);
    void jobFinished(quint64 job, const QByteArray &lines);
    void placeFreed(const QString &address);
    void cancel(PeerSocket *socket);
    int busyFrom(const QString &address) const;

    const CopyContext &m_copy;
    QPointer<ShareWorkQueue> m_work;
    qsizetype m_answerLimit = DefaultAnswerLimit;
    std::function<void()> m_folderHook;
    // Shared with the walks, which may outlive this service by a moment.
    std::shared_ptr<ShareIndex> m_index;
    QHash<PeerSocket *, Exchange> m_exchanges;
    QHash<quint64, PeerSocket *> m_jobs;
    QHash<QString, std::deque<Waiting>> m_waiting; // by address, oldest first
    bool m_stopped = false;
};
