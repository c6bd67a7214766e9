#include "net/core/PollCycle.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "link/core/LinkPool.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/Presence.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

PollCycle::PollCycle(const CopyContext &copy, Greeter &greeter, LinkPool &linkPool, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_greeter(greeter)
    , m_linkPool(linkPool)
    , m_refresh(new QTimer(this))
{
    connect(m_refresh, &QTimer::timeout, this, &PollCycle::PollPeers);
}

void PollCycle::startRefresh(int ms)
{
    m_refreshInterval = ms;
    m_refresh->start(ms);
}

void PollCycle::stopRefresh()
{
    m_refresh->stop();
}

void PollCycle::PollPeers()
{
    UsersTree &users = m_copy.users();
    if (!pollGroup(users.online(), true) || !pollGroup(users.favourites(), false))
        return;
    SweepFavourites();
    SweepOnline();
    greetLost();
}

void PollCycle::greetLost()
{
    // A user that comes back answers the greeting and is recorded again.
    for (auto it = m_lost.begin(); it != m_lost.end();) {
        if (m_copy.users().hasUserAt(it.key()) || --it.value() < 0) {
            it = m_lost.erase(it);
            continue;
        }
        m_greeter.greet(it.key());
        ++it;
    }
}

bool PollCycle::pollGroup(RecordTree::Node *group, bool skipFirst)
{
    // Events run between users, and any of them may delete a node: walk by id.
    QList<quint64> ids;
    for (const auto &child : group->children)
        ids << child->id;
    if (skipFirst && !ids.isEmpty())
        ids.removeFirst();
    QPointer<PollCycle> self(this);
    for (quint64 id : ids) {
        RecordTree::Node *user = m_copy.users().model().find(id);
        if (!user)
            continue;
        ++user->rec.MissCount;
        if (Greeting::isPolled(user->image)) {
            if (m_copy.ending())
                return false;
            poll(user);
        } else if (user->image == Greeting::PollFailed) {
            // Not polled while its polls fail; a greeting it answers brings
            // it back with its status.
            if (m_copy.ending())
                return false;
            m_greeter.greet(user->rec.Address);
        }
        QCoreApplication::processEvents();
        if (!self)
            return false;
    }
    return true;
}

void PollCycle::poll(RecordTree::Node *user)
{
    auto *socket = new PeerSocket(this);
    socket->UserNode = user->id;
    connect(socket, &PeerSocket::ready, this, [this, socket] { cc_list_updaterConnect(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { cc_list_updaterRead(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { cc_list_updaterError(socket); });
    m_copy.secure().dial(socket, user->rec.Address, Port::Control, SecureChannel::Purpose::Presence);
}

void PollCycle::cc_list_updaterConnect(PeerSocket *socket)
{
    if (RecordTree::Node *user = m_copy.users().model().find(socket->UserNode))
        user->rec.MissCount = 0;
    socket->write(TaggedText::IdentityPrefix(m_copy.settings().machine_id.toLatin1(), "<TZO>"));
    socket->flush();
    QPointer<PeerSocket> guard(socket);
    QCoreApplication::processEvents();
    if (!guard)
        return;
    if (m_copy.state().IsPublic()) {
        socket->UserNode = 0;
        socket->disconnectFromHost();
        socket->deleteLater();
    } else {
        // A private poller waits for "<AJI>"; a silent peer must not keep the
        // connection for ever.
        ConnectionTimers::attachLinger(socket, m_copy.config().timings.tick);
    }
}

void PollCycle::cc_list_updaterRead(PeerSocket *socket)
{
    const QByteArray text = socket->readAll();
    if (text != "<AJI>") {
        socket->release();
        return;
    }
    if (PeerSocket *link = m_linkPool.firstFree()) {
        link->Mark = 66;
        link->UserNode = socket->UserNode;
        m_copy.secure().dial(link, socket->peerAddress().toString(), Port::Link);
        return;
    }
    socket->write(TaggedText::IdentityPrefix(m_copy.settings().machine_id.toLatin1(), "<LLA>"));
    socket->flush();
    QPointer<PeerSocket> guard(socket);
    QCoreApplication::processEvents();
    if (!guard)
        return;
    socket->UserNode = 0;
    socket->release();
}

void PollCycle::cc_list_updaterError(PeerSocket *socket)
{
    // A node deleted meanwhile is simply not found.
    if (RecordTree::Node *user = m_copy.users().model().find(socket->UserNode))
        m_copy.users().model().setImage(user, Greeting::PollFailed);
    socket->UserNode = 0;
    socket->deleteLater();
    checkPeersLeft();
}

void PollCycle::checkPeersLeft()
{
    const auto &online = m_copy.users().online()->children;
    const bool any = std::any_of(online.begin() + std::min<size_t>(online.size(), 1), online.end(),
                                 [](const auto &user) { return Greeting::isPolled(user->image); });
    if (std::exchange(m_hadPeers, any) && !any && !m_copy.state().IsPublic())
        Q_EMIT peersLost();
}

void PollCycle::SweepFavourites()
{
    sweep(m_copy.users().favourites(), false);
}

void PollCycle::SweepOnline()
{
    sweep(m_copy.users().online(), true);
}

void PollCycle::sweep(RecordTree::Node *group, bool skipFirst)
{
    RecordTree &model = m_copy.users().model();
    for (bool removed = true; removed;) {
        removed = false;
        for (size_t i = skipFirst ? 1 : 0; i < group->children.size(); ++i) {
            RecordTree::Node *user = group->children[i].get();
            if (user->rec.MissCount > 2) {
                m_copy.log().log_line(Presence::padded(user->text) + QStringLiteral(" Off-Line."), LogColour::Silver, true);
                if (m_lost.size() < MaxLost)
                    m_lost.insert(user->rec.Address, LostCycles);
                model.remove(user);
                removed = true;
                break;
            }
        }
    }
    Q_EMIT usersStatusChanged(m_copy.users().statusText());
    checkPeersLeft();
}
