#include "chat/core/ExpressMessages.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "app/core/UserPrompts.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/SenderName.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"

#include <QTimer>

namespace {
// Set on a connection once its outcome is logged, so that an error after a
// timeout (or the other way round) is not logged twice.
constexpr quint8 Logged = 1;
} // namespace

ExpressMessages::ExpressMessages(const CopyContext &copy, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
{
}

QByteArray ExpressMessages::body(const QByteArray &nickname, const QByteArray &text)
{
    return "<n>" + nickname + "</n><c>" + text + "</c>";
}

void ExpressMessages::show_express_message(const QString &sender, const QByteArray &text, quint64 senderNode)
{
    using TaggedText::ExtractField;
    const QString claimed = QString::fromLocal8Bit(ExtractField(text, "<n>", "</n>"));
    Q_EMIT expressMessageArrived(SenderName::shown(sender, claimed),
                                 QString::fromLocal8Bit(ExtractField(text, "<c>", "</c>")), senderNode);
}

std::optional<QString> ExpressMessages::askText(const QString &nickname) const
{
    UserPrompts *prompts = m_copy.prompts();
    if (!prompts)
        return std::nullopt;
    return prompts->askText(QLatin1String(QT_TRANSLATE_NOOP("UserPrompts", " Express-Message ")),
                            QStringLiteral("Send message to : ") + nickname);
}

void ExpressMessages::send_express_message(quint64 userNode)
{
    const RecordTree::Node *user = m_copy.users().model().find(userNode);
    if (!user)
        return;
    const std::optional<QString> text = askText(user->text);
    // The question let events run: the user may have gone meanwhile.
    if (text)
        sendText(userNode, *text);
}

bool ExpressMessages::sendText(quint64 userNode, const QString &text)
{
    const RecordTree::Node *user = m_copy.users().model().find(userNode);
    if (!user || text.isEmpty())
        return false;
    const QString nickname = user->text;
    auto *socket = new PeerSocket(this);
    socket->UserNode = userNode;
    socket->PeerName = nickname;
    const Settings &s = m_copy.settings();
    socket->PendingText = TaggedText::IdentityPrefix(s.machine_id.toLatin1(), "<MXP>")
        + body(s.nick_name.toLocal8Bit(), text.toLocal8Bit());
    connect(socket, &PeerSocket::ready, socket, [this, socket] {
        socket->write(socket->PendingText);
        socket->Mark = Logged;
        m_copy.log().log_line(QStringLiteral("Message sent to : ") + socket->PeerName, LogColour::Lime, true);
        // Closing waits for the bytes to leave; the connection goes after.
        connect(socket, &QTcpSocket::disconnected, socket, &PeerSocket::release);
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket] { failed(socket, socket->PeerName); });
    // A peer that never answers the connection ends like one that refuses it.
    auto *watchdog = new QTimer(socket);
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, socket, [this, socket] {
        if (!socket->isUp())
            failed(socket, socket->PeerName);
    });
    watchdog->start(m_copy.config().timings.tick * ConnectionTimers::MaxTicks);
    m_copy.secure().dial(socket, user->rec.Address, Port::Control);
    return true;
}

void ExpressMessages::failed(PeerSocket *socket, const QString &nickname)
{
    if (socket->Mark != Logged) {
        socket->Mark = Logged;
        m_copy.log().log_line(QStringLiteral("Error sending message to : ") + nickname, LogColour::Silver, true);
    }
    socket->release();
}
