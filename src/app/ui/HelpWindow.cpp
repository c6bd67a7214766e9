#include "app/ui/HelpWindow.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// The resource lives in a static library: it is registered by name.
static void registerGuide()
{
    Q_INIT_RESOURCE(help);
}

namespace {

// A heading's anchor as the guide's links name it: its words in lower case,
// joined by hyphens, punctuation left out.
QString anchorOf(const QString &heading)
{
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-'))
            anchor += c;
        else if (c.isSpace())
            anchor += QLatin1Char('-');
    }
    return anchor;
}

// Markdown headings carry no anchors of their own: each gets its name, so
// that the contents' links lead to it.
void nameHeadings(QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({anchorOf(block.text())});
        cursor.mergeCharFormat(format);
    }
}

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new QTextBrowser(this))
{
    registerGuide();
    setObjectName(QStringLiteral("help"));
    setWindowTitle(tr("Orvane - Help"));
    m_browser->setObjectName(QStringLiteral("guide"));
    m_browser->setAccessibleName(tr("User guide"));
    m_browser->setOpenExternalLinks(true);
    m_browser->setTabChangesFocus(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setText(tr("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto *back = buttons->addButton(tr("Back"), QDialogButtonBox::ActionRole);
    back->setObjectName(QStringLiteral("back"));
    back->setEnabled(false);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addWidget(buttons);
    resize(640, 560);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { nameHeadings(m_browser->document()); });
    m_browser->setSource(QUrl(QString::fromLatin1(GuideUrl)), QTextDocument::MarkdownResource);
    nameHeadings(m_browser->document());
}

void HelpWindow::showSection(const QString &anchor)
{
    if (anchor.isEmpty())
        m_browser->home();
    else
        m_browser->scrollToAnchor(anchor);
}
