#pragma once

#include <QDialog>

class ImageList;

// Borderless, centred on its window, on top; "Close", Escape or a click
// anywhere but on the keyprint closes it (the keyprint can be selected, to be
// read or copied to a peer).
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    // `keyprint`: this copy's own, shown under the version.
    AboutDialog(const ImageList &images, const QString &keyprint, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
