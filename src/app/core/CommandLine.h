#pragma once

#include "app/core/NodeConfig.h"

#include <QHostAddress>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The program's options. A bad option or value is an error with a message;
// nothing is created or written before the options are known good.
struct CommandLine
{
    enum class Outcome { Run, Help, Version, Error };

    Outcome outcome = Outcome::Run;
    QString message;        // the help, version or error text
    bool profileGiven = false;
    bool start = false;
    bool headless = false;  // no window: the log on stdout, Start at once
    // The port of the local control interface on 127.0.0.1; 0: none.
    quint16 controlPort = 0;
    // The web page and the control interface over HTTPS on this address and
    // port as well (--control-listen); none: loopback only.
    std::optional<QPair<QHostAddress, quint16>> controlListen;
    // Set the web page's password from standard input, then end.
    bool webPassword = false;
    NodeConfig config;

    // Without --profile the profile folder is `defaultProfile` (left empty
    // when that is empty, to be chosen once the application exists).
    static QStringList arguments(int argc, char **argv);
    static CommandLine parse(const QStringList &arguments, const QString &defaultProfile = {});
    // The executable's folder when writable, else the per-user data folder.
    static QString defaultProfileDir();
};
