#pragma once

#include "app/core/ReportModel.h"
#include "net/core/RecordTree.h"

#include <QJsonArray>
#include <QJsonObject>

class Downloads;
class FolderDownload;
class Node;
class SecureChannel;
class UploadService;

// What the control interface shows of a copy, as JSON. Every text from a
// peer goes in as a JSON string value, never spliced into JSON text.
namespace ControlJson {

// The word for a user's status (the image of its node), as scripts read it.
QString statusWord(int status);
// Nickname, own address, public or private, start state and status line,
// the own keyprint and the "Encryption" setting in force.
QJsonObject state(Node &node);
// A user of the users tree with its group and what is known of its key:
// the keyprint pinned (null when none), whether it is spoken to securely,
// and whether it showed another key ("offeredKeyprint") since.
QJsonObject user(const RecordTree::Node &user, const SecureChannel &secure);
// The groups under "Home" in tree order, each with its users.
QJsonObject usersTree(Node &node);
// A folder the explorer fetched: its path, whether its listing is whole,
// and its entries, each file with the path that a download takes.
QJsonObject folder(const RecordTree::Node &folder);
// The search state and its results, with what a download of each needs.
QJsonObject search(Node &node);
// A row of the download or upload list: id, name, size, percent, status...
QJsonObject transfer(const ReportModel::Row &row);
QJsonArray transfers(const ReportModel &list);
// The rows of `list` named by `rowIds` that are still there, in that order.
QJsonArray transfers(const ReportModel &list, const QList<quint64> &rowIds);
// A folder download: id, user, the folder as the owner names it and as it
// is saved, "listing", "done" or "failed" (with the reason), the folders
// listed and the rows it made.
QJsonObject folderDownload(const FolderDownload &walk);
// The copy's folder downloads, oldest first.
QJsonArray folderDownloads(Node &node);
// The same with `offers`: the commands the list's menu offers for the row
// now (stop, resume, cancel, priority), for a page to offer the same.
QJsonObject download(const Downloads &downloads, const ReportModel::Row &row);
QJsonArray downloads(Downloads &downloads);
QJsonObject upload(const UploadService &uploads, const ReportModel::Row &row);
QJsonArray uploads(UploadService &uploads);

} // namespace ControlJson
