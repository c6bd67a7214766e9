#include "chat/ui/ChatClientWindow.h"

#include "app/ui/ImageList.h"
#include "app/ui/WindowAlpha.h"
#include "chat/core/ChatCall.h"
#include "chat/ui/ChatHostWindow.h"
#include "chat/ui/ChatInput.h"
#include "chat/ui/ChatTranscript.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

ChatClientWindow::ChatClientWindow(const CopyContext &copy, const ImageList &images, const QString &nickname,
                                   const QString &address, bool calledBack, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_call(new ChatCall(copy, nickname, address, calledBack, this))
    , m_m(new ChatTranscript(m_call->transcript(), Qt::black, tr("Save chat ..."), this))
    , m_input(new ChatInput(this))
    , m_state(new QLabel(m_call->state(), this))
{
    setObjectName(QStringLiteral("TF3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Orvane - Chat Client"));
    m_m->setAccessibleName(tr("Conversation"));
    setWindowIcon(images.icon(ImageList::Chat));
    setMinimumSize(480, 260);
    resize(504, 351);

    QSplitter *splitter = m_input->splitBelow(m_m, 240);

    auto *st = new QStatusBar(this);
    st->setObjectName(QStringLiteral("St"));
    QCheckBox *trs = transparency_box(this, st);
    trs->setMinimumWidth(180);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setMinimumWidth(120);
    m_state->setAccessibleName(tr("Connection"));
    st->addWidget(trs);
    st->addWidget(m_state, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);
    layout->addWidget(splitter, 1);
    layout->addWidget(st);

    connect(m_input, &ChatInput::sendRequested, m_call, &ChatCall::ch_sendClick);
    connect(m_call, &ChatCall::stateChanged, m_state, &QLabel::setText);
    connect(m_call, &ChatCall::lineReceived, this,
            [this] { QApplication::alert(this, ChatHostWindow::FlashMs); });

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_input->editor()->setFocus();
}

QString ChatClientWindow::stateText() const
{
    return m_state->text();
}

void ChatClientWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again after being minimized: the call is already under way.
    if (m_shown)
        return;
    m_shown = true;
    setWindowTitle(tr("Orvane - Chat ( %1 )").arg(m_call->nickname()));
    m_call->FormShow();
}

void ChatClientWindow::closeEvent(QCloseEvent *event)
{
    m_call->FormClose();
    QWidget::closeEvent(event);
}
