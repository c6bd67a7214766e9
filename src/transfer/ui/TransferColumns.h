#pragma once

#include <QList>
#include <QStringList>

class ReportView;

// The columns the download and upload lists share: their widths, and the
// texts each must show uncut however fast or far a transfer goes.
namespace TransferColumns {

// File name (fills the width, at least 100), size, speed, progress, percent, priority,
// user, status.
QList<int> widths();
// Widens the speed, percent, priority and status columns for their widest
// texts; `statusWords` are the list's own.
void fit(ReportView &list, const QStringList &statusWords);

} // namespace TransferColumns
