#pragma once

#include <QObject>
#include <QString>

class Node;
class Presence;

// Our side of a greeting: connect to a peer's control port, greet, record
// the answer. The connection lives about ten seconds after it connected.
class Greeter : public QObject
{
    Q_OBJECT
public:
    Greeter(Node &node, Presence &presence);

    // Opens a greeting connection to `address`, guarded by a connect watchdog.
    void greet(const QString &address);

private:
    Node &m_node;
    Presence &m_presence;
};
