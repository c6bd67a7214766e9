#include "chat/ui/ChatHostWindow.h"

#include "app/ui/ImageList.h"
#include "app/ui/ReadableColour.h"
#include "app/ui/WindowAlpha.h"
#include "chat/core/ChatHost.h"
#include "chat/ui/ChatInput.h"
#include "chat/ui/ChatTranscript.h"
#include "net/core/PeerSocket.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

ChatHostWindow::ChatHostWindow(ChatHost &host, const ImageList &images, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
    , m_m(new ChatTranscript(host.transcript(), QColor(52, 55, 34), tr("Save Chat ..."), this))
    , m_pps(new QTabBar(this))
    , m_input(new ChatInput(this))
    , m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("TF4"));
    setWindowTitle(tr("Orvane - Chat"));
    m_m->setAccessibleName(tr("Conversation"));
    setWindowIcon(images.icon(ImageList::Chat));
    setMinimumSize(480, 320);
    resize(503, 389);

    m_pps->setObjectName(QStringLiteral("pps"));
    m_pps->setShape(QTabBar::RoundedSouth);
    m_pps->setExpanding(false);
    m_pps->setAccessibleName(tr("Callers"));
    connect(m_pps, &QTabBar::currentChanged, this, &ChatHostWindow::logotoShow);

    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    topLayout->addWidget(m_m, 1);
    topLayout->addWidget(m_pps);
    QSplitter *splitter = m_input->splitBelow(top, 280);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);
    layout->addWidget(splitter, 1);
    QWidget *status = buildStatusBar();
    layout->addWidget(status);
    // Wide enough for the status bar's texts whole, in any language.
    const int wide = status->sizeHint().width() + layout->contentsMargins().left() + layout->contentsMargins().right();
    setMinimumWidth(std::max(minimumWidth(), wide));
    resize(std::max(width(), wide), height());

    connect(m_input, &ChatInput::sendRequested, this, &ChatHostWindow::ch_sendClick);
    connect(&host, &ChatHost::callerGreeted, this, &ChatHostWindow::callerGreeted);
    connect(&host, &ChatHost::lineReceived, this, &ChatHostWindow::lineReceived);
    connect(&host, &ChatHost::callerLeft, this, &ChatHostWindow::callerLeft);
    connect(&host, &ChatHost::countChanged, m_count, &QLabel::setText);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget *ChatHostWindow::buildStatusBar()
{
    auto *st = new QStatusBar(this);
    st->setObjectName(QStringLiteral("St"));
    st->setSizeGripEnabled(true);
    m_sela = new QRadioButton(tr("To All Users"), st);
    m_sela->setObjectName(QStringLiteral("sela"));
    m_selu = new QRadioButton(tr("Selected User"), st);
    m_selu->setObjectName(QStringLiteral("selu"));
    showSelectedInBlue();
    m_selu->setChecked(true);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setMinimumWidth(80);
    st->addWidget(transparency_box(this, st));
    st->addWidget(new QLabel(tr("Message To : "), st));
    st->addWidget(m_sela);
    st->addWidget(m_selu);
    st->addPermanentWidget(m_count);
    return st;
}

QString ChatHostWindow::countText() const
{
    return m_count->text();
}

void ChatHostWindow::callerGreeted(PeerSocket *connection, const QString &displayName)
{
    // Shown and brought up; a window left minimized stays so.
    show();
    if (!isMinimized())
        raise();
    // One tab per connection: a greeting again on it names that tab anew,
    // so a caller cannot fill the row with tabs.
    if (const int own = tabOf(connection); own >= 0) {
        m_pps->setTabText(own, displayName);
    } else {
        const int index = m_pps->addTab(displayName);
        m_pps->setTabData(index, QVariant::fromValue(static_cast<QObject *>(connection)));
    }
    logotoShow(m_pps->currentIndex());
    QApplication::alert(this, FlashMs);
}

void ChatHostWindow::lineReceived()
{
    // A hidden window comes back as a taskbar button, not in the user's way.
    if (isHidden())
        showMinimized();
    QApplication::alert(this, FlashMs);
}

int ChatHostWindow::tabOf(const PeerSocket *connection) const
{
    for (int i = 0; i < m_pps->count(); ++i)
        if (m_pps->tabData(i).value<QObject *>() == connection)
            return i;
    return -1;
}

void ChatHostWindow::callerLeft(PeerSocket *connection)
{
    for (int i = m_pps->count() - 1; i >= 0; --i)
        if (m_pps->tabData(i).value<QObject *>() == connection)
            m_pps->removeTab(i);
}

void ChatHostWindow::logotoShow(int index)
{
    // With the last tab gone nobody is selected.
    m_selu->setText(index >= 0 ? m_pps->tabText(index) : QString());
    m_selu->setAccessibleName(index >= 0 ? tr("Selected User") + QStringLiteral(" ") + m_pps->tabText(index)
                                         : tr("Selected User"));
}

void ChatHostWindow::showSelectedInBlue()
{
    // Blue, as light as the theme's background asks.
    QPalette p = m_selu->palette();
    p.setColor(QPalette::WindowText, ReadableColour::on(Qt::blue, palette().color(QPalette::Window)));
    m_selu->setPalette(p);
}

void ChatHostWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        showSelectedInBlue();
    QWidget::changeEvent(event);
}

void ChatHostWindow::ch_sendClick(const QString &text)
{
    const int current = m_pps->currentIndex();
    // Only compared with the open connections: never used to reach one that went.
    const auto *selected = current >= 0 ? static_cast<const PeerSocket *>(m_pps->tabData(current).value<QObject *>()) : nullptr;
    m_host.ch_sendClick(text, selected, m_sela->isChecked());
}
