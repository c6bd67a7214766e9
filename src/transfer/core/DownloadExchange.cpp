#include "transfer/core/DownloadExchange.h"

#include <QtEndian>

namespace DownloadExchange {

namespace {

QByteArray fileAndOffset(const QByteArray &remotePath, qint64 offset, const QByteArray &prefixDigest)
{
    QByteArray text = "<F>" + remotePath + "</F>";
    if (!prefixDigest.isEmpty())
        text += "<H>" + prefixDigest + "</H>";
    return text + "<Z>" + QByteArray::number(offset) + "</Z>";
}

} // namespace

QByteArray request(const QByteArray &machineId, const QByteArray &remotePath, qint64 offset,
                   const QByteArray &prefixDigest)
{
    return '<' + machineId + "><DWL>" + fileAndOffset(remotePath, offset, prefixDigest);
}

QByteArray deliveryRequest(const QByteArray &remotePath, qint64 offset, const QByteArray &prefixDigest)
{
    return fileAndOffset(remotePath, offset, prefixDigest);
}

QByteArray startBytes(qint64 start)
{
    QByteArray bytes(StartLength, Qt::Uninitialized);
    qToLittleEndian<qint64>(start, bytes.data());
    return bytes;
}

qint64 readStart(QByteArrayView bytes)
{
    return bytes.size() == StartLength ? qFromLittleEndian<qint64>(bytes.data()) : -1;
}

} // namespace DownloadExchange
