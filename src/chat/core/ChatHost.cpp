#include "chat/core/ChatHost.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "app/core/Transcript.h"
#include "app/core/TranscriptSpool.h"
#include "chat/core/ChatText.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/SenderName.h"
#include "net/core/UsersTree.h"

ChatHost::ChatHost(const CopyContext &copy, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_budget(ChatText::MaxPerMinute, ChatText::Minute)
{
    // What memory lets go is kept for Chat.txt while chats are saved.
    m_unsaved.setSpool(std::make_unique<TranscriptSpool>(copy.config().profileDir, QStringLiteral("Chat"),
                                                         [&copy] { return copy.settings().save_chat; }));
}

void ChatHost::logy(const QString &text, LogColour colour)
{
    m_transcript.log_line(text, colour, false);
    m_unsaved.log_line(text, colour, false);
}

void ChatHost::saveConversation()
{
    if (m_unsaved.entries().isEmpty())
        return;
    if (m_copy.settings().save_chat)
        Transcript::appendChat(m_copy.config(), m_unsaved);
    m_unsaved.clear();
}

void ChatHost::accepted(PeerSocket *socket)
{
    socket->setReadBufferSize(ChatText::MaxRead);
    socket->PeerName = QString::fromLatin1(ChatText::UnknownCaller);
    m_callers.append(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ssClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ssClientDisconnect(socket); });
    // Errors say nothing; one that ends the connection is a departure.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (!socket->isUp())
            ssClientDisconnect(socket);
    });
}

QString ChatHost::stamped(const QString &text) const
{
    return QStringLiteral("\r\n") + EventLog::stamp(m_transcript.now().time()) + text;
}

void ChatHost::ssClientRead(PeerSocket *socket)
{
    const QByteArray read = socket->readAll();
    if (!m_budget.take(socket->peerAddress().toString(), read.size())) {
        socket->abort();
        return;
    }
    const ChatText::Read cut = ChatText::cut(read);
    if (cut.greeting && !greeted(socket, cut.callerId))
        return;
    if (!cut.line.isEmpty())
        lineArrived(socket, cut.line);
}

bool ChatHost::greeted(PeerSocket *socket, const QByteArray &callerId)
{
    const RecordTree::Node *user = m_copy.users().FindUserNode(QString::fromLatin1(callerId));
    // An identifier from another address than its user's is anybody's claim.
    if (user && user->rec.Address != socket->peerAddress().toString())
        user = nullptr;
    // Nobody calls in plain text as a user whose key is pinned.
    if (!m_copy.secure().admits(QString::fromLatin1(callerId), *socket)) {
        socket->abort();
        return false;
    }
    socket->UserNode = user ? user->id : 0;
    socket->PeerName = user ? user->text : QString::fromLatin1(ChatText::UnknownCaller);
    Q_EMIT callerGreeted(socket, socket->PeerName);
    logy(ChatText::dated(m_transcript.now()) + QLatin1Char('(') + socket->PeerName + QStringLiteral(") Connected."),
         LogColour::Green);
    Q_EMIT countChanged(QLatin1Char(' ') + QString::number(m_callers.size()) + QStringLiteral(" User(s)"));
    return true;
}

void ChatHost::lineArrived(PeerSocket *socket, const QByteArray &text)
{
    // The line's own name is only a claim: it shows under the caller's.
    const QString shown = ChatText::shown(SenderName::lineUnder(socket->PeerName, text));
    logy(stamped(shown), LogColour::Blue);
    if (m_copy.state().Away()) {
        socket->write(ChatText::awayAnswer(m_copy.settings().nick_name));
        logy(stamped(QStringLiteral("\"AWAY\" message was sent to (") + socket->PeerName + QLatin1Char(')')),
             LogColour::Ochre);
    }
    Q_EMIT lineReceived(socket, shown);
}

void ChatHost::ssClientDisconnect(PeerSocket *socket)
{
    if (!m_callers.contains(socket))
        return;
    logy(stamped(QLatin1Char('(') + socket->PeerName + QStringLiteral(") Disconnected !")), LogColour::Red);
    m_callers.removeOne(socket);
    Q_EMIT countChanged(QLatin1Char(' ') + QString::number(m_callers.size()) + QStringLiteral(" Users"));
    Q_EMIT callerLeft(socket);
    socket->deleteLater();
    if (m_callers.isEmpty())
        saveConversation();
}

void ChatHost::ch_sendClick(const QString &text, const PeerSocket *selected, bool toAll)
{
    if (text.isEmpty())
        return;
    const QString nickname = m_copy.settings().nick_name;
    const QByteArray line = ChatText::line(nickname, text);
    for (PeerSocket *socket : std::as_const(m_callers))
        if (socket->isUp() && (toAll || socket == selected)) {
            socket->write(line);
            if (!toAll)
                break;
        }
    logy(stamped(nickname + QStringLiteral(" :\r\n") + text), LogColour::Navy);
}
