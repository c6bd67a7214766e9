#pragma once

#include <QString>

#include <optional>

// The few places where the core asks the user something. The windows
// implement it with dialogs; tests answer with scripted replies.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    // The chosen folder, without a trailing separator (but "/" for the root);
    // nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(const QString &prompt) = 0;
    virtual void showMessage(const QString &text) = 0;
    // A line of text typed by the user; nothing when cancelled.
    virtual std::optional<QString> askText(const QString &title, const QString &prompt) = 0;
    // The same for a password: what is typed is not shown.
    virtual std::optional<QString> askSecret(const QString &title, const QString &prompt) = 0;
};
