#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtEndian>

#include <optional>

// The kernel send queue of each established connection accepted on `port`
// of `address`: bytes the peer has not taken yet (IPv4, as /proc/net/tcp
// writes it on a little-endian host). None when the table cannot be read.
inline std::optional<QList<qint64>> sendQueues(const QString &address, quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const quint32 ip = QHostAddress(address).toIPv4Address();
    const QByteArray local = QByteArray::number(qFromBigEndian(ip), 16).rightJustified(8, '0').toUpper() + ':'
        + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    QList<qint64> queues;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl, local, remote, state, tx_queue:rx_queue; state 01 is established
        if (fields.size() > 4 && fields.at(1) == local && fields.at(3) == "01")
            queues << fields.at(4).split(':').value(0).toLongLong(nullptr, 16);
    }
    return queues;
}
