#pragma once

#include "app/core/EventLog.h"
#include "board/core/BoardText.h"
#include "board/core/ReceiveBudget.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class CopyContext;
class Listeners;
class PeerSocket;

// The own Local Board on port 1027: members join, every line is relayed to
// all of them, and the "Local Board" group of the users tree lists them.
// The board's transcript is kept here; the tab only shows it.
class BoardHost : public QObject
{
    Q_OBJECT
public:
    static constexpr int MemberImage = 41;
    static constexpr int TabFlashImage = 45;
    // A member that leaves this much of the relayed text unread is let go.
    static constexpr qint64 MaxUnsent = 64 * 1024;
    // Bytes one connection may hold unread between two of its read events.
    static constexpr qint64 ReadBuffer = 64 * 1024;
    // Connections that have not joined yet; a newcomer past them closes the
    // oldest. A member's window asks to join the moment it connects.
    static constexpr int MaxWaiting = 16;

    // Opens and closes the board port of `listeners`.
    BoardHost(const CopyContext &copy, Listeners &listeners, QObject *parent = nullptr);

    // A connection accepted on the board port (1027).
    void accepted(PeerSocket *socket);

    void start_board();
    void stop_board();
    // The end of the program: the listener and every member connection
    // close without a word.
    void closeListener();
    // The host's own line from the tab's input line.
    void ddKeyPress(const QString &text);
    // Sends `text` to every connection but `except`, in the order they came.
    void brodkast(const QByteArray &text, const PeerSocket *except = nullptr);

    bool running() const;
    // Every connection the listener holds, joined or not.
    int connectionCount() const { return int(m_connections.size()); }
    // The connections that joined: what `max_bbc` bounds.
    int memberCount() const;
    // The board tab's transcript (`mbo`).
    EventLog &transcript() { return m_mbo; }

Q_SIGNALS:
    // The tab goes in, titled with the subject.
    void boardStarted(const QString &subject);
    // The tab goes out; the settings window's box follows the setting.
    void boardStopped();
    // A member's line was shown: the tab flashes unless it is in view.
    void lineArrived(const QString &text);

private:
    struct Connection {
        QPointer<PeerSocket> socket;
        BoardText::Member member; // as the join request gave it, byte for byte
    };

    // Closes the oldest connections that have not joined while there are
    // more than MaxWaiting.
    void closeOldestWaiting();
    // False once the address of `socket` has spent its share of sending.
    bool takeFromBudget(const PeerSocket &socket, qsizetype bytes, int units);
    void ss_boardClientRead(PeerSocket *socket);
    void ss_boardClientDisconnect(PeerSocket *socket);
    // `socket` has left; its departure is told to all but `unheardBy`.
    void leave(PeerSocket *socket, const PeerSocket *unheardBy);
    void join(Connection &connection, const QByteArray &request);
    // A name or identifier on the board already is not taken twice.
    bool mayJoin(const BoardText::Member &member, const PeerSocket &socket);
    // What a joined member sent that is not a join request.
    void memberSaid(const Connection &connection, const QByteArray &unit);
    void boardLine(const QByteArray &unit);
    Connection *connectionOf(const PeerSocket *socket);
    QList<BoardText::Member> members();
    void board_log_line(const QString &text, LogColour colour);
    void stampedLine(const QString &text, LogColour colour);

    const CopyContext &m_copy;
    Listeners &m_listeners;
    EventLog m_mbo;
    // In the order they came; a connection keeps its place while others go.
    std::vector<std::unique_ptr<Connection>> m_connections;
    // The share of sending of each source address, kept while its window runs.
    QHash<QString, ReceiveBudget> m_budgets;
    QElapsedTimer m_clock;
};
