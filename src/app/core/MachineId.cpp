#include "app/core/MachineId.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSysInfo>
#include <QtEndian>

namespace MachineId {

QString fromSerial(quint32 serial)
{
    const quint32 adjusted = serial > Threshold ? serial - Offset : serial + Offset;
    return QStringLiteral("3F") + QStringLiteral("%1").arg(adjusted, 8, 16, QLatin1Char('0')).toUpper();
}

quint32 serialFor(const QByteArray &machineUniqueId, const QString &profileDir)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(machineUniqueId);
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QDir(profileDir).absolutePath().toUtf8());
    return qFromBigEndian<quint32>(hash.result().constData());
}

QString make_machine_id(const QString &profileDir)
{
    return fromSerial(serialFor(QSysInfo::machineUniqueId(), profileDir));
}

bool isMachineId(QStringView text)
{
    if (text.size() != 10 || !text.startsWith(QLatin1String("3F")))
        return false;
    for (const QChar c : text.mid(2))
        if (!(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'F'))
            return false;
    return true;
}

} // namespace MachineId
