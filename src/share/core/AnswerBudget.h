#pragma once

#include <QHash>
#include <QString>

// The memory that answers waiting to be sent may hold, shared between peers
// by address. Each address may hold at most an equal share of the total and
// have one answer in the making at a time, and the last share is kept for
// addresses that hold nothing: peers that ask much and read nothing wait,
// while another peer still finds room.
class AnswerBudget
{
public:
    explicit AnswerBudget(qsizetype total, int shares);

    void setTotal(qsizetype total) { m_total = total; }
    qsizetype total() const { return m_total; }
    qsizetype share() const { return m_total / m_shares; }

    // True when a new answer may be made for `address` now: nothing is being
    // made for it, it holds less than its share, and all hold less than the
    // total, or than the total less one share if `address` holds anything.
    bool admits(const QString &address) const;

    void startMaking(const QString &address);
    void stopMaking(const QString &address);
    void hold(const QString &address, qsizetype bytes);
    void release(const QString &address, qsizetype bytes);

    qsizetype held() const { return m_held; }
    qsizetype heldBy(const QString &address) const;

private:
    struct Account {
        qsizetype held = 0;
        int making = 0;
    };
    void forgetIfIdle(const QString &address);

    qsizetype m_total;
    int m_shares;
    qsizetype m_held = 0;
    QHash<QString, Account> m_accounts;
};
