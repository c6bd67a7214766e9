/*
 * Gives the download and upload lists one set of column widths and widens four of them for their
 * longest texts. Column must keep the order of widths(), because fit() passes its values as column
 * numbers.
 */
#include "transfer/ui/TransferColumns.h"

#include "app/ui/ReportView.h"
#include "transfer/core/TransferText.h"

namespace TransferColumns {

namespace {

enum Column { Name, Size, Speed, Progress, Percent, Priority, User, Status };

// Nearly 1 GB/s, more than a gigabit line carries.
constexpr qint64 FastestShownSpeed = 1000 * 1000 * 1024 - 1;

} // namespace

QList<int> widths()
{
    return {-100, 66, 66, 120, 38, 58, 72, 78};
}

void fit(ReportView &list, const QStringList &statusWords)
{
    list.fitColumn(Speed, {TransferText::speedCell(FastestShownSpeed)});
    // Downloads show "100", uploads "100%".
    list.fitColumn(Percent, {QStringLiteral("100"), QStringLiteral("100%")});
    QStringList priorities;
    // Measures the texts of the five levels, -2 to 2.
    for (int priority = -2; priority <= 2; ++priority)
        priorities << TransferText::priorityText(priority);
    list.fitColumn(Priority, priorities);
    list.fitColumn(Status, statusWords);
}

} // namespace TransferColumns
