#include "testbed/Namespaces.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

bool installed(const QString &tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty()
        || !QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty();
}

bool run(const QStringList &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(command.first(), command.mid(1));
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

Namespaces::Namespaces(const QString &tag, const QStringList &tools)
    : m_tag(tag)
{
    if (::geteuid() != 0) {
        m_skip = QStringLiteral("needs root for network namespaces");
        return;
    }
    for (const QString &tool : tools)
        if (!installed(tool)) {
            m_skip = QStringLiteral("%1 is not installed").arg(tool);
            return;
        }
}

Namespaces::~Namespaces()
{
    for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), *it});
}

QString Namespaces::name(const QString &role) const
{
    return QStringLiteral("orv-%1-%2-%3").arg(m_tag, role).arg(::getpid());
}

bool Namespaces::step(const QStringList &command)
{
    if (!m_skip.isEmpty() || !m_failed.isEmpty())
        return false;
    if (run(command))
        return true;
    // A kernel or container that refuses namespaces altogether cannot run
    // the test; any later step failing is a fault.
    (m_made.isEmpty() ? m_skip : m_failed) = command.join(QLatin1Char(' '));
    if (m_made.isEmpty())
        m_skip.prepend(QStringLiteral("network namespaces are refused here: "));
    return false;
}

void Namespaces::add(const QString &role)
{
    const QString ns = name(role);
    if (!step({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), ns}))
        return;
    m_made << ns;
    step({QStringLiteral("ip"), QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
        QStringLiteral("lo"), QStringLiteral("up")});
}

void Namespaces::join(const QString &a, const QString &aAddress, const QString &b, const QString &bAddress)
{
    const QString ip = QStringLiteral("ip");
    const QString aSide = QStringLiteral("to-") + b, bSide = QStringLiteral("to-") + a;
    // Made inside the namespaces, never on the machine's own: names repeat
    // safely.
    step({ip, "-n", name(a), "link", "add", aSide, "type", "veth", "peer", "name", bSide, "netns", name(b)});
    step({ip, "-n", name(a), "addr", "add", aAddress + QStringLiteral("/24"), "dev", aSide});
    step({ip, "-n", name(b), "addr", "add", bAddress + QStringLiteral("/24"), "dev", bSide});
    step({ip, "-n", name(a), "link", "set", aSide, "up"});
    step({ip, "-n", name(b), "link", "set", bSide, "up"});
}

bool Namespaces::exec(const QString &role, const QStringList &command)
{
    return step(
        QStringList {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), name(role)} + command);
}

void HomeLine::build(Namespaces &net) const
{
    net.add(Outside);
    net.add(Router);
    net.add(Inside);
    net.join(Outside, outsideHost(), Router, routerOutside());
    net.join(Inside, insideHost(), Router, insideNet + QStringLiteral(".1"));
    net.exec(Inside, {"ip", "route", "add", "default", "via", insideNet + QStringLiteral(".1")});
    net.exec(Router, {"sysctl", "-qw", "net.ipv4.ip_forward=1"});
    const QString uplink = QStringLiteral("to-") + Outside;
    if (translates)
        net.exec(Router, {iptables, "-t", "nat", "-A", "POSTROUTING", "-o", uplink, "-j", "MASQUERADE"});
    else
        net.exec(Outside, {"ip", "route", "add", insideNet + QStringLiteral(".0/24"), "via", routerOutside()});
    if (!uplinkRate.isEmpty())
        net.exec(Router,
            {"tc", "qdisc", "add", "dev", uplink, "root", "tbf", "rate", uplinkRate, "burst", "256kb", "latency",
                "50ms"});
}

bool HomeLine::cut(Namespaces &net) const
{
    return net.exec(Router, {iptables, "-I", "FORWARD", "1", "-j", "DROP"});
}

bool HomeLine::restore(Namespaces &net) const
{
    return net.exec(Router, {iptables, "-D", "FORWARD", "-j", "DROP"});
}

NamespaceScope::NamespaceScope(const QString &name)
{
    // Namespaces are a thread's own: this thread's, not the process's.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target
        = ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
    m_entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

NamespaceScope::~NamespaceScope()
{
    if (m_entered)
        ::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}
