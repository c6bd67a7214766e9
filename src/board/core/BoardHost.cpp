#include "board/core/BoardHost.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "board/core/BoardUnits.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/SenderName.h"
#include "net/core/UsersTree.h"

#include <QTimer>

#include <algorithm>
#include <utility>

BoardHost::BoardHost(const CopyContext &copy, Listeners &listeners, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_listeners(listeners)
{
    m_clock.start();
}

bool BoardHost::running() const
{
    return m_copy.users().localBoard() != nullptr;
}

void BoardHost::start_board()
{
    UsersTree &users = m_copy.users();
    if (running())
        return;
    const NodeConfig &config = m_copy.config();
    if (const auto failure = m_listeners.open(Port::Board, config.address, config.portOffset))
        m_copy.log().log_line(failure->text(), LogColour::Silver, true);
    const QString subject = m_copy.settings().board_msg;
    users.addLocalBoard();
    board_log_line(QStringLiteral("\r\nLocal Board started ...\r\nSubject : ") + subject, LogColour::Black);
    users.model().setExpanded(users.home(), true);
    Q_EMIT boardStarted(subject);
}

void BoardHost::stop_board()
{
    brodkast(BoardText::closingLine(m_copy.settings().nick_name.toLocal8Bit()));
    closeListener();
    m_copy.settings().board = false;
    Q_EMIT boardStopped();
    if (running())
        m_copy.users().removeLocalBoard();
}

void BoardHost::closeListener()
{
    m_listeners.server(Port::Board)->close();
    for (const auto &connection : std::exchange(m_connections, {})) {
        PeerSocket *socket = connection->socket;
        if (!socket)
            continue;
        // Gone from the board now; what was written still leaves first, and
        // a member that never reads is let go after the linger ticks.
        disconnect(socket, nullptr, this, nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        ConnectionTimers::attachLinger(socket, m_copy.config().timings.tick);
        socket->disconnectFromHost();
    }
}

void BoardHost::accepted(PeerSocket *socket)
{
    socket->setReadBufferSize(ReadBuffer);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    m_connections.push_back(std::move(connection));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_boardClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ss_boardClientDisconnect(socket); });
    // Errors are suppressed; a broken connection ends as a departure.
    // One that has not joined in time holds nobody's place.
    QTimer::singleShot(m_copy.config().timings.boardJoin, socket, [this, socket] {
        if (!connectionOf(socket) || socket->UserNode)
            return;
        socket->abort();
        if (connectionOf(socket))
            ss_boardClientDisconnect(socket);
    });
    closeOldestWaiting();
}

int BoardHost::memberCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const auto &c) { return c->socket && c->socket->UserNode; }));
}

void BoardHost::closeOldestWaiting()
{
    for (;;) {
        QPointer<PeerSocket> oldest;
        int waiting = 0;
        for (const auto &c : m_connections)
            if (c->socket && !c->socket->UserNode && waiting++ == 0)
                oldest = c->socket;
        if (waiting <= MaxWaiting || !oldest)
            return;
        oldest->abort(); // its departure takes it off the list
        if (connectionOf(oldest))
            ss_boardClientDisconnect(oldest);
    }
}

bool BoardHost::takeFromBudget(const PeerSocket &socket, qsizetype bytes, int units)
{
    const qint64 now = m_clock.elapsed();
    // Addresses whose window has ended have nothing left to count.
    if (m_budgets.size() > MaxWaiting * 4)
        m_budgets.removeIf([now](const auto &it) { return it.value().ended(now); });
    const QString address = socket.peerAddress().toString();
    auto it = m_budgets.find(address);
    if (it == m_budgets.end())
        it = m_budgets.insert(address, ReceiveBudget(m_copy.config().timings.boardWindow));
    return it->take(now, bytes, units);
}

