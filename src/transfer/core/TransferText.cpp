/*
 * Turns a transfer row's raw counts and priority values into cell text and a thread priority,
 * using functions that keep no state.
 */
#include "transfer/core/TransferText.h"

#include <QLocale>

namespace TransferText {

int PercentOf(qint64 part, qint64 whole)
{
    if (whole == 0)
        return 0;
    // Multiplying as double keeps part * 100 from overflowing qint64; 2 of 3 gives 66, and the
    // result is not clamped to 0-100.
    return int(double(part) * 100.0 / double(whole));
}

QString speedCell(qint64 bytesInLastSecond)
{
    return QLocale().toString(double(bytesInLastSecond) / 1024.0, 'f', 2) + QStringLiteral(" Kb/s");
}

QString priorityText(int priority)
{
    switch (priority) {
    case 2: return QStringLiteral("Highest");
    case 1: return QStringLiteral("High");
    case -1: return QStringLiteral("Low");
    case -2: return QStringLiteral("Lowest");
    default: return QStringLiteral("Normal");
    }
}

QThread::Priority threadPriority(int priority)
{
    switch (priority) {
    case 2: return QThread::HighestPriority;
    case 1: return QThread::HighPriority;
    case -1: return QThread::LowPriority;
    case -2: return QThread::LowestPriority;
    // Zero and values outside -2 to 2 land here, as in priorityText.
    default: return QThread::NormalPriority;
    }
}

} // namespace TransferText
