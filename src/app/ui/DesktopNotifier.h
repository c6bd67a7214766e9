#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Desktop notifications through the freedesktop notification service on
// the session bus. Events come in groups (a sender's messages, one board's
// lines): a group shows one notification, replaced with a count while more
// arrive, and sent at most once per hold time, so that a busy board does
// not flood the desktop. Nothing is shown while one of the program's
// windows is active, nor when the setting is off; without a session bus or
// a notification service nothing happens at all.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    // How long a group's notification stands before it is replaced again.
    static constexpr int HoldMs = 5000;

    // `enabled` is asked at each event (the setting may change meanwhile).
    explicit DesktopNotifier(std::function<bool()> enabled, QObject *parent = nullptr, int holdMs = HoldMs);

    // One event of `group`: `summary` names who or what, `body` tells it.
    void notify(const QString &group, const QString &summary, const QString &body);

Q_SIGNALS:
    // The user clicked one of the notifications.
    void activated();

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString &action);

private:
    struct Group {
        uint id = 0;       // the desktop's number of the notification shown
        int unsent = 0;    // events since it was last sent
        QString summary;
        QString body;
        QTimer *hold = nullptr;
    };
    static bool programActive();
    void send(const QString &key, Group &group);
    void holdEnded(const QString &key);
    void withdrawAll();

    std::function<bool()> m_enabled;
    QHash<QString, Group> m_groups;
    int m_holdMs;
    bool m_listening = false;
    // Until the service says otherwise, it is taken to read markup.
    bool m_markup = true;
};
