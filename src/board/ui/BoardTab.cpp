#include "board/ui/BoardTab.h"

#include "app/core/Timings.h"
#include "app/ui/ImageList.h"
#include "board/core/BoardHost.h"
#include "board/ui/BoardTranscript.h"
#include "net/core/UsersTree.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int TabImage = UsersTree::LocalBoardImage;
}

BoardTab::BoardTab(BoardHost &host, const Timings &timings, const ImageList &images, QTabWidget *tabs)
    : QWidget(tabs)
    , m_host(host)
    , m_images(images)
    , m_tabs(tabs)
    , m_labela(new QLabel(this))
    , m_mbo(makeBoardTranscript(m_host.transcript(), this))
    , m_dd(new QLineEdit(this))
    , m_borflash(new QTimer(this))
    , m_image(TabImage)
{
    setObjectName(QStringLiteral("Tab_bord"));
    hide();
    m_labela->setObjectName(QStringLiteral("labela"));
    m_labela->setTextFormat(Qt::PlainText);
    m_labela->setFont(QFont(QStringLiteral("Tahoma"), 10));
    m_labela->setFrameShape(QFrame::StyledPanel);
    m_mbo->setObjectName(QStringLiteral("mbo"));
    m_dd->setObjectName(QStringLiteral("dd"));
    m_dd->setAccessibleName(tr("Your line"));
    m_mbo->setAccessibleName(tr("Board"));
    m_mbo->setTabChangesFocus(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_labela);
    layout->addWidget(m_mbo, 1);
    layout->addWidget(m_dd);

    m_borflash->setInterval(timings.boardFlash);
    connect(m_borflash, &QTimer::timeout, this, &BoardTab::borflashTimer);
    connect(m_dd, &QLineEdit::returnPressed, this, &BoardTab::ddKeyPress);
    connect(&m_host, &BoardHost::boardStarted, this, &BoardTab::show_board_tab);
    connect(&m_host, &BoardHost::boardStopped, this, &BoardTab::hide_board_tab);
    connect(&m_host, &BoardHost::lineArrived, this, &BoardTab::lineArrived);
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == this)
            Tab_bordShow();
    });
}

void BoardTab::show_board_tab(const QString &subject)
{
    if (m_tabs->indexOf(this) < 0)
        m_tabs->addTab(this, m_images.icon(m_image), tr("Local Board"));
    m_labela->setText(subject);
}

void BoardTab::hide_board_tab()
{
    m_borflash->stop();
    setTabImage(TabImage);
    if (const int index = m_tabs->indexOf(this); index >= 0)
        m_tabs->removeTab(index);
    // The page keeps its transcript for a later start.
    hide();
}

bool BoardTab::flashing() const
{
    return m_borflash->isActive();
}

void BoardTab::ddKeyPress()
{
    m_host.ddKeyPress(m_dd->text());
    m_dd->setFocus();
    m_dd->clear();
}

void BoardTab::lineArrived()
{
    if (m_tabs->currentWidget() == this)
        m_borflash->stop();
    else
        m_borflash->start();
}

void BoardTab::borflashTimer()
{
    setTabImage(m_image == TabImage ? BoardHost::TabFlashImage : TabImage);
}

void BoardTab::Tab_bordShow()
{
    m_borflash->stop();
    setTabImage(TabImage);
}

void BoardTab::setTabImage(int image)
{
    m_image = image;
    if (const int index = m_tabs->indexOf(this); index >= 0)
        m_tabs->setTabIcon(index, m_images.icon(image));
}
