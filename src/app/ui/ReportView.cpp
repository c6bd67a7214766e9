#include "app/ui/ReportView.h"

#include "app/core/ReportModel.h"
#include "app/ui/ImageItemDelegate.h"

#include <QHeaderView>

ReportView::ReportView(ReportModel &model, const ImageList &images, const QList<int> &widths, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
{
    setModel(&model);
    setItemDelegate(new ImageItemDelegate(images, ReportModel::ImageRole, this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    QHeaderView *head = header();
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    for (int i = 0; i < widths.size(); ++i) {
        if (widths[i] < 0)
            head->setSectionResizeMode(i, QHeaderView::Stretch);
        else
            setColumnWidth(i, widths[i]);
    }
    connect(head, &QHeaderView::sectionClicked, &model, &ReportModel::lvColumnClick);
}
