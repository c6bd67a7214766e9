#pragma once

#include <QString>
#include <QList>
#include <QStringList>

class Node;
struct Settings;

// The Start command: own address, folders, listeners and the own node.
// Discovery takes over from the node's listenersStarted signal.
class StartCommand
{
public:
    explicit StartCommand(Node &node);
    void run();
    // The router's answer to a Start that asked it: public at `reachableAt`,
    // or private (empty) as the own address said.
    void routerSettled(const QString &reachableAt);

    // The user's country as a calling code, from the system locale.
    static QString read_country_code();

    // Start needs both folders. These say whether each is ready; `folderProblems`
    // names each setting that is not, with why, for a copy that cannot ask.
    static bool sharedFolderReady(const Settings &settings);
    static bool downloadsFolderReady(const Settings &settings);
    static QStringList folderProblems(const Settings &settings);

private:
    bool ensureFolders();
    // The public ports, each with the offset: what the router is asked to forward.
    QList<quint16> routerPorts() const;
    void StartListeners();

    Node &m_node;
};
