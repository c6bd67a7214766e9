#pragma once

#include <QWidget>

class QPlainTextEdit;
class QSplitter;
class QToolButton;

// The input panel of a chat window: the box `ed` and the button "Send".
// Enter (or Ctrl+Enter) sends, Shift+Enter starts a new line, as in the
// board window; "Send" is enabled exactly when the box is not empty.
class ChatInput : public QWidget
{
    Q_OBJECT
public:
    explicit ChatInput(QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_ed; }
    QToolButton *sendButton() const { return m_send; }
    // The window's upper part over this panel, with a splitter between them
    // that lets neither vanish.
    QSplitter *splitBelow(QWidget *above, int aboveHeight);

Q_SIGNALS:
    // The user sent `text`; the box is empty again.
    void sendRequested(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ch_sendClick();

    QPlainTextEdit *m_ed;
    QToolButton *m_send;
};
