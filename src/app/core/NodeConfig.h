#pragma once

#include "app/core/Timings.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// How one running copy is set up: by the command line for the program, by the
// test bed for copies in a test.
struct NodeConfig
{
    QString profileDir;         // folder of orvane.ini, Log.txt and Chat.txt
    QHostAddress address;       // own address when given; null: choose one
    int portOffset = 0;
    QStringList directories{QStringLiteral("http://127.0.0.1:7150/")};
    QString connectivityUrl;    // empty: the first directory address
    Timings timings;

    QString iniPath() const { return profileDir + QStringLiteral("/orvane.ini"); }
    QString logPath() const { return profileDir + QStringLiteral("/Log.txt"); }
    QString chatPath() const { return profileDir + QStringLiteral("/Chat.txt"); }
    QString digestsPath() const { return profileDir + QStringLiteral("/digests"); }
};
