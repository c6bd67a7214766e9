#pragma once

#include <QLabel>
#include <QUrl>

// A label that opens its target with the system's handler when clicked,
// bold while the mouse is over it. Without a target it is plain text.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);

    void setTarget(const QUrl &target);
    QUrl target() const { return m_target; }

Q_SIGNALS:
    void opened(const QUrl &target);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setBold(bool bold);
    QUrl m_target;
};
