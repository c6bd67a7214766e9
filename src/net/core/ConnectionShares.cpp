#include "net/core/ConnectionShares.h"

#include <QMutexLocker>

#include <functional>

namespace {

// One connection's place: it goes back to its port's count with the place.
struct Place {
    std::function<void()> giveBack;
    ~Place() { giveBack(); }
};

} // namespace

std::shared_ptr<ConnectionShares> ConnectionShares::create(int perAddress)
{
    return std::shared_ptr<ConnectionShares>(new ConnectionShares(perAddress));
}

ConnectionShares::ConnectionShares(int perAddress)
    : m_perAddress(perAddress)
{
}

ConnectionHold ConnectionShares::take(const QHostAddress &address)
{
    // An IPv4 peer on a dual-stack listener counts as itself.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QHostAddress key = isV4 ? QHostAddress(v4) : address;
    {
        QMutexLocker lock(&m_mutex);
        int &count = m_held[key];
        if (count >= m_perAddress)
            return nullptr;
        ++count;
    }
    auto place = std::make_shared<Place>();
    place->giveBack = [shares = shared_from_this(), key] { shares->giveBack(key); };
    return place;
}

int ConnectionShares::held(const QHostAddress &address) const
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    QMutexLocker lock(&m_mutex);
    return m_held.value(isV4 ? QHostAddress(v4) : address);
}

void ConnectionShares::giveBack(const QHostAddress &address)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_held.find(address);
    if (it != m_held.end() && --*it <= 0)
        m_held.erase(it);
}
