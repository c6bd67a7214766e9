#include "share/core/AnswerBudget.h"

#include <algorithm>

AnswerBudget::AnswerBudget(qsizetype total, int shares, qsizetype smallAnswer)
    : m_total(total)
    , m_shares(std::max(1, shares))
    , m_small(smallAnswer)
{
}

bool AnswerBudget::admits(const QString &address, qsizetype expected) const
{
    const Account account = m_accounts.value(address);
    if (account.making != 0 || account.held >= share())
        return false;
    if (isLarge(expected))
        return fitsLarge(expected);
    return m_held < (account.held == 0 ? m_total : roomForLarge());
}

bool AnswerBudget::keeps(qsizetype bytes) const
{
    return !isLarge(bytes) || fitsLarge(bytes);
}

void AnswerBudget::startMaking(const QString &address)
{
    ++m_accounts[address].making;
}

void AnswerBudget::stopMaking(const QString &address)
{
    auto it = m_accounts.find(address);
    if (it == m_accounts.end() || it->making == 0)
        return;
    --it->making;
    forgetIfIdle(address);
}

void AnswerBudget::hold(const QString &address, qsizetype bytes)
{
    m_accounts[address].held += bytes;
    m_held += bytes;
}

void AnswerBudget::release(const QString &address, qsizetype bytes)
{
    auto it = m_accounts.find(address);
    if (it == m_accounts.end())
        return;
    bytes = std::min(bytes, it->held);
    it->held -= bytes;
    m_held -= bytes;
    forgetIfIdle(address);
}

qsizetype AnswerBudget::heldBy(const QString &address) const
{
    return m_accounts.value(address).held;
}

void AnswerBudget::forgetIfIdle(const QString &address)
{
    auto it = m_accounts.find(address);
    if (it != m_accounts.end() && it->held == 0 && it->making == 0)
        m_accounts.erase(it);
}
