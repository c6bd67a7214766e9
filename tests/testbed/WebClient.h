#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>

#include <memory>

// A browser's requests to a copy's control interface, byte for byte: the
// headers it sends (cookies, the CSRF header) and every header of the
// answer, over HTTP or HTTPS, from any loopback address. The server may run
// in the test's own thread: every wait runs the event loop.

struct WebAnswer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // "orvane_session=...": the cookie a browser would send back.
    QByteArray cookie() const { return header("Set-Cookie").split(';').value(0); }
};

// Reads one answer from `socket` within `ms`; a stream's answer ends with
// its head and what came so far.
inline WebAnswer readAnswer(QTcpSocket &socket, int ms = 10000)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (clock.elapsed() < ms) {
        bytes += socket.readAll();
        if (headEnd < 0 && (headEnd = bytes.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = bytes.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (headEnd >= 0 && bytes.size() >= headEnd + 4 + length)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        QSignalSpy(&socket, &QIODevice::readyRead).wait(100);
    }
    WebAnswer answer;
    if (headEnd < 0)
        return answer;
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    answer.body = bytes.mid(headEnd + 4);
    return answer;
}

// A connection to 127.0.0.1:`port` from `from`; over TLS (any certificate
// taken: the test looks at it) when `secure`.
inline std::unique_ptr<QTcpSocket> webConnection(quint16 port, bool secure = false,
                                                 const QHostAddress &from = QHostAddress::LocalHost,
                                                 const QHostAddress &to = QHostAddress::LocalHost)
{
    std::unique_ptr<QTcpSocket> socket;
    if (secure) {
        auto tls = std::make_unique<QSslSocket>();
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket = std::move(tls);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }
    socket->bind(from);
    if (auto *tls = qobject_cast<QSslSocket *>(socket.get())) {
        QSignalSpy encrypted(tls, &QSslSocket::encrypted);
        tls->connectToHostEncrypted(to.toString(), port);
        if (!tls->isEncrypted() && !encrypted.wait(10000))
            return nullptr;
    } else {
        QSignalSpy connected(socket.get(), &QAbstractSocket::connected);
        socket->connectToHost(to, port);
        if (socket->state() != QAbstractSocket::ConnectedState && !connected.wait(10000))
            return nullptr;
    }
    return socket;
}

inline QByteArray webRequest(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                             const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method != "GET")
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

// One request on a connection of its own.
inline WebAnswer webCall(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                         const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool secure = false,
                         const QHostAddress &from = QHostAddress::LocalHost,
                         const QHostAddress &to = QHostAddress::LocalHost)
{
    const std::unique_ptr<QTcpSocket> socket = webConnection(port, secure, from, to);
    if (!socket)
        return {};
    socket->write(webRequest(method, path, body, headers));
    return readAnswer(*socket);
}
