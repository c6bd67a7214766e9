#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// Feeds a long answer to a socket a chunk at a time, as the peer takes it, so
// that the socket's buffer holds about one chunk of it and the answer itself
// stays one array that its owner can account for. A child of the socket: it
// goes when the socket goes.
class PacedWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype DefaultChunk = 64 * 1024;

    PacedWriter(QTcpSocket *socket, QByteArray answer, qsizetype chunk = DefaultChunk);
    // Begins feeding; handedOver may come from inside this call.
    void start();

Q_SIGNALS:
    // The last byte is in the socket's buffer; the writer deletes itself next.
    void handedOver();

private:
    void feed();

    QTcpSocket *m_socket;
    QByteArray m_answer;
    qsizetype m_sent = 0;
    qsizetype m_chunk;
    bool m_started = false;
    bool m_done = false;
};
