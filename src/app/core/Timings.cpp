/*
 * Derives a set of intervals from the defaults by multiplying them with one factor.
 */
#include "app/core/Timings.h"

#include <algorithm>
#include <cmath>

Timings Timings::scaled(double factor)
{
    // Rounds to the nearest millisecond but never below 1: at factor 0.001, 400 ms gives 0.4,
    // rounds to 0 and becomes 1.
    auto s = [factor](int ms) { return std::max(1, int(std::lround(ms * factor))); };
    // Starts from the defaults, so a field not listed below keeps its full length.
    Timings t;
    t.tick = s(t.tick);
    t.searchLifetime = s(t.searchLifetime);
    t.refreshPublic = s(t.refreshPublic);
    t.refreshPrivate = s(t.refreshPrivate);
    t.directoryRefresh = s(t.directoryRefresh);
    t.checkInPause = s(t.checkInPause);
    t.newUserFlash = s(t.newUserFlash);
    t.retryQueue = s(t.retryQueue);
    t.transferWaitShort = s(t.transferWaitShort);
    t.transferWait = s(t.transferWait);
    t.uploadRequest = s(t.uploadRequest);
    t.boardWindow = s(t.boardWindow);
    t.startRetry = s(t.startRetry);
    t.boardFlash = s(t.boardFlash);
    t.passwordWait = s(t.passwordWait);
    t.digestSave = s(t.digestSave);
    t.routerWait = s(t.routerWait);
    t.routerRenew = s(t.routerRenew);
    t.directoryComeback = s(t.directoryComeback);
    return t;
}
