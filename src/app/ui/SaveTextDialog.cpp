#include "app/ui/SaveTextDialog.h"

#include <QFile>
#include <QFileDialog>

void save_text_as(QWidget *parent, const QString &text)
{
    QFileDialog dialog(parent, QString(), QString(), QStringLiteral("All files ( *.* ) (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QFile file(dialog.selectedFiles().constFirst());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toLocal8Bit());
}
