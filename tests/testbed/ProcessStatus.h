#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// What Linux tells of a running process, this test's own or a program's
// it started.

// Resident memory in KiB; -1 when the process cannot be read.
inline qint64 residentKiB(qint64 pid = QCoreApplication::applicationPid())
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline int openDescriptors(qint64 pid = QCoreApplication::applicationPid())
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}
