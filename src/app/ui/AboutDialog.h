#pragma once

#include <QDialog>

class ImageList;

// Borderless, centred, on top; a click anywhere closes it.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(const ImageList &images, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
