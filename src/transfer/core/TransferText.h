#pragma once

#include <QString>
#include <QThread>

// Texts and numbers that every transfer list shows the same way.
namespace TransferText {

// part × 100 / whole, truncated; 0 for a whole of 0.
int PercentOf(qint64 part, qint64 whole);
// "%n Kb/s": bytes in the last second / 1024, thousands separators and two
// decimals in the user's locale.
QString speedCell(qint64 bytesInLastSecond);
// 2 "Highest", 1 "High", 0 "Normal", -1 "Low", -2 "Lowest".
QString priorityText(int priority);
// The worker thread's scheduling priority for a priority value.
QThread::Priority threadPriority(int priority);

} // namespace TransferText
