#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// What peers may send to one service, counted by address over a period: a
// peer that sends more is dropped, and a new connection from the same
// address within that period gains it nothing.
class InflowBudget
{
public:
    InflowBudget(qsizetype bytesPerPeriod, qint64 periodMs);

    // Counts `bytes` from `address`; false once the address has sent more
    // than its budget in the current period.
    bool take(const QString &address, qsizetype bytes);

private:
    struct Account {
        qint64 since = 0;
        qsizetype bytes = 0;
    };
    void forgetEnded(qint64 now);

    qsizetype m_bytesPerPeriod;
    qint64 m_periodMs;
    QElapsedTimer m_clock;
    QHash<QString, Account> m_accounts;
};
