#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeView>

class ImageList;
class ReportModel;

// A list in report style (rows, columns, whole-row selection, sorting by a
// header click with the lists' shared rule), showing a core ReportModel.
class ReportView : public QTreeView
{
    Q_OBJECT
public:
    // `widths`: one per column. A negative one, -N, marks the column that
    // fills what the others leave, at least N pixels (a scroll bar shows the
    // rest). A column of byte counts is made wide enough for any size.
    ReportView(ReportModel &model, const ImageList &images, const QList<int> &widths, QWidget *parent = nullptr);
    ReportModel &reportModel() const { return m_model; }

    // Widens a column (never narrows it) so that each of `texts`, and its
    // caption, shows without being cut; again when the font changes.
    void fitColumn(int column, const QStringList &texts);
    // The width that shows every column whole, the filling one at its least.
    int wholeWidth() const;

protected:
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void applyWidths();
    void fillWidth();

    ReportModel &m_model;
    QList<int> m_widths;
    QHash<int, QStringList> m_fitted;
    int m_fillColumn = -1;
    bool m_filling = false;
};
