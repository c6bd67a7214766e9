#include "chat/core/InfoRequest.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"

#include <QTimer>

InfoRequest::InfoRequest(const CopyContext &copy, QString nickname, QString address, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_nickname(std::move(nickname))
    , m_address(std::move(address))
    , m_t_nk(new QTimer(this))
{
    connect(m_t_nk, &QTimer::timeout, this, &InfoRequest::t_nkTimer);
}

void InfoRequest::setStatus(const QString &text)
{
    m_status = text;
    Q_EMIT statusChanged(text);
}

void InfoRequest::start()
{
    if (m_answered)
        return;
    m_replied = false;
    m_ticks = 0;
    m_received.clear();
    m_cc_info = new PeerSocket(this);
    PeerSocket *socket = m_cc_info;
    connect(socket, &PeerSocket::ready, this, [this, socket] {
        socket->write(TaggedText::IdentityPrefix(m_copy.settings().machine_id.toLatin1(), "<INF>"));
        setStatus(QStringLiteral("Waiting for user info ..."));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // A peer that closes is not a failed connection: the ticks tell the rest.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (!m_replied)
            setStatus(QStringLiteral("Connection error !"));
        socket->abort();
    });
    connect(socket, &QTcpSocket::readyRead, this, &InfoRequest::cc_infoRead);
    m_t_nk->start(m_tickMs);
    setStatus(QStringLiteral("Connecting ..."));
    m_copy.secure().dial(socket, m_address, Port::Control);
}

void InfoRequest::cc_infoRead()
{
    if (!m_cc_info || m_filled)
        return;
    m_received += m_cc_info->read(MaxCard - m_received.size());
    // A card may come in several pieces: gather them until its end marker
    // (or the window's time is up), then read it once.
    if (!m_received.contains(InfoCard::End) && m_received.size() < MaxCard && m_received.startsWith("#%#"))
        return;
    finishReading();
}

void InfoRequest::finishReading()
{
    if (m_filled)
        return;
    m_filled = true;
    m_replied = true;
    // Text that is not a card still ends the wait.
    if (!m_received.startsWith("#%#"))
        return;
    setStatus(m_nickname + QStringLiteral(" - info."));
    Q_EMIT cardReceived(InfoCard::read(m_received, InfoCard::ControlPortField));
}

void InfoRequest::t_nkTimer()
{
    ++m_ticks;
    if (m_ticks < MaxTicks && !m_replied)
        return;
    // Eight seconds are up: what has arrived of a card is all there is.
    if (!m_received.isEmpty())
        finishReading();
    const bool connected = m_cc_info && m_cc_info->isUp();
    if (!connected && m_status != m_nickname + QStringLiteral(" - info."))
        setStatus(QStringLiteral("Connection-Time-Out ..."));
    m_t_nk->stop();
    if (m_cc_info)
        m_cc_info->deleteLater();
    m_cc_info.clear();
    Q_EMIT ended();
}
