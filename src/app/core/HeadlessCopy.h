#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class Node;
class UserPrompts;

// A copy without a window, on a home server: nobody is there to answer, so
// nothing asks; what a window would show (express messages, chat lines) goes
// into the log; every log line is written to `out` as well; a Start that
// failed (the network not up yet) is tried again.
class HeadlessCopy : public QObject
{
    Q_OBJECT
public:
    HeadlessCopy(Node &node, std::FILE *out, QObject *parent = nullptr);
    ~HeadlessCopy() override;

    // The banner, then Start.
    void start();

    // A log line as it may reach a terminal or a journal: control characters
    // from peers' texts are shown as U+FFFD, never acted on.
    static QString printable(const QString &line);

private:
    void print(const QStringList &lines);
    void startStateChanged();

    Node &m_node;
    std::FILE *m_out;
    std::unique_ptr<UserPrompts> m_prompts;
};
