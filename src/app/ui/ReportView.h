#pragma once

#include <QList>
#include <QTreeView>

class ImageList;
class ReportModel;

// A list in report style (rows, columns, whole-row selection, sorting by a
// header click with the lists' shared rule), showing a core ReportModel.
class ReportView : public QTreeView
{
    Q_OBJECT
public:
    // `widths`: one per column, -1 for the column that fills the width.
    ReportView(ReportModel &model, const ImageList &images, const QList<int> &widths, QWidget *parent = nullptr);
    ReportModel &reportModel() const { return m_model; }

private:
    ReportModel &m_model;
};
