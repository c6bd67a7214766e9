#include "board/core/BoardHost.h"

#include "app/core/Node.h"
#include "board/core/BoardUnits.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/UsersTree.h"

#include <QTimer>

#include <algorithm>
#include <utility>

BoardHost::BoardHost(Node &node)
    : QObject(&node)
    , m_node(node)
{
    m_clock.start();
    QTcpServer *server = m_node.listeners().server(Port::Board);
    connect(server, &QTcpServer::newConnection, this, &BoardHost::accept);
}

bool BoardHost::running() const
{
    return m_node.users().localBoard() != nullptr;
}

void BoardHost::start_board()
{
    UsersTree &users = m_node.users();
    if (running())
        return;
    const NodeConfig &config = m_node.config();
    if (const auto failure = m_node.listeners().open(Port::Board, config.address, config.portOffset))
        m_node.log().log_line(failure->text(), LogColour::Silver, true);
    const QString subject = m_node.settings().board_msg;
    users.addLocalBoard();
    board_log_line(QStringLiteral("\r\nLocal Board started ...\r\nSubject : ") + subject, LogColour::Black);
    users.model().setExpanded(users.home(), true);
    Q_EMIT boardStarted(subject);
}

void BoardHost::stop_board()
{
    brodkast(BoardText::closingLine(m_node.settings().nick_name.toLocal8Bit()));
    closeListener();
    m_node.settings().board = false;
    Q_EMIT boardStopped();
    if (running())
        m_node.users().removeLocalBoard();
}

void BoardHost::closeListener()
{
    m_node.listeners().server(Port::Board)->close();
    for (const auto &connection : std::exchange(m_connections, {})) {
        PeerSocket *socket = connection->socket;
        if (!socket)
            continue;
        // Gone from the board now; what was written still leaves first, and
        // a member that never reads is let go after the linger ticks.
        disconnect(socket, nullptr, this, nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        ConnectionTimers::attachLinger(socket, m_node.config().timings.tick);
        socket->disconnectFromHost();
    }
}

void BoardHost::accept()
{
    QTcpServer *server = m_node.listeners().server(Port::Board);
    while (QTcpSocket *next = server->nextPendingConnection()) {
        auto *socket = qobject_cast<PeerSocket *>(next);
        socket->setReadBufferSize(ReadBuffer);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->budget = ReceiveBudget(m_node.config().timings.boardWindow);
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_boardClientRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ss_boardClientDisconnect(socket); });
        // Errors are suppressed; a broken connection ends as a departure.
    }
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
    if (!connection->budget.take(m_clock.elapsed(), read.size(), int(units.size()))) {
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
        else
            boardLine(unit);
    }
}

void BoardHost::join(Connection &connection, const QByteArray &request)
{
    PeerSocket *socket = connection.socket;
    if (socket->UserNode)
        return; // one connection is one member
    if (connectionCount() > m_node.settings().max_bbc) {
        socket->write(BoardText::Refusal);
        socket->disconnectFromHost();
        return;
    }
    UsersTree &users = m_node.users();
    RecordTree::Node *board = users.localBoard();
    if (!board)
        return;
    socket->write(BoardText::listAnswer(m_node.settings().board_msg.toLocal8Bit(), members()));
    connection.member = BoardText::member(request);
    const QString nickname = QString::fromLocal8Bit(connection.member.nickname);
    RecordTree::Node *node = users.model().append(board, nickname, MemberImage);
    node->rec.MachineId = QString::fromLatin1(connection.member.machineId);
    socket->UserNode = node->id;
    stampedLine(nickname + QStringLiteral(" Logged on"), LogColour::Green);
    users.model().setExpanded(board, true);
    brodkast(request);
}

QList<BoardText::Member> BoardHost::members()
{
    QList<BoardText::Member> list;
    const RecordTree::Node *board = m_node.users().localBoard();
    for (const auto &child : board->children) {
        const auto same = [&](const auto &c) { return c->socket && c->socket->UserNode == child->id; };
        const auto it = std::find_if(m_connections.begin(), m_connections.end(), same);
        list.append(it != m_connections.end()
                        ? (*it)->member
                        : BoardText::Member{child->text.toLocal8Bit(), child->rec.MachineId.toLatin1()});
    }
    return list;
}

void BoardHost::boardLine(const QByteArray &unit)
{
    brodkast(unit);
    stampedLine(QString::fromLocal8Bit(unit), LogColour::Navy);
    Q_EMIT lineArrived();
}

void BoardHost::ss_boardClientDisconnect(PeerSocket *socket)
{
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [socket](const auto &c) { return c->socket == socket; });
    if (it != m_connections.end())
        m_connections.erase(it);
    socket->deleteLater();
    RecordTree &model = m_node.users().model();
    RecordTree::Node *node = socket->UserNode ? model.find(socket->UserNode) : nullptr;
    if (!node)
        return; // never joined: no trace
    brodkast(BoardText::departure(node->rec.MachineId.toLatin1()));
    stampedLine(node->text + QStringLiteral(" Logged Off"), LogColour::Maroon);
    model.remove(node);
}

void BoardHost::brodkast(const QByteArray &text)
{
    QList<QPointer<PeerSocket>> tooSlow;
    for (const auto &c : m_connections) {
        PeerSocket *socket = c->socket;
        if (!socket || !socket->isUp())
            continue;
        socket->write(text);
        if (socket->bytesToWrite() > MaxUnsent)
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
    const QByteArray line = BoardText::line(m_node.settings().nick_name.toLocal8Bit(), text.toLocal8Bit());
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
