#include "transfer/ui/TransferTab.h"

#include "app/ui/ReportView.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

TransferTab::TransferTab(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_autoClean(new QCheckBox(QStringLiteral("Auto-Clean Completed"), this))
{
    const bool down = kind == Kind::Downloads;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *list = new ReportView({{QStringLiteral("File name"), -1},
                                 {QStringLiteral("Size  "), 66, Qt::AlignRight},
                                 {QStringLiteral("Speed"), 66},
                                 {QStringLiteral("Progress"), 120},
                                 {QStringLiteral(" %"), 38},
                                 {QStringLiteral("Priority"), 58},
                                 {QStringLiteral("User"), 72},
                                 {QStringLiteral("Status"), 78}},
                                this);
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
    status->addWidget(m_autoClean);
    layout->addWidget(status);
}
