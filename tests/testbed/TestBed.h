#pragma once

#include "app/core/Node.h"
#include "net/core/RecordTree.h"
#include "testbed/ScriptedPrompts.h"

#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>

#include <memory>

// Several copies in one process, each on its own loopback address, all with
// one port offset and timings scaled down. Profiles live in a temporary
// folder with a shared and a downloads folder ready, so Start asks nothing.
// Every copy's log lines are printed as they come (the first few hundred of
// each), so that a failed run shows what the copies saw.
class TestBed
{
public:
    explicit TestBed(double timeScale = 0.01);
    ~TestBed();

    // Directory base addresses for the copies added from now on.
    void setDirectories(const QStringList &bases) { m_directories = bases; }
    // Timings for the copies added from now on, where a test needs one wait
    // apart from the others.
    void setTimings(const Timings &timings) { m_timings = timings; }
    // A free port on 127.0.0.1 (nothing listens there when this returns).
    static quint16 freePort();

    // A copy on `address` ("127.0.1.x" is public, "127.0.0.x" private).
    Node *addNode(const QString &address, const QString &nick = {});
    ScriptedPrompts &prompts(Node *node);
    // Ends a copy as the program does; addNode on its address starts it again on its profile.
    void removeNode(Node *node);
    const QList<Node *> &nodes() const { return m_nodes; }

    int portOffset() const { return m_portOffset; }
    QString root() const { return m_dir.path(); }
    const Timings &timings() const { return m_timings; }

    // A raw peer greets `node` on its control port from `from`; returns the
    // node's record of it once it holds that address, else null.
    RecordTree::Node *greetAs(Node *node, const QString &from, const QByteArray &nick, const QByteArray &id) const;

    // Starts every copy of `nodes` and has the first greet the others; true
    // once each of them knows the first and the first knows each of them.
    bool meet(const QList<Node *> &nodes) const;

    // `member` (a private copy) links in to `publicCopy`: they meet, the
    // public copy invites it, and the member's next poll brings its link.
    // The member's node on the public side once under "Local NetWork", else null.
    RecordTree::Node *linkUp(Node *publicCopy, Node *member) const;

    // `viewer` learns of `other` as a user under "On line users" with
    // `status`, at its address, as a greeting would have told it.
    RecordTree::Node *introduce(Node *viewer, Node *other, int status = 1) const;

    // An offset at which every port of the table is free on every address.
    static int findFreeOffset();

private:
    QTemporaryDir m_dir;
    Timings m_timings;
    int m_portOffset;
    // No directory unless a test brings one: port 1 refuses at once.
    QStringList m_directories{QStringLiteral("http://127.0.0.1:1/")};
    QList<Node *> m_nodes;
    QList<std::shared_ptr<ScriptedPrompts>> m_prompts;
    // Since the bed was made: the stamp of each log line printed.
    QElapsedTimer m_clock;
};

// The texts of the copy's log entries, lines joined by CR LF.
inline QStringList logTexts(Node *node)
{
    QStringList texts;
    for (const EventLog::Entry &e : node->log().entries())
        texts << e.lines.join(QStringLiteral("\r\n"));
    return texts;
}
