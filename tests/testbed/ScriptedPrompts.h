#pragma once

#include "app/core/UserPrompts.h"

#include <QStringList>

// Answers the core's questions from a script and remembers what was asked.
class ScriptedPrompts : public UserPrompts
{
public:
    QStringList folderAnswers;   // taken in order; an empty entry cancels
    QStringList promptsSeen;
    QStringList messagesShown;

    std::optional<QString> chooseFolder(const QString &prompt) override
    {
        promptsSeen << prompt;
        if (folderAnswers.isEmpty())
            return std::nullopt;
        const QString answer = folderAnswers.takeFirst();
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    }
    void showMessage(const QString &text) override { messagesShown << text; }
};
