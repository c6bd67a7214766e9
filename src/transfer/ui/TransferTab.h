#pragma once

#include <QWidget>

class ImageList;
class QCheckBox;

// A transfer page (downloads or uploads): the list and, under it, the count
// panel with the "Auto-Clean Completed" box.
class TransferTab : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Downloads, Uploads };
    TransferTab(Kind kind, const ImageList &images, QWidget *parent = nullptr);
    QCheckBox *autoClean() const { return m_autoClean; }

private:
    QCheckBox *m_autoClean;
};
