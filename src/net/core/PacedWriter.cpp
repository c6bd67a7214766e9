#include "net/core/PacedWriter.h"

#include "net/core/SecureSocket.h"

#include <QSslSocket>

#include <algorithm>

PacedWriter::PacedWriter(QTcpSocket *socket, QByteArray answer, qsizetype chunk)
    : QObject(socket)
    , m_socket(socket)
    , m_answer(std::move(answer))
    , m_chunk(std::max<qsizetype>(1, chunk))
{
    connect(socket, &QTcpSocket::bytesWritten, this, &PacedWriter::feed);
    // A secure socket says bytesWritten once it has encrypted them; the
    // kernel taking them is this.
    if (auto *secure = qobject_cast<QSslSocket *>(socket))
        connect(secure, &QSslSocket::encryptedBytesWritten, this, &PacedWriter::feed);
}

void PacedWriter::start()
{
    m_started = true;
    feed();
}

void PacedWriter::feed()
{
    if (!m_started || m_done)
        return;
    while (m_sent < m_answer.size() && unsentBytes(*m_socket) < m_chunk) {
        const qsizetype n = std::min(m_chunk, m_answer.size() - m_sent);
        if (m_socket->write(m_answer.constData() + m_sent, n) != n)
            return; // the socket is closing; its owner ends the exchange
        m_sent += n;
    }
    if (m_sent < m_answer.size())
        return;
    m_done = true;
    m_answer = QByteArray();
    Q_EMIT handedOver();
    deleteLater();
}
