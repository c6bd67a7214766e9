#include "share/ui/SearchTab.h"

#include "app/core/ReportModel.h"
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "share/core/Search.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

SearchTab::SearchTab(Search &search, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
    , m_cm(new QComboBox(this))
    , m_sear(new QPushButton(tr("Search"), this))
    , m_stopo(new QPushButton(tr("Stop"), this))
    , m_downlo(new QPushButton(tr("Download"), this))
    , m_list(new ReportView(search.list(), images, {-250, 90, 100}, this))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("Tab_srch"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *bar = new QHBoxLayout;
    m_cm->setObjectName(QStringLiteral("cm"));
    m_cm->setEditable(true);
    m_cm->setInsertPolicy(QComboBox::NoInsert);
    m_cm->setMaxVisibleItems(16);
    m_cm->setMinimumWidth(200);
    m_cm->setToolTip(tr("Type a key-word or an extension..."));
    m_cm->lineEdit()->setPlaceholderText(m_cm->toolTip());
    m_cm->setAccessibleName(tr("Search for"));
    m_cm->lineEdit()->setAccessibleName(tr("Search for"));
    m_sear->setObjectName(QStringLiteral("sear"));
    m_stopo->setObjectName(QStringLiteral("stopo"));
    m_downlo->setObjectName(QStringLiteral("downlo"));
    m_downlo->setEnabled(false);
    bar->addWidget(m_cm, 1);
    bar->addWidget(m_sear);
    bar->addWidget(m_stopo);
    bar->addWidget(m_downlo);
    layout->addLayout(bar);

    m_list->setObjectName(QStringLiteral("lv_search"));
    m_list->setAccessibleName(tr("Search results"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->setMinimumSectionSize(50);
    m_list->setMinimumWidth(250 + 90 + 100);
    layout->addWidget(m_list, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("st4"));
    status->setSizeGripEnabled(false);
    for (int width : {110, 100, 50}) {
        auto *panel = new QLabel(status);
        panel->setTextFormat(Qt::PlainText);
        panel->setMinimumWidth(width);
        status->addWidget(panel);
        m_panels << panel;
    }
    layout->addWidget(status);

    m_menu->setObjectName(QStringLiteral("pp_srch"));
    m_dnd = m_menu->addAction(images.icon(11), tr("Download"), this, &SearchTab::downloClick);
    m_dnd->setObjectName(QStringLiteral("dnd"));
    m_menu->addSeparator();
    m_svlist = m_menu->addAction(images.icon(14), tr("Save list to file"), this, [this] {
        const QString fileName = m_saveTarget();
        if (!fileName.isEmpty())
            m_search.svlistClick(fileName);
    });
    m_svlist->setObjectName(QStringLiteral("svlist"));
    QAction *clear = m_menu->addAction(images.icon(17), tr("Clear list"), this, [this] {
        m_search.Clearlist1Click();
        lv_searchClick();
    });
    clear->setObjectName(QStringLiteral("Clearlist1"));
    m_menu->addSeparator();
    m_menu->addAction(images.icon(8), tr("Settings ..."), this, &SearchTab::settingsRequested);

    m_saveTarget = [this] {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("svd"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setNameFilter(tr("All files ( *.* )") + QStringLiteral(" (*)"));
        dialog.setSizeGripEnabled(true);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    connect(m_sear, &QPushButton::clicked, this, &SearchTab::SearClick);
    // cmKeyPress: Enter starts the search and goes no further (the box
    // would hand it on to its line edit, and so start it twice).
    m_cm->installEventFilter(this);
    m_cm->lineEdit()->installEventFilter(this);
    connect(m_stopo, &QPushButton::clicked, &m_search, &Search::stopoClick);
    connect(m_downlo, &QPushButton::clicked, this, &SearchTab::downloClick);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &SearchTab::downloClick);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SearchTab::lv_searchClick);
    connect(&m_search.list(), &QAbstractItemModel::modelReset, this, &SearchTab::lv_searchClick);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pp_srchPopup();
        m_menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_search, &Search::stateChanged, this, &SearchTab::reflectState);
    connect(&m_search, &Search::keywordsChanged, this, &SearchTab::reflectKeywords);
    reflectKeywords();
    reflectState();
}

bool SearchTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<quint64> SearchTab::selectedRows() const
{
    QList<quint64> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        ids << index.data(ReportModel::RowIdRole).toULongLong();
    return ids;
}

void SearchTab::SearClick()
{
    if (!m_search.SearClick(m_cm->currentText()))
        m_cm->setEditText(Search::TooShort);
}

void SearchTab::downloClick()
{
    m_search.downloClick(selectedRows());
}

void SearchTab::lv_searchClick()
{
    m_downlo->setEnabled(!selectedRows().isEmpty());
}

void SearchTab::pp_srchPopup()
{
    const Search::Menu state = m_search.pp_srchPopup(int(selectedRows().size()));
    m_dnd->setEnabled(state.download);
    m_svlist->setEnabled(state.save);
}

void SearchTab::reflectState()
{
    m_sear->setEnabled(m_search.searchEnabled());
    m_stopo->setEnabled(m_search.stopEnabled());
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels[i]->setText(m_search.panel(Search::Panel(i)));
}

void SearchTab::reflectKeywords()
{
    // The list changes; what the user is typing stays.
    const QString text = m_cm->currentText();
    m_cm->clear();
    m_cm->addItems(m_search.keywords());
    m_cm->setEditText(text);
}
