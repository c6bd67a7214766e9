#pragma once

#include <QWidget>

class ImageList;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// One received express message, in a small window of its own that stays on
// top; "Reply" asks for an answer to its sender. Closing it destroys it.
class ExpressMessageWindow : public QWidget
{
    Q_OBJECT
public:
    ExpressMessageWindow(const ImageList &images, const QString &nickname, const QString &text, const QTime &at);

    QString titleLine() const;
    QString body() const;
    QPushButton *replyButton() const { return m_reply; }

Q_SIGNALS:
    void replyRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void followPalette();

    QLabel *m_bb;
    QPlainTextEdit *m_m;
    QPushButton *m_reply;
};
