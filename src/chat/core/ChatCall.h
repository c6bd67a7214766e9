#pragma once

#include "app/core/EventLog.h"
#include "net/core/InflowBudget.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CopyContext;
class PeerSocket;
class QTimer;

// One chat call: connects to a user's port 719, greets the host there and
// exchanges lines with it, writing everything into its own transcript.
class ChatCall : public QObject
{
    Q_OBJECT
public:
    // After this many one-second ticks without a connection the call has failed.
    static constexpr int MaxTicks = 10;

    // `calledBack`: the other side asked for this call over the NetWork link.
    ChatCall(const CopyContext &copy, QString nickname, QString address, bool calledBack, QObject *parent = nullptr);

    QString nickname() const { return m_nickname; }
    EventLog &transcript() { return m_transcript; }
    // The status bar's connection state.
    QString state() const { return m_state; }
    bool isUp() const;
    // The one-second ticks run until the connection is up or has failed.
    bool isTicking() const;

    // Showing the window: the first lines, the connection, the ticks.
    void FormShow();
    // Sends what the user typed (when connected) and writes the echo.
    // An empty text does nothing.
    void ch_sendClick(const QString &text);
    // Closing the window: the transcript goes to Chat.txt when `save_chat` is on.
    void FormClose();

Q_SIGNALS:
    void stateChanged(const QString &text);
    void lineReceived();

private:
    void txxTimer();
    void cc_chatConnect();
    void cc_chatRead();
    void cc_chatDisconnect();
    void setState(const QString &text);
    void logy(const QString &text, LogColour colour) { m_transcript.log_line(text, colour, false); }
    QString stamp() const;

    const CopyContext &m_copy;
    QString m_nickname;
    QString m_address;
    bool m_calledBack;
    EventLog m_transcript;
    QString m_state = QStringLiteral("-----------------");
    QPointer<PeerSocket> m_cc_chat;
    QTimer *m_txx;
    int m_ticks = 0;
    InflowBudget m_budget;
};
