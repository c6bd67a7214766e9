#pragma once

#include "testbed/ControlClient.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>

// A real copy without a window, run as its own process in a network
// namespace, with a profile folder of its own (shared and downloads folders
// and the settings file) and its control interface: a copy as a user runs
// it on a machine of their own. Killed with the object.
class CopyProcess : public QObject {
public:
    // The control interface's port, inside the copy's namespace.
    static constexpr quint16 ControlPort = 7080;

    CopyProcess(const QString &profile, const QString &nickname);
    ~CopyProcess() override;

    QString sharedFolder() const { return m_profile + QStringLiteral("/shared/"); }
    QString downloadsFolder() const { return m_profile + QStringLiteral("/downloads/"); }
    QString identifier() const;

    // Starts it in namespace `ns` on `address` with the program's own ports
    // and timings, finding the others through `directory`.
    bool start(const QString &ns, const QString &address, const QString &directory, int portOffset = 0);
    // Ends it as Exit does (SIGTERM), and waits until it is gone.
    bool stop();
    // What it printed: its log.
    QString output() const { return m_output; }
    // Ends it as a crash or a power cut would (SIGKILL), and waits until it is
    // gone.
    bool kill();
    QProcess &process() { return m_process; }

    // A request to its control interface, made from inside its namespace;
    // the event loop runs there meanwhile, so nothing in this thread may
    // make sockets on its events.
    Answer api(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    // Its start state as the control interface shows it ("running" once it is
    // up).
    QString state();

private:
    QString m_profile;
    QString m_nickname;
    QString m_ns;
    QProcess m_process;
    QString m_output;
};
