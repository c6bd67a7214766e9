#include "app/ui/ReportView.h"

#include "app/core/ReportModel.h"
#include "app/core/SizeText.h"
#include "app/ui/ImageItemDelegate.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace {

// The widest texts a byte count can show: "999 B", and "99.9" and "999" of
// every larger unit up to the last a 64-bit count reaches.
QStringList widestSizeTexts()
{
    constexpr quint64 Max = std::numeric_limits<quint64>::max();
    QStringList texts{SizeText::readable(999)};
    for (quint64 unit = 1; unit <= 1'000'000'000'000'000; unit *= 1000) // kB to EB
        for (quint64 count : {99'949ull, 999'499ull})
            texts << SizeText::readable(unit <= Max / count ? count * unit : Max);
    return texts;
}

} // namespace

ReportView::ReportView(ReportModel &model, const ImageList &images, const QList<int> &widths, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
    , m_widths(widths)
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
        if (widths[i] < 0) {
            m_fillColumn = i;
            // Sized here, not by the header: its stretching knows no minimum of one column.
            head->setSectionResizeMode(i, QHeaderView::Fixed);
        }
    }
    for (int i = 0; i < model.columnCount(); ++i)
        if (model.content(i) == ReportModel::Content::ByteCount)
            m_fitted.insert(i, widestSizeTexts());
    applyWidths();
    connect(head, &QHeaderView::sectionClicked, &model, &ReportModel::lvColumnClick);
    // A column the user widens or narrows takes from the filling one or gives to it.
    connect(head, &QHeaderView::sectionResized, this, [this](int column) {
        if (column != m_fillColumn)
            fillWidth();
    });
}

void ReportView::fitColumn(int column, const QStringList &texts)
{
    m_fitted[column] << texts;
    applyWidths();
}

void ReportView::applyWidths()
{
    QHeaderView *head = header();
    // The margin the style keeps on either side of a cell's text; it cuts a
    // text that is a fraction of a pixel too wide.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QFontMetricsF metrics(font());
    for (int i = 0; i < m_widths.size(); ++i) {
        if (m_widths[i] < 0)
            continue;
        int width = m_widths[i];
        if (m_fitted.contains(i)) {
            for (const QString &text : m_fitted.value(i))
                width = std::max(width, int(std::ceil(metrics.horizontalAdvance(text))) + 2 * margin);
            width = std::max(width, head->sectionSizeHint(i));
        }
        setColumnWidth(i, width);
    }
    fillWidth();
}

int ReportView::wholeWidth() const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int i = 0; i < header()->count(); ++i) {
        if (header()->isSectionHidden(i))
            continue;
        width += i == m_fillColumn ? -m_widths.value(i) : header()->sectionSize(i);
    }
    return width;
}

void ReportView::fillWidth()
{
    if (m_fillColumn < 0 || m_filling)
        return;
    int others = 0;
    for (int i = 0; i < header()->count(); ++i)
        if (i != m_fillColumn && !header()->isSectionHidden(i))
            others += header()->sectionSize(i);
    const int width = std::max(-m_widths[m_fillColumn], viewport()->width() - others);
    if (width == columnWidth(m_fillColumn))
        return;
    m_filling = true;
    setColumnWidth(m_fillColumn, width);
    m_filling = false;
}

bool ReportView::viewportEvent(QEvent *event)
{
    const bool handled = QTreeView::viewportEvent(event);
    // Also when only the vertical scroll bar came or went.
    if (event->type() == QEvent::Resize)
        fillWidth();
    return handled;
}

void ReportView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyWidths();
}
