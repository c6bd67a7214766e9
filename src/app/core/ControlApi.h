#pragma once

#include "net/core/RecordTree.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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
    explicit ControlApi(Node &node);

    // `method` as on the request line, `path` decoded, `body` as it came.
    ControlReply answer(const QByteArray &method, const QString &path, const QByteArray &body);

private:
    ControlReply userCommand(const QByteArray &method, const QString &identifier, const QStringList &command,
                             const QByteArray &body);
    // A folder of the user's shared folder, as the explorer fetched it.
    ControlReply files(const QByteArray &method, RecordTree::Node *user, const QStringList &folder);
    ControlReply message(quint64 userNode, const QByteArray &body);
    ControlReply startSearch(const QByteArray &body);
    ControlReply startDownload(const QByteArray &body);
    ControlReply startFolderDownload(const QString &identifier, const QJsonObject &request);
    // The transfer limits, as the settings window sets them.
    ControlReply setLimits(const QByteArray &body);
    ControlReply downloadCommand(quint64 rowId, const QString &command);

    Node &m_node;
};
