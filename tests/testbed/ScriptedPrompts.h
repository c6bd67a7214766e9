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
    QStringList textAnswers;     // taken in order; an empty entry cancels
    QStringList questionsSeen;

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
    std::optional<QString> askText(const QString &title, const QString &prompt) override
    {
        questionsSeen << title + QLatin1Char('|') + prompt;
        if (textAnswers.isEmpty() || textAnswers.constFirst().isEmpty()) {
            if (!textAnswers.isEmpty())
                textAnswers.removeFirst();
            return std::nullopt;
        }
        return textAnswers.takeFirst();
    }
};
