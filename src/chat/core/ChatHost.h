#pragma once

#include "app/core/EventLog.h"
#include "net/core/InflowBudget.h"
#include "net/core/PeerSocket.h"

#include <QList>
#include <QObject>
#include <QString>

class CopyContext;

// The host side of chat on port 719: every caller's greeting and lines go
// into one transcript; the user answers one caller or all of them. The
// window shows this; the connections themselves are the callers' identity.
class ChatHost : public QObject
{
    Q_OBJECT
public:
    explicit ChatHost(const CopyContext &copy, QObject *parent = nullptr);

    // A call accepted on port 719.
    void accepted(PeerSocket *socket);

    EventLog &transcript() { return m_transcript; }
    // The open connections, in the order they came.
    const QList<PeerSocket *> &connections() const { return m_callers; }

    // Sends what the user typed to `selected` (when it is still open), or to
    // every open connection when `toAll`; the echo is written either way.
    // An empty text does nothing.
    void ch_sendClick(const QString &text, const PeerSocket *selected, bool toAll);

    // With `save_chat` on, appends to Chat.txt what was said since the last
    // record; the last caller leaving, and the end of the program, do it.
    void saveConversation();

Q_SIGNALS:
    // A greeting came: a tab for `connection`, named `displayName`.
    void callerGreeted(PeerSocket *connection, const QString &displayName);
    // A line came, as the transcript shows it.
    void lineReceived(PeerSocket *connection, const QString &text);
    // The connection is about to go: its tabs go with it.
    void callerLeft(PeerSocket *connection);
    // The count panel's text.
    void countChanged(const QString &text);

private:
    void ssClientRead(PeerSocket *socket);
    // False when the caller was refused and is gone.
    bool greeted(PeerSocket *socket, const QByteArray &callerId);
    void lineArrived(PeerSocket *socket, const QByteArray &text);
    void ssClientDisconnect(PeerSocket *socket);
    void logy(const QString &text, LogColour colour);
    QString stamped(const QString &text) const;

    const CopyContext &m_copy;
    EventLog m_transcript;
    // What was said since the last record of Chat.txt.
    EventLog m_unsaved;
    QList<PeerSocket *> m_callers;
    InflowBudget m_budget;
};
