#pragma once

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

// What one service is made with when a test builds it alone: the copy's
// foundations, in a temporary profile with its own downloads folder, and
// timings scaled down as the test bed's. No other service, no listener.
struct LoneService {
    explicit LoneService(double timeScale = 0.03, const QString &address = QStringLiteral("127.0.1.2"),
                         int portOffset = 0)
    {
        config.profileDir = dir.path();
        config.address = QHostAddress(address);
        config.portOffset = portOffset;
        config.timings = Timings::scaled(timeScale);
        settings.nick_name = QStringLiteral("alice");
        settings.machine_id = QStringLiteral("3F0000A11C");
        settings.downloads_folder = dir.filePath(QStringLiteral("downloads")) + QLatin1Char('/');
        QDir().mkpath(settings.downloads_folder);
        state.setOwnAddress(address, QLatin1Char('/') + address);
    }

    QTemporaryDir dir;
    NodeConfig config;
    Settings settings;
    EventLog log;
    UsersTree users{settings};
    CopyState state;
    SecureChannel secure{config, settings, log, users};
    QStringList faults;
    CopyContext context{{config, settings, log, users, state, secure, {}, {},
                         [this](const QString &text) { faults << text; }}};
};
