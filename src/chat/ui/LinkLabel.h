#pragma once

#include <QLabel>
#include <QUrl>

// A label that opens its target with the system's handler when clicked (or
// Enter or Space while it has the focus), bold while the mouse is over it
// or it has the focus. Without a target it is plain text.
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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void open();
    void setBold(bool bold);
    QUrl m_target;
};
