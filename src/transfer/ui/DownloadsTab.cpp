#include "transfer/ui/DownloadsTab.h"

#include "app/core/ReportModel.h"
#include "app/core/Settings.h"
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "transfer/core/Downloads.h"
#include "transfer/ui/ProgressBarDelegate.h"
#include "transfer/ui/TransferColumns.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

#include <functional>

DownloadsTab::DownloadsTab(Downloads &downloads, Settings &settings, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_downloads(downloads)
    , m_images(images)
    , m_list(new ReportView(downloads.list(), images, TransferColumns::widths(), this))
    , m_menu(new QMenu(this))
    , m_autoClean(new QCheckBox(tr("Auto-Clean Completed"), this))
    , m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("Tab_dnd"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);

    m_list->setObjectName(QStringLiteral("lv_dd"));
    m_list->setAccessibleName(tr("Downloads"));
    TransferColumns::fit(*m_list, {Downloads::Connecting, Downloads::Downloading, Downloads::Disconnected,
                                   Downloads::Queued, Downloads::Completed, Downloads::Stoped, Downloads::Error,
                                   Downloads::PathTooLong});
    m_list->setItemDelegate(new ProgressBarDelegate(images, ProgressBarDelegate::downloadColours(), m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("stdwd"));
    status->setSizeGripEnabled(false);
    m_autoClean->setObjectName(QStringLiteral("acc1"));
    status->addWidget(m_autoClean);
    layout->addWidget(status);
    m_autoClean->setChecked(settings.acc1);
    connect(m_autoClean, &QCheckBox::toggled, this, [&settings](bool on) { settings.acc1 = on; });

    m_menu->setObjectName(QStringLiteral("pp_dwld"));
    m_cancel = addCommand(QStringLiteral("Cancel1"), tr("Cancel"), 29, &Downloads::Cancel1Click);
    m_stop = addCommand(QStringLiteral("ztop"), tr("Stop"), 31, &Downloads::ztopClick);
    m_resume = addCommand(QStringLiteral("Resum"), tr("Resume"), 32, &Downloads::ResumClick);
    m_priority = m_menu->addMenu(images.icon(30), tr("Priority"));
    m_priority->setObjectName(QStringLiteral("c_prio"));
    m_priority->menuAction()->setObjectName(QStringLiteral("c_prio"));
    m_priorities = new QActionGroup(this);
    m_priorities->setExclusive(true);
    const struct {
        const char *name;
        const char *text;
        int tag;
    } levels[] = {{"cp2", QT_TR_NOOP("Highest"), 2}, {"cp1", QT_TR_NOOP("High"), 1}, {"cp0", QT_TR_NOOP("Normal"), 0},
                  {"cp_1", QT_TR_NOOP("Low"), -1}, {"cp_2", QT_TR_NOOP("Lowest"), -2}};
    for (const auto &level : levels) {
        QAction *item = m_priority->addAction(tr(level.text));
        item->setObjectName(QString::fromLatin1(level.name));
        item->setCheckable(true);
        item->setChecked(level.tag == 0);
        item->setData(level.tag);
        m_priorities->addAction(item);
        const int tag = level.tag;
        connect(item, &QAction::triggered, this, [this, tag] {
            if (const quint64 row = selectedRow())
                m_downloads.trio_Click(row, tag);
        });
    }
    m_menu->addSeparator();
    m_clean = m_menu->addAction(images.icon(17), tr("Clean"), this, [this] { m_downloads.dwcleanClick(); });
    m_clean->setObjectName(QStringLiteral("dwclean"));
    m_menu->addSeparator();
    m_run = addCommand(QStringLiteral("Run1"), tr("Run"), 54, &Downloads::Run1Click);
    m_menu->addSeparator();
    m_openFolder = m_menu->addAction(images.icon(22), tr("Open My Downloads Folder"), this,
                                     [this] { m_downloads.opndwdfoldClick(); });
    m_openFolder->setObjectName(QStringLiteral("opndwdfold"));

    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pp_dwldPopup();
        m_menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_downloads, &Downloads::openRequested, this,
            [this](const QString &path) { m_opener(QUrl::fromLocalFile(path)); });
    connect(&m_downloads, &Downloads::exploreRequested, this,
            [this](const QString &folder) { m_opener(QUrl::fromLocalFile(folder)); });
}

QAction *DownloadsTab::addCommand(const QString &name, const QString &text, int image,
                                  void (Downloads::*command)(quint64))
{
    QAction *action = m_menu->addAction(m_images.icon(image), text, this, [this, command] {
        // The row is named by id: it may have gone while the menu was open.
        // std::invoke, not (m_downloads.*command)(row): inside a lambda, g++'s
        // -fsanitize=vptr check of that form reads a register it never set.
        if (const quint64 row = selectedRow())
            std::invoke(command, m_downloads, row);
    });
    action->setObjectName(name);
    return action;
}

QList<quint64> DownloadsTab::selectedRows() const
{
    QList<quint64> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        ids << index.data(ReportModel::RowIdRole).toULongLong();
    return ids;
}

quint64 DownloadsTab::selectedRow() const
{
    const QList<quint64> ids = selectedRows();
    return ids.size() == 1 ? ids.constFirst() : 0;
}

void DownloadsTab::pp_dwldPopup()
{
    const Downloads::Menu state = m_downloads.pp_dwldPopup(selectedRows());
    m_cancel->setEnabled(state.cancel);
    m_stop->setEnabled(state.stop);
    m_resume->setEnabled(state.resume);
    m_priority->menuAction()->setEnabled(state.priority);
    m_clean->setEnabled(state.clean);
    m_run->setEnabled(state.run);
    m_openFolder->setEnabled(state.openFolder);
    if (state.checkedPriority) {
        for (QAction *item : m_priorities->actions())
            if (item->data().toInt() == *state.checkedPriority)
                item->setChecked(true);
    }
}
