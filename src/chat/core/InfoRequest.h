#pragma once

#include "chat/core/InfoCard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class CopyContext;
class PeerSocket;
class QTimer;

// One user-info window's exchange: asks a user's control port for the info
// card, follows it in ticks and reports the status line and the card.
class InfoRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 800;
    // Ten ticks: eight seconds for the whole exchange.
    static constexpr int MaxTicks = 10;
    // A card is a few hundred bytes; a peer that sends more is not waited for.
    static constexpr qsizetype MaxCard = 64 * 1024;

    InfoRequest(const CopyContext &copy, QString nickname, QString address, QObject *parent = nullptr);

    // Opens the connection, unless the card came already (over the NetWork link).
    void start();
    // The card came by another way: showing the window opens nothing.
    void markAnswered() { m_answered = true; }

    QString status() const { return m_status; }
    void setTickInterval(int ms) { m_tickMs = ms; }

Q_SIGNALS:
    void statusChanged(const QString &text);
    // The card, read from `firstField` (see InfoCard).
    void cardReceived(const InfoCard::Fields &fields);
    // The exchange is over (card, time-out or failure); the connection is gone.
    void ended();

private:
    void setStatus(const QString &text);
    void cc_infoRead();
    void t_nkTimer();
    void finishReading();

    const CopyContext &m_copy;
    QString m_nickname;
    QString m_address;
    QPointer<PeerSocket> m_cc_info;
    QTimer *m_t_nk;
    QByteArray m_received;
    QString m_status = QStringLiteral("---");
    int m_tickMs = TickMs;
    int m_ticks = 0;
    bool m_replied = false;
    bool m_answered = false;
    bool m_filled = false;
};
