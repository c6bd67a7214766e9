#include "net/core/InflowBudget.h"

namespace {
// Accounts are looked through for ended periods only once there are many.
constexpr qsizetype TidyAbove = 256;
} // namespace

InflowBudget::InflowBudget(qsizetype bytesPerPeriod, qint64 periodMs)
    : m_bytesPerPeriod(bytesPerPeriod)
    , m_periodMs(periodMs)
{
    m_clock.start();
}

bool InflowBudget::take(const QString &address, qsizetype bytes)
{
    const qint64 now = m_clock.elapsed();
    if (m_accounts.size() > TidyAbove)
        forgetEnded(now);
    Account &account = m_accounts[address];
    if (account.bytes == 0 || now - account.since >= m_periodMs)
        account = Account{now, 0};
    account.bytes += bytes;
    return account.bytes <= m_bytesPerPeriod;
}

void InflowBudget::forgetEnded(qint64 now)
{
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        if (now - it->since >= m_periodMs)
            it = m_accounts.erase(it);
        else
            ++it;
    }
}
