#include "app/ui/MainWindow.h"

#include "app/core/Node.h"
#include "app/core/Version.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/DesktopNotifier.h"
#include "app/ui/DialogPrompts.h"
#include "app/ui/EventNotifications.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ImageList.h"
#include "app/ui/KeyMarks.h"
#include "app/ui/LogPanel.h"
#include "app/ui/ReportView.h"
#include "app/ui/QuickStartDialog.h"
#include "app/ui/SaveTextDialog.h"
#include "board/core/BoardHost.h"
#include "board/ui/BoardTab.h"
#include "board/ui/BoardWindow.h"
#include "chat/core/ExpressMessages.h"
#include "chat/ui/ChatWindows.h"
#include "chat/ui/MessageWindows.h"
#include "link/core/LinkHost.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersPanel.h"
#include "share/core/Explorer.h"
#include "share/ui/ExplorerTab.h"
#include "share/ui/SearchTab.h"
#include "transfer/ui/DownloadsTab.h"
#include "transfer/ui/UploadsTab.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace {

// The product's pages; the program only opens them in the browser. Help
// and the questions are in the guide shipped with the program.
const char *const HomePage = "https://orvane.example.org/";
const char *const MailingListPage = "https://orvane.example.org/list.html";
const char *const ForumPage = "https://orvane.example.org/forum/";

// The users panel may not grow past this width.
constexpr int UsersPanelMaxWidth = 240;
constexpr int UsersPanelWidth = 200;
// A first window no taller than this: room to spare on a 768-pixel screen.
constexpr int FirstHeight = 660;

// "x,y,width,height" and ",max" when maximised, as the setting `window` keeps it.
QString geometryText(const QRect &r, bool maximised)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
        + (maximised ? QStringLiteral(",max") : QString());
}

// A place kept from the last run, if a screen still shows enough of it.
std::optional<std::pair<QRect, bool>> keptGeometry(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect rect(v[0], v[1], v[2], v[3]);
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(rect);
        if (seen.width() >= 200 && seen.height() >= 100)
            return std::pair{rect, parts.size() > 4 && parts.at(4) == QLatin1String("max")};
    }
    return std::nullopt;
}

} // namespace

