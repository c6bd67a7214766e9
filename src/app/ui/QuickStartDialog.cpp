/*
 * Builds a fixed list of instructions with one OK button, all in the constructor. The labels,
 * button box and layout have the dialog as their Qt parent, so they are destroyed with it.
 */
#include "app/ui/QuickStartDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QuickStartDialog::QuickStartDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TF9"));
    setWindowTitle(tr("Orvane - Quick Start"));
    auto *layout = new QVBoxLayout(this);
    const QStringList lines = {
        tr("1 - Select : View --> Settings... --> Local info : "),
        tr("- Enter a Nikname"),
        tr("- Browse a folder to share"),
        tr("- Save and exit settings."),
        tr("2 - Click Start button ..."),
        tr("3 - In \"Users List\" : Right-click a user for actions or double-click a user to eXplore his shared folder"),
        tr("Note : if you have a Fire-Wall enabled, users will not be able to see your shared folder or call you to chat.For more info, please see help"),
    };
    for (const QString &text : lines) {
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // The test reads the translated text, so a translation has to keep the leading hyphen for
        // its line to be indented under the numbered step.
        if (text.startsWith(QLatin1Char('-')))
            label->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(label);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The height stays free, because wrapped labels need more lines when a translation is longer.
    setFixedWidth(440);
}
