#include "net/core/Greeter.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/Presence.h"

#include <memory>
#include <utility>

Greeter::Greeter(const CopyContext &copy, Presence &presence, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_presence(presence)
{
}

void Greeter::greet(const QString &address, AnswerSeen seen)
{
    // An Orvane copy is greeted through its secure port even before it is
    // known: one that has pinned this copy takes nothing in plain text.
    SecureChannel &secure = m_copy.secure();
    if (secure.wantsLook(address)) {
        secure.look(address, this, [this, address, seen = std::move(seen)](const QString &keyprint) mutable {
            greetWith(address, std::move(seen), keyprint);
        });
        return;
    }
    greetWith(address, std::move(seen), QString());
}

void Greeter::greetWith(const QString &address, AnswerSeen seen, const QString &keyprint)
{
    auto *socket = new PeerSocket(this);
    auto report = std::make_shared<AnswerSeen>(std::move(seen));
    // The watchdog or the linger frees a connection that brought no answer.
    connect(socket, &QObject::destroyed, this, [report] {
        if (*report)
            std::exchange(*report, {})({});
    });
    const int tick = m_copy.config().timings.tick;
    // cc_tekConnect: greet, then linger ten ticks.
    connect(socket, &PeerSocket::ready, socket, [this, socket, tick] {
        socket->write(m_presence.ownGreeting(false));
        ConnectionTimers::attachLinger(socket, tick);
    });
    // cc_tekRead: the answer.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, report] {
        const QByteArray text = socket->readAll();
        if (!Greeting::isAnswer(text))
            return;
        const Greeting::Fields fields = Greeting::parse(text);
        // Recorded either way, as a plain answer is; a key that is not the
        // one pinned leaves the user shown with its key changed, and nothing
        // goes to it until the user trusts the new key.
        m_presence.admitPeer(fields, socket->peerAddress().toString(), Greeting::classifyAnswer(text),
                             Presence::Source::Answer, nullptr, socket->PeerKeyprint);
        if (*report)
            std::exchange(*report, {})(fields.machineId);
    });
    // cc_tekError: absorbed; the watchdog or the linger frees the connection.
    ConnectionTimers::attachConnectWatchdog(socket, tick);
    if (keyprint.isEmpty())
        m_copy.secure().dial(socket, address, Port::Control, SecureChannel::Purpose::Presence);
    else
        m_copy.secure().dialShown(socket, address, Port::Control, keyprint);
}
