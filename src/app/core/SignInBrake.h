#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>

// Slows down guessing at the web page's sign-in. Each source address may
// fail FreeFailures times; after that, each further failure makes it wait
// before its next attempt, twice as long each time (from FirstDelay up to
// LongestDelay). An attempt made while it must wait is refused unread. At
// most MaxAddresses are remembered: the one that failed longest ago goes
// first. An IPv6 address counts by its /64, which one machine holds whole.
class SignInBrake
{
public:
    static constexpr int FreeFailures = 3;
    static constexpr std::chrono::milliseconds FirstDelay{1000};
    static constexpr std::chrono::milliseconds LongestDelay{std::chrono::minutes(5)};
    static constexpr int MaxAddresses = 1024;

    explicit SignInBrake(std::chrono::milliseconds firstDelay = FirstDelay);

    // How long `address` must still wait before an attempt; zero: it may try.
    std::chrono::milliseconds waitFor(const QHostAddress &address) const;
    void failed(const QHostAddress &address);
    void succeeded(const QHostAddress &address);
    int remembered() const { return int(m_addresses.size()); }

private:
    struct Record {
        int failures = 0;
        QDeadlineTimer until;
        qint64 lastFailure = 0; // an order, not a time
    };
    static QString keyOf(const QHostAddress &address);

    std::chrono::milliseconds m_firstDelay;
    QHash<QString, Record> m_addresses;
    qint64 m_failures = 0;
};
