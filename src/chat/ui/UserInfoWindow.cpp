/*
 * Shows a user's info card, filled in one of two ways. Normally the first show starts an
 * InfoRequest, whose signals update the status line and deliver the fields; showAnswered instead
 * takes a card that has already arrived. Both ways end in fill_info_window. Apart from the card,
 * showKey displays what the secure channel knows about the peer's key and resizes the window to
 * suit, again whenever that peer's standing changes.
 */
#include "chat/ui/UserInfoWindow.h"

#include "app/core/CopyContext.h"
#include "app/core/Settings.h"
#include "app/ui/KeyprintText.h"
#include "chat/core/InfoRequest.h"
#include "chat/ui/LinkLabel.h"
#include "net/core/SecureChannel.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Stands in each of the six value rows until a card arrives.
const QString Unfilled = QStringLiteral("-----------------------");

QFrame *line(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setStyleSheet(QStringLiteral("color: white"));
    return f;
}

} // namespace

UserInfoWindow::UserInfoWindow(const CopyContext &copy, const QString &nickname, const QString &address,
                               const QString &identifier, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_copy(copy)
    , m_identifier(identifier)
    , m_request(new InfoRequest(copy, nickname, address, this))
    , m_niky(new QLabel(tr("User Nick-Name"), this))
    , m_n0(new QLabel(Unfilled, this))
    , m_n1(new LinkLabel(this))
    , m_n2(new QLabel(Unfilled, this))
    , m_n3(new QLabel(Unfilled, this))
    , m_n4(new QLabel(Unfilled, this))
    , m_n5(new LinkLabel(this))
    , m_key(keyprintLabel(QString(), this))
    , m_st(new QLabel(QStringLiteral("---"), this))
{
    setObjectName(QStringLiteral("TF5"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Orvane - User-info ..."));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(23, 64, 85));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    // Every text here comes from the peer: plain text only.
    m_niky->setObjectName(QStringLiteral("niky"));
    m_niky->setTextFormat(Qt::PlainText);
    m_niky->setAlignment(Qt::AlignCenter);
    m_niky->setFont(QFont(QStringLiteral("Times New Roman"), 24, QFont::Bold));
    m_niky->setText(nickname);
    m_n1->setText(Unfilled);
    m_n5->setText(Unfilled);
    // Values, names and captions are parallel lists: the index is the grid row, and fieldText
    // counts rows in the same order. A new row has to be added to all of them at the same place.
    const QList<QLabel *> values{m_n0, m_n1, m_n2, m_n3, m_n4, m_n5};
    const QStringList names{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2"),
                            QStringLiteral("n3"), QStringLiteral("n4"), QStringLiteral("n5")};
    const QStringList captions{tr("Name : "),      tr("E-mail :"),    tr("Country : "),
                               tr("Interests : "), tr("Languages : "), tr("Home-page : ")};
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < values.size(); ++i) {
        auto *caption = new QLabel(captions.at(i), this);
        caption->setFont(bold);
        caption->setStyleSheet(QStringLiteral("color: rgb(225, 174, 19)"));
        values.at(i)->setObjectName(names.at(i));
        values.at(i)->setTextFormat(Qt::PlainText);
        values.at(i)->setStyleSheet(QStringLiteral("color: white"));
        caption->setBuddy(values.at(i));
        // The accessible name is the caption up to its colon, without outer spaces: "E-mail :"
        // becomes "E-mail".
        values.at(i)->setAccessibleName(captions.at(i).section(QLatin1Char(':'), 0, 0).trimmed());
        grid->addWidget(caption, i, 0);
        grid->addWidget(values.at(i), i, 1);
    }
    grid->setColumnStretch(1, 1);
    m_st->setObjectName(QStringLiteral("st"));
    m_st->setTextFormat(Qt::PlainText);
    m_st->setStyleSheet(QStringLiteral("color: white"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(2);
    layout->addWidget(m_niky);
    layout->addWidget(line(this));
    layout->addLayout(grid);
    m_key->setObjectName(QStringLiteral("keyprint"));
    m_key->setStyleSheet(QStringLiteral("color: white"));
    layout->addWidget(m_key);
    layout->addWidget(line(this));
    layout->addWidget(m_st);

    connect(m_request, &InfoRequest::statusChanged, m_st, &QLabel::setText);
    connect(m_request, &InfoRequest::cardReceived, this, &UserInfoWindow::fill_info_window);
    // The signal reports changes for any peer, so others are filtered out by identifier. With this
    // window as the context object, the connection ends when the window is destroyed.
    connect(&copy.secure(), &SecureChannel::standingChanged, this, [this](const QString &changed) {
        if (changed == m_identifier)
            showKey();
    });
    // Has to run after the layout is installed, because showKey reads its spacing, and before the
    // centring below, which needs the final size.
    showKey();
    // Centred on its parent, the main window, when it has one.
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && !parent)
        move(screen->availableGeometry().center() - rect().center());
}

// Has three outcomes: a pinned key shows its keyprint and first date, plus the offered key if it
// has changed; an identifier without a pin shows "plain connection"; an empty identifier hides the
// label. Can be called again at any time after construction, as it rebuilds text and size from
// scratch.
void UserInfoWindow::showKey()
{
    // The card's own size, taller by the lines about the key.
    constexpr int Width = 414;
    constexpr int CardHeight = 189;
    const SecureChannel &secure = m_copy.secure();
    const std::optional<KnownPeers::Pin> pin = m_identifier.isEmpty() ? std::nullopt : secure.pinOf(m_identifier);
    // Eleven spaces, the length of the untranslated captions "Keyprint : " and "New key  : ".
    const QString indent(11, QLatin1Char(' '));
    QString text;
    if (pin) {
        text = tr("Keyprint : ") + keyprintInLines(pin->keyprint, indent) + QLatin1Char('\n')
            + tr("first seen on %1").arg(pin->firstSeen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
        if (secure.standing(m_identifier) == SecureChannel::Standing::KeyChanged)
            text += QLatin1Char('\n') + tr("KEY CHANGED: compare it, then \"Trust new key\"") + QLatin1Char('\n')
                + tr("New key  : ") + keyprintInLines(secure.offeredKey(m_identifier), indent);
    } else if (!m_identifier.isEmpty()) {
        text = tr("plain connection");
    }
    m_key->setText(text);
    m_key->setVisible(!text.isEmpty());
    // The size hint is read after the new text is set. With a hint of 30 and the layout's spacing
    // of 2, the window becomes 189 + 32 = 221 high; without text it stays at 189.
    const int extra = text.isEmpty() ? 0 : m_key->sizeHint().height() + layout()->spacing();
    setFixedSize(Width, CardHeight + extra);
}

QString UserInfoWindow::keyText() const
{
    return m_key->text();
}

void UserInfoWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, for example after being hidden; the flag lets only the
    // first show start the request.
    if (!m_started) {
        m_started = true;
        m_request->start();
    }
}

// The request is marked before show(), because showEvent calls start() on it here as well. The
// status line is written by hand, from the nickname: "Ann - info."
void UserInfoWindow::showAnswered(const QByteArray &card, int firstField)
{
    m_request->markAnswered();
    m_st->setText(m_niky->text() + tr(" - info."));
    fill_info_window(InfoCard::read(card, firstField));
    show();
}

// The card's fields are bytes in the local 8-bit encoding and are decoded for display, while the
// link targets are built from the raw bytes. A target that LinkLabel refuses leaves that row as
// plain text.
void UserInfoWindow::fill_info_window(const InfoCard::Fields &f)
{
    m_n0->setText(QString::fromLocal8Bit(f.name));
    m_n1->setText(QString::fromLocal8Bit(f.e_mail));
    m_n2->setText(QString::fromLocal8Bit(f.country));
    m_n3->setText(QString::fromLocal8Bit(f.interests));
    m_n4->setText(QString::fromLocal8Bit(f.lang));
    m_n5->setText(QString::fromLocal8Bit(f.h_page));
    m_n1->setTarget(InfoCard::mailTarget(f.e_mail, m_copy.settings().nick_name));
    m_n5->setTarget(InfoCard::homePageTarget(f.h_page));
}

QString UserInfoWindow::statusText() const
{
    return m_st->text();
}

// Rows run from 0 (name) to 5 (home page); any other row, such as -1 or 6, gives an empty string.
// A row not yet filled returns its dashes.
QString UserInfoWindow::fieldText(int row) const
{
    const QList<QLabel *> values{m_n0, m_n1, m_n2, m_n3, m_n4, m_n5};
    return row >= 0 && row < values.size() ? values.at(row)->text() : QString();
}
