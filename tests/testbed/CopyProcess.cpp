#include "testbed/CopyProcess.h"

#include "app/core/MachineId.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"

#include <QDir>
#include <QTest>

#include <signal.h>

CopyProcess::CopyProcess(const QString &profile, const QString &nickname)
    : m_profile(profile)
    , m_nickname(nickname)
{
    // Owner-only, as the program makes it: a wider one is narrowed with a line of
    // its own.
    QDir().mkdir(profile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(profile).mkpath(QStringLiteral("shared"));
    QDir(profile).mkpath(QStringLiteral("downloads"));
    writeFile(profile + QStringLiteral("/orvane.ini"),
        "[user_config]\r\nnick_name=" + nickname.toUtf8() + "\r\nshared_folder=" + QFile::encodeName(sharedFolder())
            + "\r\ndownloads_folder=" + QFile::encodeName(downloadsFolder()) + "\r\n");
    // Its log tells what it saw, for a test that fails.
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
        [this] { m_output += QString::fromUtf8(m_process.readAllStandardOutput()); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No display at all, and no platform: nothing may need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    m_process.setProcessEnvironment(env);
}

CopyProcess::~CopyProcess()
{
    kill();
    if (QTest::currentTestFailed())
        qInfo("%s's log:\n%s", qPrintable(m_nickname), qPrintable(m_output));
}

QString CopyProcess::identifier() const
{
    return MachineId::make_machine_id(m_profile);
}

bool CopyProcess::start(const QString &ns, const QString &address, const QString &directory, int portOffset)
{
    m_ns = ns;
    m_output += QStringLiteral("---- started\n");
    m_process.start(QStringLiteral("ip"),
        {"netns", "exec", ns, QStringLiteral(ORVANE_BINARY), "--headless", "--profile", m_profile, "--address", address,
            "--port-offset", QString::number(portOffset), "--directory", directory, "--control", QString::number(ControlPort)});
    return m_process.waitForStarted(10000);
}

bool CopyProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // "ip netns exec" has become the program itself: the signal reaches it.
    ::kill(pid_t(m_process.processId()), SIGKILL);
    return m_process.waitForFinished(10000);
}

bool CopyProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    return m_process.waitForFinished(30000);
}

Answer CopyProcess::api(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    // The request's connection is made in a thread that this one starts, so
    // it is made in the copy's namespace too.
    NamespaceScope inside(m_ns);
    if (!inside.entered())
        return {};
    const QByteArray bearer = "Bearer " + fileBytes(m_profile + QStringLiteral("/control.token")).trimmed();
    return call(ControlPort, method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(), bearer);
}

QString CopyProcess::state()
{
    return api("GET", QStringLiteral("/state")).body.value(QStringLiteral("state")).toString();
}
