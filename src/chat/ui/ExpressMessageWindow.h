#pragma once

#include <QWidget>

class ImageList;
class QLabel;
class QPlainTextEdit;

// One received express message, in a small window of its own that stays on
// top; closing it destroys it.
class ExpressMessageWindow : public QWidget
{
    Q_OBJECT
public:
    ExpressMessageWindow(const ImageList &images, const QString &nickname, const QString &text, const QTime &at);

    QString titleLine() const;
    QString body() const;

private:
    QLabel *m_bb;
    QPlainTextEdit *m_m;
};