BoardHost::Connection *BoardHost::connectionOf(const PeerSocket *socket)
{
    for (const auto &c : m_connections)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

void BoardHost::ss_boardClientRead(PeerSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (!connection)
        return;
    const QByteArray read = socket->readAll();
    const QList<QByteArray> units = BoardUnits::hostUnits(read);
    if (!takeFromBudget(*socket, read.size(), int(units.size()))) {
        socket->abort(); // leaves as any member does
        return;
    }
    for (const QByteArray &unit : units) {
        // A unit may end this connection (a full board, a member let go).
        connection = connectionOf(socket);
        if (!connection || !socket->isUp())
            return;
        if (unit.size() > BoardText::MaxUnit)
            continue;
        if (BoardText::isJoinRequest(unit))
            join(*connection, unit);
        else if (socket->UserNode)
            memberSaid(*connection, unit);
        // A connection that has not joined has nothing to say to the board.
    }
}

void BoardHost::join(Connection &connection, const QByteArray &request)
{
    PeerSocket *socket = connection.socket;
    if (socket->UserNode)
        return; // one connection is one member
    UsersTree &users = m_copy.users();
    RecordTree::Node *board = users.localBoard();
    if (!board)
        return;
    const BoardText::Member member = BoardText::member(request);
    // A member coming back from its own address under its own name and
    // identifier is the same member whose old connection died unnoticed:
    // the old one leaves, or the member would be refused until it timed out.
    for (const auto &c : m_connections) {
        PeerSocket *old = c->socket;
        if (old && old != socket && old->UserNode && c->member.nickname == member.nickname
            && c->member.machineId == member.machineId && old->peerAddress() == socket->peerAddress()) {
            // The newcomer hears nothing before its list.
            disconnect(old, nullptr, this, nullptr);
            old->abort();
            leave(old, socket);
            break;
        }
    }
    // A name taken is refused as a full board is: the one refusal a
    // member's window knows, and it ends there instead of trying again.
    // Only members hold places; connections that never join go on their own.
    // The board keeps plain members too (unless Encryption is "require"),
    // but nobody joins in plain text as a user whose key is pinned.
    if (memberCount() >= m_copy.settings().max_bbc || !mayJoin(member, *socket)
        || !m_copy.secure().admits(QString::fromLatin1(member.machineId), *socket)) {
        socket->write(BoardText::Refusal);
        socket->disconnectFromHost();
        return;
    }
    socket->write(BoardText::listAnswer(m_copy.settings().board_msg.toLocal8Bit(), members()));
    connection.member = member;
    const QString nickname = QString::fromLocal8Bit(connection.member.nickname);
    RecordTree::Node *node = users.model().append(board, nickname, MemberImage);
    node->rec.MachineId = QString::fromLatin1(connection.member.machineId);
    socket->UserNode = node->id;
    stampedLine(nickname + QStringLiteral(" Logged on"), LogColour::Green);
    users.model().setExpanded(board, true);
    brodkast(request);
}

bool BoardHost::mayJoin(const BoardText::Member &member, const PeerSocket &socket)
{
    if (BoardText::isUnlistable(member))
        return false;
    for (const BoardText::Member &present : members())
        if (present.nickname == member.nickname || present.machineId == member.machineId)
            return false;
    const Settings &s = m_copy.settings();
    const bool sameNickname = member.nickname == s.nick_name.toLocal8Bit();
    const bool sameId = member.machineId == s.machine_id.toLatin1();
    // The host's own board window joins under the host's name, from here.
    if (sameNickname || sameId)
        return sameNickname && sameId && socket.peerAddress().toString() == m_copy.state().OwnAddress();
    return true;
}

QList<BoardText::Member> BoardHost::members()
{
    QList<BoardText::Member> list;
    const RecordTree::Node *board = m_copy.users().localBoard();
    for (const auto &child : board->children) {
        const auto same = [&](const auto &c) { return c->socket && c->socket->UserNode == child->id; };
        const auto it = std::find_if(m_connections.begin(), m_connections.end(), same);
        list.append(it != m_connections.end()
                        ? (*it)->member
                        : BoardText::Member{child->text.toLocal8Bit(), child->rec.MachineId.toLatin1()});
    }
    return list;
}

void BoardHost::memberSaid(const Connection &connection, const QByteArray &unit)
{
    if (BoardText::isHostText(unit)) {
        // Of the host's texts a member may only announce its own departure.
        if (unit.startsWith("<OUT>") && BoardText::departedId(unit) == connection.member.machineId)
            boardLine(unit);
        return;
    }
    // Every line goes on under the name the member joined with; one that
    // names someone else carries both names, to the members and on the tab.
    boardLine(SenderName::lineUnder(connection.member.nickname, unit));
}

void BoardHost::boardLine(const QByteArray &unit)
{
    brodkast(unit);
    stampedLine(QString::fromLocal8Bit(unit), LogColour::Navy);
    Q_EMIT lineArrived(QString::fromLocal8Bit(unit));
}

void BoardHost::ss_boardClientDisconnect(PeerSocket *socket)
{
    leave(socket, nullptr);
}

void BoardHost::leave(PeerSocket *socket, const PeerSocket *unheardBy)
{
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [socket](const auto &c) { return c->socket == socket; });
    if (it != m_connections.end())
        m_connections.erase(it);
    socket->deleteLater();
    RecordTree &model = m_copy.users().model();
    RecordTree::Node *node = socket->UserNode ? model.find(socket->UserNode) : nullptr;
    if (!node)
        return; // never joined: no trace
    brodkast(BoardText::departure(node->rec.MachineId.toLatin1()), unheardBy);
    stampedLine(node->text + QStringLiteral(" Logged Off"), LogColour::Maroon);
    model.remove(node);
}

void BoardHost::brodkast(const QByteArray &text, const PeerSocket *except)
{
    QList<QPointer<PeerSocket>> tooSlow;
    for (const auto &c : m_connections) {
        PeerSocket *socket = c->socket;
        if (!socket || socket == except || !socket->isUp())
            continue;
        socket->write(text);
        if (unsentBytes(*socket) > MaxUnsent)
            tooSlow.append(socket);
    }
    // Let go only after the loop: leaving changes the list of connections.
    for (const QPointer<PeerSocket> &socket : tooSlow)
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
}

void BoardHost::ddKeyPress(const QString &text)
{
    if (text.isEmpty() || !running())
        return;
    const QByteArray line = BoardText::line(m_copy.settings().nick_name.toLocal8Bit(), text.toLocal8Bit());
    brodkast(line);
    stampedLine(QString::fromLocal8Bit(line), LogColour::Blue);
}

void BoardHost::board_log_line(const QString &text, LogColour colour)
{
    m_mbo.log_line(text, colour, false);
}

void BoardHost::stampedLine(const QString &text, LogColour colour)
{
    board_log_line(QStringLiteral("\r\n") + m_mbo.stampNow() + text, colour);
}
