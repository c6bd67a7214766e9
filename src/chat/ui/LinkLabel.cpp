#include "chat/ui/LinkLabel.h"

#include <QDesktopServices>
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

void LinkLabel::setTarget(const QUrl &target)
{
    m_target = opensSafely(target) ? target : QUrl();
    setCursor(m_target.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setToolTip(m_target.isEmpty() ? QString() : m_target.toString());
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
    if (event->button() == Qt::LeftButton && !m_target.isEmpty() && rect().contains(event->position().toPoint())) {
        Q_EMIT opened(m_target);
        QDesktopServices::openUrl(m_target);
    }
    QLabel::mouseReleaseEvent(event);
}
