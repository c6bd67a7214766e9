#include "transfer/core/DownloadExchange.h"

namespace DownloadExchange {

QByteArray request(const QByteArray &machineId, const QByteArray &remotePath, qint64 offset)
{
    return '<' + machineId + "><DWL><F>" + remotePath + "</F><Z>" + QByteArray::number(offset) + "</Z>";
}

QByteArray deliveryRequest(const QByteArray &remotePath, qint64 offset)
{
    return "<F>" + remotePath + "</F><Z>" + QByteArray::number(offset) + "</Z>";
}

qint32 decodeCount(const QByteArray &fourBytes)
{
    quint32 value = 0;
    for (int i = CountLength - 1; i >= 0; --i)
        value = (value << 8) | quint8(fourBytes.at(i));
    return qint32(value);
}

} // namespace DownloadExchange
