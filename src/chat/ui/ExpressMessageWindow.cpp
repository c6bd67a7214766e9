/*
 * Shows one received message in a fixed-size, parentless window that deletes itself when closed.
 * The constructor fills everything in, fits the size to the layout and centres the window; a
 * caller may still move it before showing it. Later only palette changes are followed, and a click
 * on the button is passed on as replyRequested, so the window needs to know nothing about the
 * sender's address.
 */
#include "chat/ui/ExpressMessageWindow.h"

#include "app/ui/ImageList.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>

namespace {
// Index into the image list; the window icon and the picture beside the sender's name both use it.
constexpr int ExpressImage = 18;
// The window's designed client area; it grows only when its texts need it.
constexpr QSize DesignedSize(369, 141);
}

ExpressMessageWindow::ExpressMessageWindow(const ImageList &images, const QString &nickname, const QString &text,
                                           const QTime &at)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_bb(new QLabel(this))
    , m_m(new QPlainTextEdit(this))
    , m_reply(new QPushButton(tr("Reply"), this))
{
    setObjectName(QStringLiteral("TFx"));
    // Closing frees the window, so whoever keeps a pointer to it needs one that notices, such as a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Orvane - Express Message  at ") + at.toString(QStringLiteral("hh:mm")));
    setWindowIcon(images.icon(ExpressImage));

    auto *picture = new QLabel(this);
    picture->setPixmap(images.pixmap(ExpressImage, 32));
    picture->setFixedSize(32, 32);
    // The sender chooses both texts: plain text only, never markup.
    m_bb->setObjectName(QStringLiteral("bb"));
    m_bb->setTextFormat(Qt::PlainText);
    m_bb->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    m_bb->setText(tr("Message from : ") + nickname);
    m_m->setObjectName(QStringLiteral("m"));
    m_m->setReadOnly(true);
    m_m->setFrameShape(QFrame::NoFrame);
    m_m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_m->setFont(QFont(QStringLiteral("Tahoma"), 10));
    m_m->setAccessibleName(tr("Message from : ") + nickname);
    m_m->setTabChangesFocus(true);
    m_m->setPlainText(text);
    followPalette();
    m_reply->setObjectName(QStringLiteral("reply"));
    m_reply->setToolTip(tr("Send an express message to %1").arg(nickname));
    connect(m_reply, &QPushButton::clicked, this, &ExpressMessageWindow::replyRequested);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(m_bb, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_reply);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_m, 1);
    layout->addLayout(buttons);
    // The larger value wins in each direction: a layout minimum of 420 x 120 gives 420 x 141. A
    // long nickname can widen the window, as its label does not wrap; a long message does not, as
    // the body wraps and scrolls.
    setFixedSize(DesignedSize.expandedTo(layout->minimumSize()));

    // The size is final by now, which the centring relies on. With an available area of 1920 x
    // 1040 at the origin and a window of 369 x 141, the centres are (959, 519) and (184, 70), so
    // the window goes to (775, 449).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Works from the window's palette and sets the result on the body alone. The window's own palette
// stays untouched, so the call from changeEvent does not set off another change of it.
void ExpressMessageWindow::followPalette()
{
    // The body lies on the window's own face, in its text colour, light or dark.
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    m_m->setPalette(p);
}

void ExpressMessageWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        followPalette();
    QWidget::changeEvent(event);
}

// Returns the whole label, the caption "Message from : " included, not the bare nickname.
QString ExpressMessageWindow::titleLine() const
{
    return m_bb->text();
}

QString ExpressMessageWindow::body() const
{
    return m_m->toPlainText();
}
