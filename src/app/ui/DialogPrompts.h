#pragma once

#include "app/core/UserPrompts.h"

class QWidget;

// The core's questions answered with the system's dialogs. Each dialog is
// parented to the program's window the user is working in (the settings
// window for its folder buttons), so that it opens above that window,
// centred on it, and never underneath one that stays on top.
class DialogPrompts : public UserPrompts
{
public:
    // `fallback`: the owner when none of the program's windows is active.
    explicit DialogPrompts(QWidget *fallback);
    std::optional<QString> chooseFolder(const QString &prompt) override;
    void showMessage(const QString &text) override;
    std::optional<QString> askText(const QString &title, const QString &prompt) override;
    std::optional<QString> askSecret(const QString &title, const QString &prompt) override;

    // The window a dialog opened now belongs to.
    QWidget *owner() const;
    // The core's fixed texts in the user's language; a text with a name in
    // it has no translation and is shown as it comes.
    static QString shown(const QString &coreText);

private:
    std::optional<QString> ask(const QString &title, const QString &prompt, bool secret);

    QWidget *m_fallback;
};
