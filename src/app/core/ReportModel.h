#pragma once

#include "transfer/core/TransferRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

// A list in report style: rows with a caption, an image, text cells and a
// TTransferRow record each. Rows are named by a stable id, since a row may go
// while something still refers to it. Shared by the explorer, search,
// download and upload lists, with their one sorting rule.
class ReportModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // IdentifierRole: the machine identifier of the row's owner or user.
    enum Role { ImageRole = Qt::UserRole + 1, RowIdRole, PercentRole, IdentifierRole };

    // What a column's cells hold. A byte count stays exact in its cell and
    // is shown readable ("4.7 GB", the exact count as the tooltip) and
    // sorted by its number.
    enum class Content { Text, ByteCount };
    struct Column {
        QString caption;
        Qt::Alignment alignment = Qt::AlignLeft;
        Content content = Content::Text;
    };
    struct Row {
        quint64 id = 0;
        QString caption;
        int image = 0;
        QStringList cells; // cell i shows in column i + 1
        TTransferRow rec;
    };

    explicit ReportModel(QList<Column> columns, QObject *parent = nullptr);
    ~ReportModel() override;

    Row *addRow(const QString &caption, int image, const QStringList &cells = {});
    void removeRow(Row *row);
    void clear();
    Row *find(quint64 id) const { return m_byId.value(id); }
    Row *rowAt(int index) const;
    int indexOf(const Row *row) const;
    int count() const { return int(m_rows.size()); }
    // The first row whose caption equals `caption`, letter case ignored.
    Row *findByCaption(const QString &caption) const;

    void setCaption(Row *row, const QString &caption);
    void setImage(Row *row, int image);
    void setCell(Row *row, int cell, const QString &text);
    void setCells(Row *row, const QStringList &cells);
    // Tells the views that the row's record changed (its progress bar).
    void touch(Row *row);

    // A click on a column header: the same column flips the direction, another
    // one becomes the sort column. Texts compare case-insensitively in the
    // user's locale; byte counts by their number ("900" before "1200"), cells
    // that hold none before them.
    void lvColumnClick(int column);
    int sortColumn() const { return m_sortColumn; }
    bool ascending() const { return m_ascending; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    Content content(int column) const;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString textAt(const Row &row, int column) const;
    void rowChanged(const Row *row);

    QList<Column> m_columns;
    std::vector<std::unique_ptr<Row>> m_rows;
    QHash<quint64, Row *> m_byId;
    quint64 m_nextId = 1;
    int m_sortColumn = 0;
    bool m_ascending = false;
};
