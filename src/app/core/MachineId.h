#pragma once

#include <QString>

// The identity of this copy on the wire: "3F" and 8 upper-case hex digits,
// stable across runs on one machine and one profile.
namespace MachineId {

// Shared by every copy: the serial is moved by the offset, down when above
// the threshold and up otherwise, so that the result never leaves 32 bits.
constexpr quint32 Threshold = 0x9E3779B9u;
constexpr quint32 Offset = 0x1B873593u;

QString fromSerial(quint32 serial);
// The serial stands in for the volume serial of the system drive: a stable
// hash of the machine's id and the profile folder.
quint32 serialFor(const QByteArray &machineUniqueId, const QString &profileDir);
QString make_machine_id(const QString &profileDir);
// Whether `text` has the shape every machine identifier has.
bool isMachineId(QStringView text);

} // namespace MachineId