MainWindow::MainWindow(Node &node, const ImageList &images, QWidget *parent)
    : QMainWindow(parent)
    , m_node(node)
    , m_images(images)
    , m_prompts(new DialogPrompts(this))
    , m_animBar(new QTimer(this))
{
    setObjectName(QStringLiteral("Tfc"));
    setWindowTitle(QStringLiteral("Orvane"));
    setMinimumSize(740, 440);
    m_node.setPrompts(m_prompts);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);
    outer->addWidget(buildTopBar());

    auto *splitter1 = new QSplitter(Qt::Horizontal, central);
    splitter1->setObjectName(QStringLiteral("Splitter1"));
    auto *sppt = new QSplitter(Qt::Vertical, splitter1);
    sppt->setObjectName(QStringLiteral("sppt"));

    m_tabs = new QTabWidget(sppt);
    m_tabs->setIconSize(QSize(16, 16));
    m_tabs->tabBar()->setAccessibleName(tr("Pages"));
    auto *search = new SearchTab(node.search(), images, m_tabs);
    connect(search, &SearchTab::settingsRequested, this, &MainWindow::settingsRequested);
    m_tabs->addTab(search, images.icon(7), tr("Search"));
    auto *downloads = new DownloadsTab(node.downloads(), node.settings(), images, m_tabs);
    auto *uploads = new UploadsTab(node.uploads(), node.settings(), images, m_tabs);
    // A transfer row shows the lock of its user, as the users tree does.
    showKeyMarks(*downloads->list(), node.secure(), ReportModel::IdentifierRole);
    showKeyMarks(*uploads->list(), node.secure(), ReportModel::IdentifierRole);
    m_tabs->addTab(downloads, images.icon(11), tr("Downloads"));
    m_tabs->addTab(uploads, images.icon(12), tr("Uploads"));
    m_tabs->addTab(new ExplorerTab(node.explorer(), images, m_tabs), images.icon(22), tr("eXplorer"));
    // The own board's page is among the tabs only while the board runs.
    m_boardTab = new BoardTab(node.board(), node.config().timings, images, m_tabs);

    m_logPanel = new QWidget(sppt);
    auto *logLayout = new QVBoxLayout(m_logPanel);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(0);
    m_log = new LogPanel(node.log(), m_logPanel);
    m_log->setObjectName(QStringLiteral("m"));
    m_log->setAccessibleName(tr("Log"));
    m_stu1 = new QLabel(m_logPanel);
    m_stu1->setObjectName(QStringLiteral("stu1"));
    m_stu1->setFrameShape(QFrame::StyledPanel);
    m_stu1->setTextFormat(Qt::PlainText);
    logLayout->addWidget(m_log);
    logLayout->addWidget(m_stu1);
    m_logPanel->setMinimumHeight(120);
    sppt->addWidget(m_tabs);
    sppt->addWidget(m_logPanel);
    sppt->setStretchFactor(0, 3);
    sppt->setStretchFactor(1, 2);
    sppt->setCollapsible(0, false);
    sppt->setCollapsible(1, false);

    m_messageWindows = new MessageWindows(node.context(), node.expressMessages(), node.linkHost(), images, this);
    m_chatWindows = new ChatWindows(node.context(), node.chatHost(), node.linkMember(), images, this);
    auto *users = new UsersPanel(node.users(), node.settings(), node.secure(), images, splitter1);
    m_usersPanel = users;
    connect(users, &UsersPanel::commandRequested, this,
            [this](UsersMenu::Item item, quint64 id) { usersCommand(item, id); });
    connect(users, &UsersPanel::userActivated, this, [this](quint64 id) {
        Explorer &explorer = m_node.explorer();
        explorer.exploreAAClick(explorer.userNode(id));
    });
    users->setMaximumWidth(UsersPanelMaxWidth);
    splitter1->addWidget(sppt);
    splitter1->addWidget(users);
    splitter1->setStretchFactor(0, 1);
    splitter1->setCollapsible(1, false);
    outer->addWidget(splitter1, 1);
    setCentralWidget(central);

    buildMenus();
    buildStatusBar();
    buildTray();

    m_notifier = new DesktopNotifier([&node] { return node.settings().notify; }, this);
    m_events = new EventNotifications(*m_notifier, node.expressMessages(), node.chatHost(), node.board(),
                                      node.downloads(), this);
    connect(m_notifier, &DesktopNotifier::activated, this, [this] {
        if (isHidden() || isMinimized())
            taskyClick();
        raise();
        activateWindow();
    });


    connect(&node.state(), &CopyState::startStateChanged, this, &MainWindow::reflectStartState);
    connect(&node, &Node::newUserAnnounced, this, &MainWindow::flashNewUser);
    connect(&node.state(), &CopyState::statusLineChanged, m_stu1, &QLabel::setText);
    connect(&node.state(), &CopyState::statusIconChanged, this,
            [this](int image) { m_stico->setPixmap(m_images.pixmap(image)); });

    m_animBar->setSingleShot(true);
    m_animBar->setInterval(node.config().timings.newUserFlash);
    connect(m_animBar, &QTimer::timeout, this, [this] {
        QApplication::setWindowIcon(m_images.icon(19));
        if (m_tray)
            m_tray->setIcon(m_images.icon(19));
        setWindowTitle(QStringLiteral("Orvane %1").arg(QLatin1String(Version::Number)));
    });

    setWindowTitle(windowTitle() + QLatin1Char(' ') + QLatin1String(Version::Number));
    setWindowIcon(images.icon(19));
    m_stico->setPixmap(images.pixmap(node.state().statusIcon()));
    placeWindow(splitter1, {search->list(), downloads->list(), uploads->list()});
}

