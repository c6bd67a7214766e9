#pragma once

#include "app/core/UserPrompts.h"

#include <QStringList>

#include <functional>

// Answers the core's questions from a script and remembers what was asked.
class ScriptedPrompts : public UserPrompts
{
public:
    QStringList folderAnswers;   // taken in order; an empty entry cancels
    QStringList promptsSeen;
    QStringList messagesShown;
    QStringList textAnswers;     // taken in order; an empty entry cancels
    QStringList questionsSeen;
    QStringList secretsAsked;    // the questions asked for a password
    // Runs while a folder chooser is open, as events do in its own loop.
    std::function<void()> whileChoosing;

    std::optional<QString> chooseFolder(const QString &prompt) override
    {
        promptsSeen << prompt;
        if (whileChoosing)
            whileChoosing();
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
    std::optional<QString> askSecret(const QString &title, const QString &prompt) override
    {
        secretsAsked << title + QLatin1Char('|') + prompt;
        return askText(title, prompt);
    }
};
