#include "board/ui/BoardWindow.h"

#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "app/ui/WindowAlpha.h"
#include "board/core/BoardClient.h"
#include "board/ui/BoardTranscript.h"
#include "net/core/UsersTree.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

BoardWindow::BoardWindow(const CopyContext &copy, const ImageList &images, const QString &owner, const QString &address,
                         const QString &ownerId)
    : QWidget(nullptr, Qt::Window)
    , m_client(new BoardClient(copy, owner, address, ownerId, this))
    , m_tit(plainLabel(m_client->subject(), this))
    , m_r(makeBoardTranscript(m_client->transcript(), this))
    , m_lv_cbc(new ReportView(m_client->members(), images, {-1}, this))
    , m_ed(new QLineEdit(this))
    , m_status(plainLabel(m_client->status(), this))
    , m_trrss(new QCheckBox(tr("Transparent"), this))
{
    setObjectName(QStringLiteral("TFB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Orvane - User Board"));
    setWindowIcon(images.icon(UsersTree::LocalBoardImage));
    setMinimumSize(540, 340);
    resize(540, 340);

    // The owner chooses the subject, members their nicknames: plain text only.
    m_tit->setObjectName(QStringLiteral("tit"));
    m_tit->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
    auto *strip = new QHBoxLayout;
    strip->addWidget(plainLabel(tr("Subject : "), this));
    strip->addWidget(m_tit, 1);

    m_r->setObjectName(QStringLiteral("r"));
    m_r->setAccessibleName(tr("Board"));
    m_r->setTabChangesFocus(true);
    m_lv_cbc->setObjectName(QStringLiteral("lv_cbc"));
    m_lv_cbc->setAccessibleName(tr("Active users"));
    m_lv_cbc->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_r);
    splitter->addWidget(m_lv_cbc);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({380, 150});

    m_ed->setObjectName(QStringLiteral("ed"));
    m_ed->setMaxLength(160);
    m_ed->setAccessibleName(tr("Your line"));

    auto *st = new QStatusBar(this);
    st->setObjectName(QStringLiteral("st"));
    st->setSizeGripEnabled(false);
    QLabel *caption = plainLabel(tr("Status :"), st);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setFixedWidth(140);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setMinimumWidth(50);
    m_trrss->setObjectName(QStringLiteral("trrss"));
    st->addWidget(caption);
    st->addWidget(m_status, 1);
    st->addPermanentWidget(m_trrss);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);
    layout->addLayout(strip);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_ed);
    layout->addWidget(st);

    connect(m_client, &BoardClient::subjectChanged, m_tit, &QLabel::setText);
    connect(m_client, &BoardClient::statusChanged, m_status, &QLabel::setText);
    connect(m_ed, &QLineEdit::returnPressed, this, &BoardWindow::edKeyPress);
    connect(m_trrss, &QCheckBox::toggled, this, &BoardWindow::trrssClick);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_ed->setFocus();
}

void BoardWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    setWindowTitle(tr("Orvane - %1's Board").arg(m_client->owner()));
    m_client->FormShow();
}

void BoardWindow::changeEvent(QEvent *event)
{
    // Brought to the front whenever it is activated.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        raise();
    QWidget::changeEvent(event);
}

void BoardWindow::edKeyPress()
{
    m_client->send(m_ed->text());
    m_ed->setFocus();
    m_ed->clear();
}

void BoardWindow::trrssClick(bool checked)
{
    set_window_alpha(this, checked ? 190 : 255);
}
