#include "chat/core/ChatCall.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "app/core/Transcript.h"
#include "app/core/TranscriptSpool.h"
#include "chat/core/ChatText.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"

#include <QTimer>

ChatCall::ChatCall(const CopyContext &copy, QString nickname, QString address, bool calledBack, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_nickname(std::move(nickname))
    , m_address(std::move(address))
    , m_calledBack(calledBack)
    , m_txx(new QTimer(this))
    , m_budget(ChatText::MaxPerMinute, ChatText::Minute)
{
    m_txx->setInterval(copy.config().timings.tick);
    // What the window lets go is kept for Chat.txt while chats are saved.
    m_transcript.setSpool(std::make_unique<TranscriptSpool>(copy.config().profileDir, QStringLiteral("Chat"),
                                                            [&copy] { return copy.settings().save_chat; }));
    connect(m_txx, &QTimer::timeout, this, &ChatCall::txxTimer);
}

bool ChatCall::isUp() const
{
    return m_cc_chat && m_cc_chat->isUp();
}

bool ChatCall::isTicking() const
{
    return m_txx->isActive();
}

QString ChatCall::stamp() const
{
    return EventLog::stamp(m_transcript.now().time());
}

void ChatCall::setState(const QString &text)
{
    m_state = text;
    Q_EMIT stateChanged(text);
}

void ChatCall::FormShow()
{
    setState(QStringLiteral("Connecting ..."));
    if (m_calledBack)
        logy(m_nickname + QStringLiteral(" Calling for chat..."), LogColour::Green);
    logy(QStringLiteral("Connecting ..."), LogColour::Olive);
    m_ticks = 0;
    auto *socket = new PeerSocket(this);
    m_cc_chat = socket;
    socket->setReadBufferSize(ChatText::MaxRead);
    connect(socket, &PeerSocket::ready, this, &ChatCall::cc_chatConnect);
    connect(socket, &QTcpSocket::readyRead, this, &ChatCall::cc_chatRead);
    connect(socket, &QTcpSocket::disconnected, this, &ChatCall::cc_chatDisconnect);
    // Errors say nothing: the ticks tell of a call that never connects.
    m_copy.secure().dial(socket, m_address, Port::Chat);
    m_txx->start();
}

void ChatCall::txxTimer()
{
    if (m_copy.ending())
        return;
    ++m_ticks;
    if (isUp()) {
        m_txx->stop();
        return;
    }
    if (m_ticks <= MaxTicks)
        return;
    m_txx->stop();
    logy(QStringLiteral("Could Not Connect To (") + m_nickname + QStringLiteral(") :("), LogColour::Red);
}

void ChatCall::cc_chatConnect()
{
    logy(stamp() + QStringLiteral("Connected To : ") + m_nickname, LogColour::Green);
    setState(QStringLiteral(" Connected To : ") + m_nickname);
    m_cc_chat->write(ChatText::greeting(m_copy.settings().machine_id.toLatin1()));
}

void ChatCall::cc_chatRead()
{
    const QByteArray read = m_cc_chat->readAll();
    if (!m_budget.take(m_address, read.size())) {
        m_cc_chat->abort();
        return;
    }
    logy(QStringLiteral("\r\n") + stamp() + ChatText::shown(read), LogColour::Blue);
    Q_EMIT lineReceived();
}

void ChatCall::cc_chatDisconnect()
{
    logy(QStringLiteral("\r\nDisconnected !"), LogColour::Red);
    setState(QStringLiteral(" Disconnected."));
}

void ChatCall::ch_sendClick(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString nickname = m_copy.settings().nick_name;
    if (isUp())
        m_cc_chat->write(ChatText::line(nickname, text));
    // The echo has no " :" after the nickname, unlike the line that was sent.
    logy(QStringLiteral("\r\n") + stamp() + nickname + QStringLiteral("\r\n") + text, LogColour::Navy);
}

void ChatCall::FormClose()
{
    m_txx->stop();
    if (m_copy.settings().save_chat)
        Transcript::appendChat(m_copy.config(), m_transcript);
}
