/*
 * Keeps one in-memory failure record per address key. Callers ask waitFor before an attempt and
 * report its outcome through failed or succeeded. Nothing here blocks: the wait is just a deadline
 * that waitFor reads.
 */
#include "app/core/SignInBrake.h"

#include <algorithm>

SignInBrake::SignInBrake(std::chrono::milliseconds firstDelay)
    : m_firstDelay(firstDelay)
{
}

QString SignInBrake::keyOf(const QHostAddress &address)
{
    // An IPv4-mapped IPv6 address converts too; otherwise all mapped addresses would share one
    // zeroed /64.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    Q_IPV6ADDR v6 = address.toIPv6Address();
    std::fill(v6.c + 8, v6.c + 16, quint8(0));
    return QHostAddress(v6).toString();
}

std::chrono::milliseconds SignInBrake::waitFor(const QHostAddress &address) const
{
    const auto found = m_addresses.constFind(keyOf(address));
    if (found == m_addresses.constEnd() || found->until.hasExpired())
        return std::chrono::milliseconds(0);
    // At least 1, because a deadline running out since the check would give 0, which means "may
    // try".
    return std::chrono::milliseconds(std::max<qint64>(1, found->until.remainingTime()));
}

void SignInBrake::failed(const QHostAddress &address)
{
    const QString key = keyOf(address);
    if (!m_addresses.contains(key) && m_addresses.size() >= MaxAddresses) {
        const auto oldest = std::min_element(m_addresses.begin(), m_addresses.end(),
                                             [](const Record &a, const Record &b) { return a.lastFailure < b.lastFailure; });
        m_addresses.erase(oldest);
    }
    Record &record = m_addresses[key];
    ++record.failures;
    record.lastFailure = ++m_failures;
    const int beyond = record.failures - FreeFailures;
    if (beyond <= 0)
        return;
    // With the default delay the 4th failure waits 1 s, the 5th 2 s, the 12th 256 s; the 13th
    // reaches 512 s and is cut to 300 s.
    std::chrono::milliseconds delay = m_firstDelay;
    for (int i = 1; i < beyond && delay < LongestDelay; ++i)
        delay *= 2;
    record.until = QDeadlineTimer(std::min(delay, LongestDelay));
}

void SignInBrake::succeeded(const QHostAddress &address)
{
    m_addresses.remove(keyOf(address));
}
