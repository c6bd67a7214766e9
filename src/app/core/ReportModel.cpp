/*
 * Keeps the rows of a list and tells attached views about each insertion, removal, change and
 * reordering. Each row is a separate heap object owned by m_rows, with m_byId as an index of plain
 * pointers beside it, so both must change together. Since only the owning pointers move, a Row
 * pointer survives growth and sorting and dies with removeRow(), clear() or the model. Sorting
 * happens only on lvColumnClick(); rows added or edited later stay where they are until the next
 * click.
 */
#include "app/core/ReportModel.h"

#include "app/core/SizeText.h"

#include <QCollator>

#include <algorithm>
#include <QCoreApplication>

ReportModel::ReportModel(QList<Column> columns, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
}

ReportModel::~ReportModel() = default;

ReportModel::Row *ReportModel::addRow(const QString &caption, int image, const QStringList &cells)
{
    auto row = std::make_unique<Row>();
    // Ids start at 1 and are not reused, not even after clear(), so find() with the id of a
    // removed row gives null instead of a newer row.
    row->id = m_nextId++;
    row->caption = caption;
    row->image = image;
    row->cells = cells;
    Row *raw = row.get();
    const int at = int(m_rows.size());
    // Qt needs the begin call before the container changes and the end call after it; otherwise
    // views and persistent indexes fall out of step with the rows.
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    m_byId.insert(raw->id, raw);
    endInsertRows();
    return raw;
}

void ReportModel::removeRow(Row *row)
{
    const int at = indexOf(row);
    if (at < 0)
        return;
    beginRemoveRows({}, at, at);
    // This must precede the erase, which destroys the row and with it the id being read.
    m_byId.remove(row->id);
    m_rows.erase(m_rows.begin() + at);
    endRemoveRows();
}

void ReportModel::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_byId.clear();
    endResetModel();
}

ReportModel::Row *ReportModel::rowAt(int index) const
{
    return index >= 0 && index < int(m_rows.size()) ? m_rows[size_t(index)].get() : nullptr;
}

// Compares addresses without reading through the pointer, so a null row simply gives -1. The
// search is linear, and each setter pays for it once through rowChanged().
int ReportModel::indexOf(const Row *row) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return int(i);
    return -1;
}

ReportModel::Row *ReportModel::findByCaption(const QString &caption) const
{
    for (const auto &row : m_rows)
        if (row->caption.compare(caption, Qt::CaseInsensitive) == 0)
            return row.get();
    return nullptr;
}

void ReportModel::rowChanged(const Row *row)
{
    const int at = indexOf(row);
    if (at >= 0)
        Q_EMIT dataChanged(index(at, 0), index(at, columnCount() - 1));
}

void ReportModel::setCaption(Row *row, const QString &caption)
{
    row->caption = caption;
    rowChanged(row);
}

void ReportModel::setImage(Row *row, int image)
{
    row->image = image;
    rowChanged(row);
}

void ReportModel::setCell(Row *row, int cell, const QString &text)
{
    // Pads short rows with empty cells: setting cell 2 in a row with one cell first grows it to
    // three.
    while (row->cells.size() <= cell)
        row->cells.append(QString());
    row->cells[cell] = text;
    rowChanged(row);
}

void ReportModel::setCells(Row *row, const QStringList &cells)
{
    row->cells = cells;
    rowChanged(row);
}

void ReportModel::touch(Row *row)
{
    rowChanged(row);
}

// Column 0 is the caption and column 1 is cell 0. A row with fewer cells than columns yields empty
// text here, not an out-of-range access.
QString ReportModel::textAt(const Row &row, int column) const
{
    return column == 0 ? row.caption : row.cells.value(column - 1);
}

void ReportModel::lvColumnClick(int column)
{
    // A new column keeps the current direction. From the initial state (column 0, descending), a
    // first click on column 0 sorts ascending, while a first click on column 2 sorts descending.
    if (column == m_sortColumn)
        m_ascending = !m_ascending;
    else
        m_sortColumn = column;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool byteCounts = content(m_sortColumn) == Content::ByteCount;
    const auto compare = [&](const QString &a, const QString &b) {
        if (byteCounts) {
            const std::optional<quint64> x = SizeText::bytesOf(a);
            const std::optional<quint64> y = SizeText::bytesOf(b);
            if (x && y)
                return *x < *y ? -1 : *x > *y ? 1 : 0;
            // A cell with a count ranks above one without, so the cells without one lead when
            // ascending and trail when descending. Two cells without a count fall through to the
            // text comparison.
            if (x || y)
                return x ? 1 : -1;
        }
        return collator.compare(a, b);
    };
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as a view's selection, hold row numbers that the sort makes stale.
    // The row behind each is remembered by pointer and looked up again afterwards, so the
    // selection follows its row.
    const QModelIndexList before = persistentIndexList();
    QList<const Row *> rowsBefore;
    for (const QModelIndex &i : before)
        rowsBefore << rowAt(i.row());
    // Rows that compare equal keep their previous order in both directions. Descending tests c > 0
    // rather than negating the ascending result, because equal rows must not count as less than
    // each other.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const auto &a, const auto &b) {
        const int c = compare(textAt(*a, m_sortColumn), textAt(*b, m_sortColumn));
        return m_ascending ? c < 0 : c > 0;
    });
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(indexOf(rowsBefore[i]), before[i].column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ReportModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so any valid parent has zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

ReportModel::Content ReportModel::content(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].content : Content::Text;
}

QVariant ReportModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which rowAt() gives null, so it is answered with an empty
    // value.
    const Row *row = rowAt(index.row());
    if (!row || index.column() >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (content(index.column()) == Content::ByteCount)
            return SizeText::shown(textAt(*row, index.column()));
        return textAt(*row, index.column());
    case Qt::ToolTipRole:
        // A cell whose text holds no byte count gets no tooltip.
        if (content(index.column()) == Content::ByteCount)
            if (const std::optional<quint64> bytes = SizeText::bytesOf(textAt(*row, index.column())))
                return SizeText::exact(*bytes);
        return {};
    case Qt::TextAlignmentRole:
        return int(m_columns[index.column()].alignment | Qt::AlignVCenter);
    case ImageRole:
        return index.column() == 0 ? QVariant(row->image) : QVariant();
    case RowIdRole:
        // The roles from here down belong to the whole row and give the same answer in each
        // column.
        return row->id;
    case PercentRole:
        return row->rec.Percent;
    case IdentifierRole:
        return row->rec.OwnerId;
    default:
        return {};
    }
}

// The stored caption is the translation key and is looked up at each request, so changing a
// caption's text also means changing its translation entry.
QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    // A window text: in the windows' language where one is loaded.
    if (role == Qt::DisplayRole)
        return QCoreApplication::translate("ReportModel", m_columns[section].caption.toUtf8().constData());
    if (role == Qt::TextAlignmentRole)
        return int(m_columns[section].alignment | Qt::AlignVCenter);
    return {};
}
