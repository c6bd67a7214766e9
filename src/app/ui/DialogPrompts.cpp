/*
 * Answers the core's questions with modal dialogs, each of which looks up its owner at the moment
 * it opens. The core's texts pass through shown first. askText and askSecret share ask and differ
 * there only in the echo mode and the object name.
 */
#include "app/ui/DialogPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

DialogPrompts::DialogPrompts(QWidget *fallback)
    : m_fallback(fallback)
{
}

QWidget *DialogPrompts::owner() const
{
    // The modal window comes first because it blocks the others; a dialog owned by one of those
    // could open beneath it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_fallback;
}

QString DialogPrompts::shown(const QString &coreText)
{
    return QCoreApplication::translate("UserPrompts", coreText.toUtf8().constData());
}

std::optional<QString> DialogPrompts::chooseFolder(const QString &prompt)
{
    const QString folder = QFileDialog::getExistingDirectory(owner(), shown(prompt));
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void DialogPrompts::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Orvane"), shown(text), QMessageBox::Ok, owner());
    // By default the box guesses whether a text is markup; a name with angle brackets in it has to
    // show as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> DialogPrompts::askText(const QString &title, const QString &prompt)
{
    return ask(title, prompt, false);
}

std::optional<QString> DialogPrompts::askSecret(const QString &title, const QString &prompt)
{
    return ask(title, prompt, true);
}

std::optional<QString> DialogPrompts::ask(const QString &title, const QString &prompt, bool secret)
{
    QInputDialog dialog(owner());
    dialog.setObjectName(secret ? QStringLiteral("secret") : QStringLiteral("question"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(shown(title));
    dialog.setLabelText(shown(prompt));
    dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An empty text that was accepted is still an answer; only a dialog that was not accepted
    // gives nullopt.
    return dialog.textValue();
}
