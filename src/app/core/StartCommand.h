#pragma once

#include <QString>

class Node;

// The Start command: own address, folders, listeners and the own node.
// Discovery takes over from the node's listenersStarted signal.
class StartCommand
{
public:
    explicit StartCommand(Node &node);
    void run();

    // The user's country as a calling code, from the system locale.
    static QString read_country_code();

private:
    bool ensureFolders();
    void StartListeners();

    Node &m_node;
};
