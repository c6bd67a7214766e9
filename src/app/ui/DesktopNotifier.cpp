#include "app/ui/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QApplication>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>

namespace {

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QDBusMessage call(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(DesktopNotifier::Service),
                                          QLatin1String(DesktopNotifier::Path),
                                          QLatin1String(DesktopNotifier::Service), QLatin1String(method));
}

// An answer that does not come in this time is not waited for.
constexpr int CallTimeoutMs = 5000;

} // namespace

DesktopNotifier::DesktopNotifier(std::function<bool()> enabled, QObject *parent, int holdMs)
    : QObject(parent)
    , m_enabled(std::move(enabled))
    , m_holdMs(holdMs)
{
    // Back in the program, the user sees for himself: what was told goes.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (focus)
            withdrawAll();
    });
}

bool DesktopNotifier::programActive()
{
    // A window of the program has the focus: the user sees what comes.
    return QApplication::activeWindow() != nullptr;
}

void DesktopNotifier::notify(const QString &group, const QString &summary, const QString &body)
{
    if (programActive() || !m_enabled())
        return;
    if (!bus().isConnected())
        return; // no session bus: nobody to tell
    if (!m_listening) {
        m_listening = true;
        bus().connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Service),
                      QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
        bus().connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Service),
                      QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
        // Peers write the bodies: where the service reads markup in them,
        // they are escaped, so that they show as they were typed.
        auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call("GetCapabilities"), CallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<QStringList> reply = *watcher;
            if (!reply.isError())
                m_markup = reply.value().contains(QStringLiteral("body-markup"));
        });
    }
    Group &g = m_groups[group];
    if (!g.hold) {
        g.hold = new QTimer(this);
        g.hold->setSingleShot(true);
        g.hold->setInterval(m_holdMs);
        connect(g.hold, &QTimer::timeout, this, [this, group] { holdEnded(group); });
    }
    ++g.unsent;
    g.summary = summary;
    g.body = body;
    // Within the hold the event only counts; the hold's end sends the count.
    if (!g.hold->isActive())
        send(group, g);
}

void DesktopNotifier::send(const QString &key, Group &group)
{
    QString body = group.body;
    if (group.unsent > 1)
        body = tr("%n new", nullptr, group.unsent) + QStringLiteral(" \u2014 ") + body;
    if (m_markup)
        body = body.toHtmlEscaped();
    group.unsent = 0;
    group.hold->start();
    QDBusMessage message = call("Notify");
    message << QStringLiteral("Orvane") << group.id << QStringLiteral("orvane") << group.summary << body
            << QStringList{QStringLiteral("default"), tr("Show Orvane")}
            << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.orvane.Orvane")}}
            << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(message, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // No service, or it failed: nothing is said about it.
        if (reply.isError())
            return;
        if (auto it = m_groups.find(key); it != m_groups.end())
            it->id = reply.value();
    });
}

void DesktopNotifier::holdEnded(const QString &key)
{
    auto it = m_groups.find(key);
    if (it == m_groups.end() || it->unsent == 0)
        return;
    if (programActive() || !m_enabled()) {
        it->unsent = 0;
        return;
    }
    send(key, *it);
}

void DesktopNotifier::notificationClosed(uint id, uint)
{
    for (Group &g : m_groups)
        if (g.id == id)
            g.id = 0;
}

void DesktopNotifier::actionInvoked(uint id, const QString &)
{
    for (const Group &g : std::as_const(m_groups))
        if (g.id == id && id != 0) {
            Q_EMIT activated();
            return;
        }
}

void DesktopNotifier::withdrawAll()
{
    for (Group &g : m_groups) {
        g.unsent = 0;
        if (g.hold)
            g.hold->stop();
        if (g.id != 0 && bus().isConnected()) {
            QDBusMessage message = call("CloseNotification");
            message << g.id;
            bus().asyncCall(message, CallTimeoutMs);
        }
        g.id = 0;
    }
}
