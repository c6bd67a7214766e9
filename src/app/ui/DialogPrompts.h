#pragma once

#include "app/core/UserPrompts.h"

class QWidget;

// The core's questions answered with the system's dialogs.
class DialogPrompts : public UserPrompts
{
public:
    explicit DialogPrompts(QWidget *parent);
    std::optional<QString> chooseFolder(const QString &prompt) override;
    void showMessage(const QString &text) override;
    std::optional<QString> askText(const QString &title, const QString &prompt) override;

private:
    QWidget *m_parent;
};
