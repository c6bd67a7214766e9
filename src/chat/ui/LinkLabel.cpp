/*
 * Makes a plain-text label act as a link once it has an accepted target. setTarget is the one
 * place that stores a target; the mouse and key handlers check that it is not empty before they
 * call open(), which does not check again.
 */
#include "chat/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Only mail and web targets are ever opened: a peer chooses the text.
bool opensSafely(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("mailto") || scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

// A target with another scheme, or with none, is replaced by an empty QUrl, which also drops an
// earlier target. Cursor, tooltip and focus policy then follow from the stored value, not from the
// argument.
void LinkLabel::setTarget(const QUrl &target)
{
    m_target = opensSafely(target) ? target : QUrl();
    setCursor(m_target.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setToolTip(m_target.isEmpty() ? QString() : m_target.toString());
    // A link is a control: the keyboard reaches it and opens it too.
    setFocusPolicy(m_target.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void LinkLabel::open()
{
    Q_EMIT opened(m_target);
    QDesktopServices::openUrl(m_target);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // A key that opens the link is not passed on; otherwise Enter could travel up to a surrounding
    // dialog and press its default button.
    if (!m_target.isEmpty() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        open();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent *event)
{
    setBold(true);
    QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent *event)
{
    setBold(false);
    QLabel::focusOutEvent(event);
}

void LinkLabel::setBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void LinkLabel::enterEvent(QEnterEvent *event)
{
    if (!m_target.isEmpty())
        setBold(true);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    setBold(false);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The release has to fall inside the label, so pressing the button and dragging away cancels
    // the click.
    if (event->button() == Qt::LeftButton && !m_target.isEmpty() && rect().contains(event->position().toPoint()))
        open();
    QLabel::mouseReleaseEvent(event);
}
