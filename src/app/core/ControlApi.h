#pragma once

#include "net/core/RecordTree.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class ControlEvents;
class Node;

// One answer of the control interface: an HTTP status and a JSON object.
struct ControlReply
{
    int status = 200;
    QJsonObject body;
    QByteArray allow; // the methods of the path, for a 405

    static ControlReply error(int status, const QString &text);
};

// The endpoints of the control interface, over one copy: what a person with
// curl, or a script, needs to run a copy without a window. Each command is
// the one the window's menus call, and is refused (409) where the window
// would not offer it. Requests arrive here already authorized.
class ControlApi
{
public:
    // `events` numbers the log's entries.
    ControlApi(Node &node, const ControlEvents &events);

    // `method` as on the request line, `path` decoded, `body` as it came.
    ControlReply answer(const QByteArray &method, const QString &path, const QByteArray &body);

private:
    ControlReply userCommand(const QByteArray &method, const QString &identifier, const QStringList &command,
                             const QByteArray &body);
    // A folder of the user's shared (or private) folder, as the explorer
    // fetched it.
    ControlReply files(const QByteArray &method, RecordTree::Node *user, const QStringList &folder);
    ControlReply privateFiles(const QByteArray &method, RecordTree::Node *user, const QStringList &folder,
                              const QByteArray &body);
    ControlReply favourite(const QByteArray &method, RecordTree::Node *user);
    ControlReply start();
    ControlReply log() const;
    ControlReply changeSettings(const QByteArray &body);
    ControlReply uploadCommand(quint64 rowId, const QString &command, const QByteArray &body);
    ControlReply message(quint64 userNode, const QByteArray &body);
    ControlReply startSearch(const QByteArray &body);
    ControlReply startDownload(const QByteArray &body);
    ControlReply startFolderDownload(const QString &identifier, const QJsonObject &request);
    // The transfer limits, as the settings window sets them.
    ControlReply setLimits(const QByteArray &body);
    ControlReply downloadCommand(quint64 rowId, const QString &command, const QByteArray &body);

    Node &m_node;
    const ControlEvents &m_events;
};
