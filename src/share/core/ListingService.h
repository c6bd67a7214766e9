#pragma once

#include "net/core/SecurePreamble.h"

#include "app/core/EventLog.h"
#include "share/core/AnswerBudget.h"
#include "share/core/ListingSizes.h"
#include "share/core/PasswordBrake.h"
#include "share/core/PrivateGrants.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class CopyContext;
class PacedWriter;
class PeerSocket;
class ShareWorkQueue;

// The folder listing service: answers "<XPL>" requests on port 724 (and, for
// the NetWork link, requests handed over by the link) with a folder listing
// of the shared or private folder, or a five-character refusal. The checks,
// refusals and log lines run on this thread; folders are read and sorted on
// the share's work queue.
class ListingService : public QObject
{
    Q_OBJECT
public:
    enum class Channel { Listing, Link };

    // Answers held unsent for all port-724 connections together. A
    // 100,000-entry folder lists in 4 to 6 MB, so ten or more such answers
    // travel at once.
    static constexpr qsizetype DefaultAnswerBudget = 64 * 1024 * 1024;
    // The budget's equal shares: one address holds at most an eighth of it,
    // and its further listings wait until its answers are taken; the last
    // eighth is kept for small listings to addresses that hold nothing
    // (AnswerBudget).
    static constexpr int AnswerShares = 8;
    // A listing of at most this many bytes (some 10,000 entries) is small:
    // it may use the budget's reserve, and its build goes before those of
    // folders known to list large.
    static constexpr qsizetype SmallAnswer = 256 * 1024;
    // Requests read on one connection behind the one being answered; more
    // are dropped unanswered.
    static constexpr int MaxWaitingRequests = 8;
    // The kernel's send queue of each connection: a peer that never reads
    // holds little there (the kernel doubles the figure).
    static constexpr int SendBufferSize = 64 * 1024;
    // How long after the last answer has gone freed memory is handed back.
    static constexpr int TrimDelayMs = 1000;
    // The most one read takes in: a request is a few hundred bytes.
    static constexpr qsizetype MaxRequestSize = 16 * 1024;

    ListingService(const CopyContext &copy, ShareWorkQueue &work, PrivateGrants &grants, QObject *parent = nullptr);

    // A connection accepted on port 724. Each read is one request; a
    // connection's requests are answered in turn, and the service never
    // closes a connection.
    void accepted(PeerSocket *socket);

    using Answered = std::function<void(const QByteArray &answer)>;
    // Handles one request from outside port 724 (the link hands its requests
    // here). `answered` gets the refusal or no answer (empty) at once, or the
    // listing on this thread once it is built and logged, unless `context`
    // has gone by then. On port 724 the requester is named in the message and
    // must ask from `peerAddress`, the address its node holds; on the link it
    // is the node `linkUserNode` and the message has no identity prefix.
    void ServeListingRequest(const QByteArray &message, Channel channel, const QString &peerAddress,
                             quint64 linkUserNode, QObject *context, Answered answered);

    // The peers allowed into the private folder; emptied first when `passw`
    // has changed since the grants were given.
    PrivateGrants &grants();

    void setAnswerBudget(qsizetype bytes);
    // Bytes of answers that port-724 connections hold until they are sent.
    qsizetype unsentBytes() const { return m_budget.held(); }
    // Tries of the private-folder password, slowed per address.
    const PasswordBrake &passwordBrake() const { return m_brake; }
    // Port-724 connections, and listings waiting for their turn or being built.
    int connections() const { return int(m_exchanges.size()); }
    int listingsInProgress() const { return int(m_jobs.size() + m_waiting.size()); }

private:
    // What the rules decided: an answer to send now (a refusal, or nothing),
    // or a folder whose listing is to be built, with the line that logs it.
    struct Verdict {
        QByteArray answer;
        QString folder;
        QDateTime folderStamp; // the folder's modification time when judged
        QString canonicalRoot;
        QString address;
        QString logText;
        LogColour colour = LogColour::Beige;
        int wireLevel = SecurePreamble::PlainLevel; // the asking connection's
    };
    // One port-724 connection.
    struct Exchange {
        QString address;
        std::deque<QByteArray> requests; // read, not yet judged
        std::optional<Verdict> listing;  // judged, waiting for room or being built
        quint64 job = 0;
        bool judging = false; // a password try waits its turn with the brake
        QPointer<PacedWriter> writer;
        qsizetype writing = 0; // bytes of the answer the writer holds
    };
    struct LinkJob {
        QPointer<QObject> context;
        bool hadContext = false;
        Answered answered;
        Verdict verdict;
    };

    void ss_explorerClientRead(PeerSocket *socket);
    void advance(PeerSocket *socket);
    // Judges one request of the connection: the answer is written, or the
    // listing waits for room.
    void answer(PeerSocket *socket, Exchange &exchange, const QByteArray &message);
    void passwordTurn(PeerSocket *socket, const QByteArray &message);
    void serveNow(const QByteArray &message, Channel channel, const QString &peerAddress, quint64 linkUserNode,
                  QObject *context, const Answered &answered);
    void logBurst(const QString &who, int wrongTries);
    // Whether the request gives a password (with or without the private marker).
    static bool givesPassword(const QByteArray &message);
    void startWaitingListings();
    void jobFinished(quint64 job, const QByteArray &listing);
    void handedOver(PeerSocket *socket);
    void forget(PeerSocket *socket);
    void returnMemoryWhenAllSent();
    quint64 build(const Verdict &verdict);
    Verdict judge(const QByteArray &message, Channel channel, const QString &peerAddress, quint64 linkUserNode,
                  quint64 *requesterNode, const QString &keyprint = {});

    const CopyContext &m_copy;
    ShareWorkQueue &m_work;
    PrivateGrants &m_grants;
    PasswordBrake m_brake;
    AnswerBudget m_budget{DefaultAnswerBudget, AnswerShares, SmallAnswer};
    ListingSizes m_sizes;
    QHash<PeerSocket *, Exchange> m_exchanges;
    QHash<quint64, PeerSocket *> m_jobs;
    std::deque<PeerSocket *> m_waiting; // connections whose listing waits for room, oldest first
    QHash<quint64, LinkJob> m_linkJobs;
    QTimer m_trimTimer;
};
