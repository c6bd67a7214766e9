#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

class DirectoryListener;
class QTcpSocket;

// The limits of one connection to the directory, beside the HTTP layer. It
// lives as a child of its socket, so it goes when the socket goes. Its
// deadlines are timers of its own, not socket signals, so that they still
// fire when the HTTP layer has cut the socket's connections.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(DirectoryListener *listener, QTcpSocket *socket);
    ~ConnectionGuard() override;

    // Counts the connection against the listener's caps; a refused one is not.
    void admit();
    // Answers with an error and ends the connection, whatever the HTTP layer
    // was doing with it.
    void refuse(int status, const QByteArray &reason);
    QHostAddress peer() const { return m_peer; }

private:
    void onReadyRead();
    bool checkRequestLine(const QByteArray &arrived);
    void countHeadEnds(const QByteArray &arrived);
    void onBytesWritten();
    void onHeaderDeadline();
    void discardInput();
    void drop();
    void release();

    QPointer<DirectoryListener> m_listener;
    QTcpSocket *m_socket;
    QHostAddress m_peer;
    QTimer m_deadline;
    QTimer m_headerDeadline;
    QByteArray m_line;
    qint64 m_pending = 0;
    // Request heads completed and answers sent: while they are equal, the
    // client owes the headers of its next request.
    qint64 m_heads = 0;
    qint64 m_answers = 0;
    int m_lineChars = 0;
    bool m_headStarted = false;
    bool m_lineDone = false;
    bool m_admitted = false;
    bool m_refused = false;
};
