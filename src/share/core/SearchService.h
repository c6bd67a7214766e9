#pragma once

#include "net/core/PacedWriter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Node;
class PeerSocket;
class Presence;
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
    // Walks and unsent answers one address may have at once; further
    // requests from it are dropped unanswered, as a share without a match.
    static constexpr int MaxExchangesPerAddress = 2;

    SearchService(Node &node, ShareWorkQueue &work);
    ~SearchService() override;

    // Takes the "<FND>" requests that the control port dispatches.
    void attach(Presence &presence);
    // Walks the shared folder for `keyword` and answers on `socket`. A
    // request on a connection whose earlier one is still being answered is
    // dropped. The connection is left open: the asking side closes it.
    void SearchSharedFolder(PeerSocket *socket, const QByteArray &keyword);
    // Cancels every walk and unsent answer: the program is ending.
    void stop();

    void setAnswerLimit(qsizetype bytes) { m_answerLimit = bytes; }
    // Runs on the walking thread as each folder is entered (tests hold a walk there).
    void setFolderHook(std::function<void()> hook) { m_folderHook = std::move(hook); }
    // Walks waiting or running, and answers not yet handed to their sockets.
    int answersInProgress() const;

private:
    struct Exchange {
        QString address;
        quint64 job = 0;
        QPointer<PacedWriter> writer;
        bool busy() const { return job != 0 || writer; }
    };
    void jobFinished(quint64 job, const QByteArray &lines);
    void cancel(PeerSocket *socket);
    int busyFrom(const QString &address) const;

    Node &m_node;
    QPointer<ShareWorkQueue> m_work;
    qsizetype m_answerLimit = DefaultAnswerLimit;
    std::function<void()> m_folderHook;
    // Shared with the walks, which may outlive this service by a moment.
    std::shared_ptr<ShareIndex> m_index;
    QHash<PeerSocket *, Exchange> m_exchanges;
    QHash<quint64, PeerSocket *> m_jobs;
    bool m_stopped = false;
};
