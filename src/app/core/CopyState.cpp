/*
 * Each value is stored before its signal goes out, so a slot that reads the object back sees the
 * new state; the flags and the address signal only on a real change, while start state, status
 * line and icon signal on every call.
 */
#include "app/core/CopyState.h"

#include <utility>

void CopyState::setOwnAddress(const QString &address, const QString &list)
{
    // Compared before the member is overwritten; a new list beside an unchanged address is stored
    // without a signal.
    const bool changed = address != m_ownAddress;
    m_ownAddress = address;
    m_ownAddressList = list;
    if (changed)
        Q_EMIT ownAddressChanged(address);
}

void CopyState::setPublic(bool isPublic)
{
    if (std::exchange(m_isPublic, isPublic) != isPublic)
        Q_EMIT publicChanged(isPublic);
}

void CopyState::setStarted(bool started)
{
    if (std::exchange(m_started, started) != started)
        Q_EMIT startedChanged(started);
}

void CopyState::setAway(bool away)
{
    if (std::exchange(m_away, away) != away)
        Q_EMIT awayChanged(away);
}

void CopyState::setStartState(StartState state)
{
    // Told every time: a Start repeated after a failure starts again.
    m_startState = state;
    Q_EMIT startStateChanged(state);
}

void CopyState::setStatusLine(const QString &text)
{
    m_statusLine = text;
    Q_EMIT statusLineChanged(text);
}

void CopyState::setStatusIcon(int image)
{
    m_statusIcon = image;
    Q_EMIT statusIconChanged(image);
}
