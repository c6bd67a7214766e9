#include "share/ui/SearchTab.h"

#include "app/core/ReportModel.h"
#include "app/ui/ReportView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

SearchTab::SearchTab(const ImageList &images, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *bar = new QHBoxLayout;
    auto *keyword = new QComboBox(this);
    keyword->setObjectName(QStringLiteral("cm"));
    keyword->setEditable(true);
    keyword->setMinimumWidth(200);
    auto *search = new QPushButton(QStringLiteral("Search"), this);
    auto *stop = new QPushButton(QStringLiteral("Stop"), this);
    auto *download = new QPushButton(QStringLiteral("Download"), this);
    stop->setEnabled(false);
    download->setEnabled(false);
    bar->addWidget(keyword, 1);
    bar->addWidget(search);
    bar->addWidget(stop);
    bar->addWidget(download);
    layout->addLayout(bar);
    auto *model = new ReportModel({{QStringLiteral("File Name")},
                                   {QStringLiteral("Size"), Qt::AlignRight},
                                   {QStringLiteral(" User")}},
                                  this);
    auto *list = new ReportView(*model, images, {-1, 90, 100}, this);
    list->setObjectName(QStringLiteral("lv_search"));
    layout->addWidget(list, 1);
    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    for (int width : {110, 100, 50}) {
        auto *panel = new QLabel(status);
        panel->setFixedWidth(width);
        status->addWidget(panel);
    }
    layout->addWidget(status);
}
