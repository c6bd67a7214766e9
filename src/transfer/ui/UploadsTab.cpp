/*
 * Shows the uploads of an UploadService and passes the user's commands back to it. The list
 * displays the service's own model, and the count label follows its signal, so the page keeps no
 * copy of the upload state. Each menu command reads the selection when it is triggered and hands
 * over row ids. Before the menu opens, pp_uploadPopup() asks the service what the selection
 * allows.
 */
#include "transfer/ui/UploadsTab.h"

#include "app/core/Settings.h"
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "transfer/core/TransferText.h"
#include "transfer/core/UploadService.h"
#include "transfer/ui/ProgressBarDelegate.h"
#include "transfer/ui/TransferColumns.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

UploadsTab::UploadsTab(UploadService &uploads, Settings &settings, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_uploads(uploads)
    , m_list(new ReportView(m_uploads.list(), images, TransferColumns::widths(), this))
    , m_count(new QLabel(m_uploads.statusText(), this))
    , m_autoClean(new QCheckBox(tr("Auto-Clean Completed"), this))
    , m_menu(new QMenu(this))
    , m_priorities(new QActionGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);

    m_list->setObjectName(QStringLiteral("lv_upload"));
    m_list->setAccessibleName(tr("Uploads"));
    // Widens the columns for the longest status texts, so a new status word of the service has to
    // be added here to be shown uncut.
    TransferColumns::fit(*m_list, {UploadService::Uploading, UploadService::Done, UploadService::Canceled,
                                   UploadService::Disconnected});
    m_list->setItemDelegate(new ProgressBarDelegate(images, ProgressBarDelegate::uploadColours(), m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("st_up"));
    status->setSizeGripEnabled(false);
    m_count->setObjectName(QStringLiteral("st_up_count"));
    m_count->setMinimumWidth(90);
    status->addWidget(m_count);
    m_autoClean->setObjectName(QStringLiteral("acc2"));
    // Set before toggled is connected below, so loading the setting does not write it back.
    m_autoClean->setChecked(settings.acc2);
    status->addWidget(m_autoClean);
    layout->addWidget(status);
    connect(&m_uploads, &UploadService::uploadCountChanged, m_count, &QLabel::setText);
    // The lambda holds a reference to the settings, so they must outlive this page.
    connect(m_autoClean, &QCheckBox::toggled, this, [&settings](bool on) { settings.acc2 = on; });

    m_menu->setObjectName(QStringLiteral("pp_upload"));
    m_termin = m_menu->addAction(images.icon(ImageList::Cancel), tr("Cancel"));
    m_termin->setObjectName(QStringLiteral("termin"));
    connect(m_termin, &QAction::triggered, this, [this] { m_uploads.terminClick(selectedRows()); });
    m_priorityMenu = m_menu->addMenu(images.icon(ImageList::Priority), tr("Priority"));
    m_priorityMenu->setObjectName(QStringLiteral("s_prio"));
    for (int priority : {2, 1, 0, -1, -2}) {
        QAction *item = m_priorityMenu->addAction(TransferText::priorityText(priority));
        // Gives vv2, vv1 and vv0, and for the negative levels vv_1 and vv_2, so -2 and 2 get
        // different names.
        item->setObjectName(priority < 0 ? QStringLiteral("vv_%1").arg(-priority) : QStringLiteral("vv%1").arg(priority));
        item->setCheckable(true);
        item->setChecked(priority == 0);
        item->setData(priority);
        m_priorities->addAction(item);
        connect(item, &QAction::triggered, this, [this, priority] { m_uploads.tp_levelClick(selectedRows(), priority); });
    }
    m_menu->addSeparator();
    m_upclean = m_menu->addAction(images.icon(ImageList::Clean), tr("Clean"));
    m_upclean->setObjectName(QStringLiteral("upclean"));
    connect(m_upclean, &QAction::triggered, this, [this] { m_uploads.upcleanClick(); });

    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The signal's position is relative to the viewport of the list, not to its outer frame,
        // so it is mapped from there.
        pp_uploadPopup()->popup(m_list->viewport()->mapToGlobal(pos));
    });
}

// Returns the ids of the fully selected rows, not their positions, so a command still means the
// same uploads after rows have moved. An empty selection gives an empty list.
QList<quint64> UploadsTab::selectedRows() const
{
    QList<quint64> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        ids << index.data(ReportModel::RowIdRole).toULongLong();
    return ids;
}

// Finds the item by the level stored in its data; a level outside -2 to 2 gives null, which
// pp_uploadPopup() checks for.
QAction *UploadsTab::priorityAction(int priority) const
{
    for (QAction *item : m_priorities->actions())
        if (item->data().toInt() == priority)
            return item;
    return nullptr;
}

QMenu *UploadsTab::pp_uploadPopup()
{
    const UploadService::MenuState state = m_uploads.pp_uploadPopup(selectedRows());
    m_upclean->setEnabled(state.clean);
    m_termin->setEnabled(state.cancel);
    m_priorityMenu->menuAction()->setEnabled(state.priority);
    // The action group is exclusive, so checking one item unchecks the others. setChecked() does
    // not emit triggered, so showing the level sends no priority command.
    if (state.checkedPriority)
        if (QAction *item = priorityAction(*state.checkedPriority))
            item->setChecked(true);
    return m_menu;
}
