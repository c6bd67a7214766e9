#pragma once

#include <QDialog>

// The fixed how-to-begin window, on top of the others.
class QuickStartDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QuickStartDialog(QWidget *parent = nullptr);
};
