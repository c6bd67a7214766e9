#pragma once

#include "share/core/PrivateGrants.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class Node;
class PeerSocket;

// The folder listing service: answers "<XPL>" requests on port 724 (and, for
// the NetWork link, requests handed over by the link) with a folder listing
// of the shared or private folder, or a five-character refusal.
class ListingService : public QObject
{
    Q_OBJECT
public:
    enum class Channel { Listing, Link };

    // Unsent answers held for all port-724 connections together, beyond which
    // new requests are dropped unanswered. A 100,000-entry folder lists in
    // 4 to 6 MB, so this lets ten or more such answers travel at once.
    static constexpr qsizetype DefaultAnswerBudget = 64 * 1024 * 1024;

    explicit ListingService(Node &node);

    // Starts serving the port-724 listener's connections. Each read is one
    // request; the service answers on the same connection and never closes it.
    void attach();

    // Handles one request and returns the answer to send (listing or refusal),
    // empty for no answer. On port 724 the requester is named in the message
    // and must ask from `peerAddress`, the address its node holds; on the link
    // it is the node `linkUserNode` and the message has no identity prefix.
    QByteArray ServeListingRequest(const QByteArray &message, Channel channel, const QString &peerAddress,
                                   quint64 linkUserNode = 0);

    // The peers allowed into the private folder; emptied first when `passw`
    // has changed since the grants were given.
    PrivateGrants &grants();

    void setAnswerBudget(qsizetype bytes) { m_answerBudget = bytes; }
    // Bytes of answers that port-724 connections still have to send.
    qsizetype unsentBytes();

private:
    void ss_explorerClientRead(PeerSocket *socket);
    QByteArray serve(const QByteArray &message, Channel channel, const QString &peerAddress, quint64 linkUserNode,
                     quint64 *requesterNode);

    Node &m_node;
    PrivateGrants m_grants;
    QString m_grantsPassword;
    std::vector<QPointer<PeerSocket>> m_connections;
    qsizetype m_answerBudget = DefaultAnswerBudget;
};
