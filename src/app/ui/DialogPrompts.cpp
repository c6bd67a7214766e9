#include "app/ui/DialogPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

DialogPrompts::DialogPrompts(QWidget *parent)
    : m_parent(parent)
{
}

std::optional<QString> DialogPrompts::chooseFolder(const QString &prompt)
{
    const QString folder = QFileDialog::getExistingDirectory(m_parent, prompt);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void DialogPrompts::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Orvane"), text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> DialogPrompts::askText(const QString &title, const QString &prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}
