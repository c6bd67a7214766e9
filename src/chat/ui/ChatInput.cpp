/*
 * Turns key presses and button clicks into one sendRequested signal per message. Enter is caught
 * by an event filter on the editor, a click comes from the button, and both end in ch_sendClick.
 * The editor's textChanged signal keeps the button's state in step with the box.
 */
#include "chat/ui/ChatInput.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>

namespace {
// The panel cannot be made lower than this.
constexpr int MinHeight = 32;
} // namespace

ChatInput::ChatInput(QWidget *parent)
    : QWidget(parent)
    , m_ed(new QPlainTextEdit(this))
    , m_send(new QToolButton(this))
{
    setMinimumHeight(MinHeight);
    m_ed->setObjectName(QStringLiteral("ed"));
    m_ed->setFont(QFont(QStringLiteral("Courier New"), 10));
    m_ed->setToolTip(tr("[ Enter ] to send, [ Shift + Enter ] for a new line"));
    m_ed->setAccessibleName(tr("Message"));
    m_ed->setTabChangesFocus(true);
    m_ed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ed->installEventFilter(this);
    m_send->setObjectName(QStringLiteral("ch_send"));
    m_send->setText(tr("Send"));
    m_send->setFocusPolicy(Qt::StrongFocus);
    m_send->setAutoRaise(true);
    m_send->setMinimumWidth(60);
    m_send->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_send->setEnabled(false);
    connect(m_ed, &QPlainTextEdit::textChanged, this,
            [this] { m_send->setEnabled(!m_ed->document()->isEmpty()); });
    connect(m_send, &QToolButton::clicked, this, &ChatInput::ch_sendClick);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_ed, 1);
    layout->addWidget(m_send);
}

// Adding the widgets to the splitter reparents them, so the splitter first takes this panel's
// parent and then becomes it. On a resize the extra height goes to the upper part, the only one
// with a stretch factor.
QSplitter *ChatInput::splitBelow(QWidget *above, int aboveHeight)
{
    auto *splitter = new QSplitter(Qt::Vertical, parentWidget());
    splitter->addWidget(above);
    splitter->addWidget(this);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({aboveHeight, 50});
    return splitter;
}

bool ChatInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ed && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter breaks the line; Enter sends, and so does Ctrl+Enter.
            if (key->modifiers().testFlag(Qt::ShiftModifier)) {
                // Returning true below keeps the key from the editor, so the line break and the
                // scroll to the cursor are done here. Shift is tested first: Ctrl+Shift+Enter
                // breaks the line too.
                m_ed->textCursor().insertText(QStringLiteral("\n"));
                m_ed->ensureCursorVisible();
            } else {
                ch_sendClick();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The text is copied before clear() wipes it, and the signal goes last, so that a slot finds the
// box already empty. Nothing is trimmed: a lone space is sent.
void ChatInput::ch_sendClick()
{
    const QString text = m_ed->toPlainText();
    if (text.isEmpty())
        return;
    m_ed->clear();
    m_ed->setFocus();
    m_send->setEnabled(false);
    Q_EMIT sendRequested(text);
}
