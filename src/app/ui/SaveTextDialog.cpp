/*
 * Runs a modal save dialog and lets the log write itself into the chosen file. A cancelled dialog
 * or a file that does not open ends the call without a message.
 */
#include "app/ui/SaveTextDialog.h"

#include "app/core/EventLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>

void save_text_as(QWidget *parent, const EventLog &log)
{
    QFileDialog dialog(parent, QString(), QString(),
                       QCoreApplication::translate("SaveTextDialog", "All files ( *.* )") + QStringLiteral(" (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix: "notes" becomes "notes.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QFile file(dialog.selectedFiles().constFirst());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.writeText(file);
}
