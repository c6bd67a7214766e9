#pragma once

#include <QList>
#include <QString>
#include <QTreeView>

// A list in report style (rows, columns, grid-like lines, whole-row
// selection, sorting by header) as every list of the main window is.
class ReportView : public QTreeView
{
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    ReportView(const QList<Column> &columns, QWidget *parent = nullptr);
};
