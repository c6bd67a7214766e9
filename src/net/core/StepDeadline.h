#pragma once

#include <QObject>
#include <QTimer>

class QTcpSocket;

// The time an accepted connection has for its next protocol step: its first
// message within `firstMs` of the accept; after that, when `nextMs` is not 0,
// bytes moving either way (a further message, our answer being taken) at
// least every `nextMs` until it closes. A connection past its time is closed,
// and its service sees it go as any departure.
class StepDeadline : public QObject
{
    Q_OBJECT
public:
    // The deadline lives as a child of the connection, in place of any it had.
    static void attach(QTcpSocket *socket, int firstMs, int nextMs);
    // A first step that bytes do not make: the connection is closed `ms`
    // after the accept unless a deadline of its own replaces this one (the
    // secure port's handshake and line, which arrive as bytes in pieces).
    static void attachWhole(QTcpSocket *socket, int ms);

private:
    StepDeadline(QTcpSocket *socket, int firstMs, int nextMs, bool bytesAreSteps = true);
    void progressed();

    QTcpSocket *m_socket;
    QTimer m_timer;
    const int m_nextMs;
    bool m_spoke = false;
};