void MainWindow::placeWindow(QSplitter *split, const QList<ReportView *> &lists)
{
    if (const auto kept = keptGeometry(m_node.settings().window)) {
        setGeometry(kept->first);
        split->setSizes({kept->first.width() - UsersPanelWidth, UsersPanelWidth});
        if (kept->second)
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // The first time: wide enough for every list's columns whole beside the
    // users, within the screen, and centred on it.
    int needed = 0;
    for (const ReportView *list : lists)
        needed = std::max(needed, list->wholeWidth());
    const QSize wanted(needed + UsersPanelWidth + 40, FirstHeight);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, wanted.width(), wanted.height());
    const QSize size = wanted.boundedTo(room.size()).expandedTo(minimumSize());
    resize(size);
    split->setSizes({size.width() - UsersPanelWidth, UsersPanelWidth});
    move(room.center() - QPoint(size.width() / 2, size.height() / 2));
    if (room.width() < size.width())
        setWindowState(windowState() | Qt::WindowMaximized);
}

MainWindow::~MainWindow()
{
    m_node.setPrompts(nullptr);
    delete m_prompts;
}

QWidget *MainWindow::buildTopBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    m_goco = new QToolButton(bar);
    m_goco->setObjectName(QStringLiteral("goco"));
    m_goco->setText(tr("Start"));
    m_goco->setToolTip(tr("Start ..."));
    m_goco->setIcon(m_images.icon(19));
    m_goco->setIconSize(QSize(24, 24));
    m_goco->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_goco->setCheckable(true);
    m_goco->setAutoRaise(true);
    m_goco->setMinimumWidth(90);
    connect(m_goco, &QToolButton::clicked, this, [this] {
        // The button stays down only through Start itself.
        m_goco->setChecked(m_node.state().startState() != CopyState::StartState::Idle
                           && m_node.state().startState() != CopyState::StartState::Failed);
        goClick();
    });
    layout->addWidget(m_goco);
    layout->addStretch(1);
    return bar;
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    m_startAction = file->addAction(m_images.icon(19), tr("Start"), this, &MainWindow::goClick);
    m_saveLogAction = file->addAction(m_images.icon(14), tr("Save Log To File"), this, &MainWindow::svlogClick);
    m_openDownloadsAction = file->addAction(m_images.icon(22), tr("Open My Downloads Folder"), this,
                                            [this] { openFile(m_node.settings().downloads_folder); });
    file->addSeparator();
    file->addAction(tr("Open saved Log ..."), this, [this] { openFile(m_node.config().logPath()); });
    file->addAction(tr("Open saved Chat ..."), this, [this] { openFile(m_node.config().chatPath()); });
    file->addSeparator();
    file->addAction(tr("Exit"), this, &MainWindow::Exit2Click);
    m_saveLogAction->setEnabled(false);
    m_openDownloadsAction->setEnabled(false);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    m_showLogAction = view->addAction(tr("Hide Log"), this, &MainWindow::ShowLog1Click);
    m_showLogAction->setCheckable(true);
    m_showLogAction->setChecked(true);
    view->addAction(m_images.icon(8), tr("Settings"), this, &MainWindow::settingsRequested);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    auto web = [this](const char *page) {
        return [page] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(page))); };
    };
    QAction *guide = help->addAction(tr("Help ..."), this, [this] { showHelp(); });
    guide->setShortcut(QKeySequence::HelpContents);
    help->addAction(tr("Quick Start ..."), this, &MainWindow::showQuickStart);
    help->addSeparator();
    help->addAction(tr("Orvane Home-Page ..."), this, web(HomePage));
    help->addAction(tr("Subscribe to Mailing-List ..."), this, web(MailingListPage));
    help->addAction(tr("Frequency Asked Questions ..."), this,
                    [this] { showHelp(QStringLiteral("questions-people-ask")); });
    help->addAction(tr("Orvane Forum ..."), this, web(ForumPage));
    help->addSeparator();
    help->addAction(tr("About Orvane ..."), this, &MainWindow::showAbout);

    connect(m_log->saveAction(), &QAction::triggered, this, &MainWindow::svlogClick);
    connect(m_log->hideAction(), &QAction::triggered, this, [this] { m_showLogAction->trigger(); });
    connect(m_log->settingsAction(), &QAction::triggered, this, &MainWindow::settingsRequested);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *stm = statusBar();
    stm->setObjectName(QStringLiteral("stm"));
    m_stico = new QLabel(stm);
    m_stico->setObjectName(QStringLiteral("stico"));
    m_stico->setToolTip(tr("Shows your how users see your status icon"));
    m_stico->setAccessibleName(tr("Your status icon"));
    m_stico->setFixedSize(20, 18);
    m_away = new QCheckBox(tr("Away"), stm);
    m_away->setObjectName(QStringLiteral("awa"));
    m_away->setToolTip(tr("Status for users, if checked user who call you to chat will have a message that you are AWAY..."));
    connect(m_away, &QCheckBox::toggled, this, [this](bool away) {
        m_node.state().setAway(away);
        centralWidget()->setFocus();
    });
    stm->addWidget(m_stico);
    stm->addWidget(m_away);
}

