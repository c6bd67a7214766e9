#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A program run to its end: its exit status (-1 when it did not end
// normally within the time) and everything it wrote.
struct Ran {
    int exitCode = -1;
    QByteArray out;
};

inline Ran runProgram(const QString &program, const QStringList &args, const QString &folder = {},
                      int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(folder);
    p.start(program, args);
    Ran ran;
    if (p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit)
        ran.exitCode = p.exitCode();
    ran.out = p.readAll();
    return ran;
}
