#include "chat/ui/ExpressMessageWindow.h"

#include "app/ui/ImageList.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>

namespace {
constexpr int ExpressImage = 18;
}

ExpressMessageWindow::ExpressMessageWindow(const ImageList &images, const QString &nickname, const QString &text,
                                           const QTime &at)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_bb(new QLabel(this))
    , m_m(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TFx"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Orvane - Express Message  at ") + at.toString(QStringLiteral("hh:mm")));
    setWindowIcon(images.icon(ExpressImage));
    setFixedSize(369, 141);

    auto *picture = new QLabel(this);
    picture->setPixmap(images.pixmap(ExpressImage, 32));
    picture->setFixedSize(32, 32);
    // The sender chooses both texts: plain text only, never markup.
    m_bb->setObjectName(QStringLiteral("bb"));
    m_bb->setTextFormat(Qt::PlainText);
    m_bb->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    m_bb->setText(QStringLiteral("Message from : ") + nickname);
    m_m->setObjectName(QStringLiteral("m"));
    m_m->setReadOnly(true);
    m_m->setFrameShape(QFrame::NoFrame);
    m_m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_m->setFont(QFont(QStringLiteral("Tahoma"), 10));
    QPalette p = m_m->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Window));
    p.setColor(QPalette::Text, Qt::black);
    m_m->setPalette(p);
    m_m->setPlainText(text);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(m_bb, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_m, 1);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString ExpressMessageWindow::titleLine() const
{
    return m_bb->text();
}

QString ExpressMessageWindow::body() const
{
    return m_m->toPlainText();
}
