#pragma once

#include <QHash>
#include <QString>

// The memory that answers waiting to be sent may hold, shared between peers
// by address. Each address may hold at most an equal share of the total and
// have one answer in the making at a time. The last share is a reserve for
// small answers to addresses that hold nothing: however many addresses
// together fill the rest with large answers they never read, a small answer
// still finds room at once.
class AnswerBudget
{
public:
    // An answer is large above `smallAnswer` bytes.
    AnswerBudget(qsizetype total, int shares, qsizetype smallAnswer);

    void setTotal(qsizetype total) { m_total = total; }
    qsizetype total() const { return m_total; }
    qsizetype share() const { return m_total / m_shares; }
    // Unknown sizes (negative) count as small until the answer is made.
    bool isLarge(qsizetype bytes) const { return bytes > m_small; }

    // True when an answer expected to be `expected` bytes (negative: not
    // known) may be made for `address` now: nothing is being made for it and
    // it holds less than its share; a large answer fits beside all that is
    // held without touching the reserve (or nothing is held); any other
    // answer finds all holding less than the total if `address` holds
    // nothing, else less than the total less the reserve.
    bool admits(const QString &address, qsizetype expected = -1) const;
    // True when an answer made at `bytes` may be held: a large one only as it
    // would be admitted, so that the reserve never holds large answers.
    bool keeps(qsizetype bytes) const;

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
    qsizetype roomForLarge() const { return m_total - share(); }
    bool fitsLarge(qsizetype bytes) const { return m_held == 0 || m_held + bytes <= roomForLarge(); }

    qsizetype m_total;
    int m_shares;
    qsizetype m_small;
    qsizetype m_held = 0;
    QHash<QString, Account> m_accounts;
};