void MainWindow::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // no tray on this desktop: the window alone serves
    m_tray = new QSystemTrayIcon(m_images.icon(19), this);
    m_tray->setToolTip(QStringLiteral("Orvane "));
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("trr_pp"));
    m_trayHide = menu->addAction(tr("Hide"), this, &MainWindow::taskyClick);
    menu->addSeparator();
    menu->addAction(m_images.icon(8), tr("Settings ..."), this, &MainWindow::settingsRequested);
    menu->addAction(tr("About ..."), this, &MainWindow::showAbout);
    menu->addSeparator();
    menu->addAction(tr("Exit Orvane"), this, &MainWindow::Exit2Click);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            taskyClick();
    });
    m_tray->show();
}

void MainWindow::FormShow()
{
    m_tabs->setCurrentIndex(3);
    m_node.firstShown();
    if (m_node.settings().first_run) {
        auto *quick = new QuickStartDialog(this);
        quick->setAttribute(Qt::WA_DeleteOnClose);
        quick->show();
    }
}

void MainWindow::goClick()
{
    if (m_node.state().Started())
        return;
    m_saveLogAction->setEnabled(true);
    m_openDownloadsAction->setEnabled(true);
    m_node.goClick();
}

void MainWindow::reflectStartState(CopyState::StartState state)
{
    const bool down = state == CopyState::StartState::Starting || state == CopyState::StartState::Running;
    m_goco->setChecked(down);
    m_startAction->setEnabled(!down);
}

void MainWindow::Exit2Click()
{
    m_exitRequested = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_exitRequested && m_node.settings().minimize) {
        // Closing hides the program in the tray; it keeps running.
        event->ignore();
        hide();
        if (m_trayHide)
            m_trayHide->setText(tr("Show"));
        return;
    }
    FormClose();
    event->accept();
    QApplication::quit();
}

void MainWindow::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_tray)
        m_tray->hide();
    // Where the window was, for the next start; closing saves the settings.
    const bool maximised = isMaximized();
    m_node.settings().window = geometryText(maximised ? normalGeometry() : geometry(), maximised);
    m_node.close();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && m_trayHide)
        m_trayHide->setText(isMinimized() ? tr("Show") : tr("Hide"));
    QMainWindow::changeEvent(event);
}

void MainWindow::taskyClick()
{
    if (isMinimized() || isHidden()) {
        showNormal();
        raise();
        activateWindow();
        if (m_trayHide)
            m_trayHide->setText(tr("Hide"));
    } else {
        showMinimized();
    }
}

