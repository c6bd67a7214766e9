/*
 * Builds a transfer page whose list starts with an empty model: eight columns, and below them a
 * status bar with the auto-clean box. The kind of page decides only the object names and whether
 * the upload count is shown. The widgets and the model are children of the page and are deleted
 * with it.
 */
#include "transfer/ui/TransferTab.h"

#include "app/core/ReportModel.h"
#include "app/ui/ReportView.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

TransferTab::TransferTab(Kind kind, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_autoClean(new QCheckBox(QStringLiteral("Auto-Clean Completed"), this))
{
    const bool down = kind == Kind::Downloads;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *model = new ReportModel({{QStringLiteral("File name")},
                                   {QStringLiteral("Size  "), Qt::AlignRight},
                                   {QStringLiteral("Speed")},
                                   {QStringLiteral("Progress")},
                                   {QStringLiteral(" %")},
                                   {QStringLiteral("Priority")},
                                   {QStringLiteral("User")},
                                   {QStringLiteral("Status")}},
                                  this);
    // The eight widths match the eight headings above by position, so a column added to one needs
    // its entry in the other.
    auto *list = new ReportView(*model, images, {-1, 66, 66, 120, 38, 58, 72, 78}, this);
    list->setObjectName(down ? QStringLiteral("lv_dd") : QStringLiteral("lv_upload"));
    layout->addWidget(list, 1);
    auto *status = new QStatusBar(this);
    status->setObjectName(down ? QStringLiteral("stdwd") : QStringLiteral("st_up"));
    status->setSizeGripEnabled(false);
    m_autoClean->setObjectName(down ? QStringLiteral("acc1") : QStringLiteral("acc2"));
    if (!down) {
        auto *count = new QLabel(QStringLiteral("0 uploads"), status);
        count->setMinimumWidth(90);
        status->addWidget(count);
    }
    // Added after the count, so the box stands to its right on the uploads page and comes first on
    // the downloads page.
    status->addWidget(m_autoClean);
    layout->addWidget(status);
}
