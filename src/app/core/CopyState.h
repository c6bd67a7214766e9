#pragma once

#include <QObject>
#include <QString>

// What a copy makes of itself at Start and while it runs: its own address,
// whether it is public, whether Start succeeded, the Away box, and what the
// main window's status line and icon say. Services read it; each value has
// one writer and a signal when it changes.
class CopyState : public QObject
{
    Q_OBJECT
public:
    enum class StartState { Idle, Starting, Running, Failed };

    using QObject::QObject;

    // The address the copy is known by, and the list shown beside it.
    QString OwnAddress() const { return m_ownAddress; }
    QString OwnAddressList() const { return m_ownAddressList; }
    void setOwnAddress(const QString &address, const QString &list);
    // Public: peers reach this copy's ports directly.
    bool IsPublic() const { return m_isPublic; }
    void setPublic(bool isPublic);
    // Start has found the directory and greeted the copies it lists.
    bool Started() const { return m_started; }
    void setStarted(bool started);
    // The "Away" box: the chat host tells callers.
    bool Away() const { return m_away; }
    void setAway(bool away);

    StartState startState() const { return m_startState; }
    void setStartState(StartState state);
    QString statusLine() const { return m_statusLine; }
    void setStatusLine(const QString &text);
    int statusIcon() const { return m_statusIcon; }
    void setStatusIcon(int image);

Q_SIGNALS:
    void ownAddressChanged(const QString &address);
    void publicChanged(bool isPublic);
    void startedChanged(bool started);
    void awayChanged(bool away);
    void startStateChanged(CopyState::StartState state);
    void statusLineChanged(const QString &text);
    void statusIconChanged(int image);

private:
    QString m_ownAddress;
    QString m_ownAddressList;
    bool m_isPublic = false;
    bool m_started = false;
    bool m_away = false;
    StartState m_startState = StartState::Idle;
    QString m_statusLine;
    int m_statusIcon = 5;
};