void MainWindow::ShowLog1Click()
{
    // The action has already toggled its own check mark.
    const bool shown = m_showLogAction->isChecked();
    m_logPanel->setVisible(shown);
    m_showLogAction->setText(shown ? tr("Hide Log") : tr("Show Log"));
}

void MainWindow::svlogClick()
{
    save_text_as(this, m_node.log());
}

void MainWindow::openFile(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::showAbout()
{
    AboutDialog about(m_images, m_node.secure().keyprint(), this);
    about.exec();
}

void MainWindow::showHelp(const QString &section)
{
    if (!m_help)
        m_help = new HelpWindow(this);
    m_help->showSection(section);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void MainWindow::showQuickStart()
{
    QuickStartDialog quick(this);
    quick.exec();
}

void MainWindow::usersCommand(int item, quint64 nodeId)
{
    UsersTree &users = m_node.users();
    RecordTree::Node *node = users.model().find(nodeId);
    if (!node)
        return; // gone while the menu was open
    switch (item) {
    case UsersMenu::zetin:
        Q_EMIT settingsRequested();
        break;
    case UsersMenu::opfo:
        openFile(m_node.settings().downloads_folder);
        break;
    case UsersMenu::addtofav:
        users.addToFavourites(node);
        break;
    case UsersMenu::remfav:
        users.removeFromFavourites(node);
        break;
    case UsersMenu::lanadd:
        m_node.linkHost().lanaddClick(node);
        break;
    case UsersMenu::lanrem:
        m_node.linkHost().lanremClick(node);
        break;
    case UsersMenu::exploreKK:
        m_node.linkHost().exploreKKClick(node);
        break;
    case UsersMenu::privaKK:
        m_node.linkHost().privaKKClick(node);
        break;
    case UsersMenu::infoKK:
        m_node.linkHost().InfoKKClick(node);
        break;
    case UsersMenu::ChatKK:
        m_node.linkHost().ChatKKClick(node);
        break;
    case UsersMenu::ExpressKK:
        m_node.linkHost().ExpressKKClick(node);
        break;
    case UsersMenu::exploreAA:
        m_node.explorer().exploreAAClick(node);
        break;
    case UsersMenu::privaAA:
        m_node.explorer().privaAAClick(node);
        break;
    case UsersMenu::infoAA:
        m_messageWindows->infoAAClick(nodeId);
        break;
    case UsersMenu::ExpressAA:
        m_node.expressMessages().send_express_message(nodeId);
        break;
    case UsersMenu::ChatAA:
        m_chatWindows->ChatAAClick(nodeId);
        break;
    case UsersMenu::dizbo:
        m_node.board().stop_board();
        break;
    case UsersMenu::Entr:
        EntrClick(nodeId);
        break;
    case UsersMenu::trustKey:
        m_node.secure().trustNewKey(node->rec.MachineId);
        break;
    default:
        break;
    }
}

void MainWindow::EntrClick(quint64 userNode)
{
    const RecordTree::Node *user = m_node.users().model().find(userNode);
    if (!user)
        return;
    // A window of its own with its own taskbar button.
    auto *window = new BoardWindow(m_node.context(), m_images, user->text, user->rec.Address, user->rec.MachineId);
    m_events->watchBoard(window->client());
    window->show();
}

SettingsWindow::BoardHooks MainWindow::boardHooks()
{
    BoardHost &board = m_node.board();
    return SettingsWindow::BoardHooks{[&board] { board.start_board(); }, [&board] { board.stop_board(); },
                                      [this](const QString &subject) { m_boardTab->show_board_tab(subject); }};
}

void MainWindow::flashNewUser(const QString &nickname)
{
    QApplication::setWindowIcon(m_images.icon(46));
    if (m_tray)
        m_tray->setIcon(m_images.icon(46));
    setWindowTitle(tr("%1 On Line.").arg(nickname));
    m_animBar->start();
}
