/*
 * Builds the JSON that describes a copy: its state, users, fetched folders, search results and
 * transfers. Each function reads the live objects when called and returns a finished value,
 * keeping nothing between calls. Larger answers are made from smaller ones: the users tree from
 * single users, and the download and upload lists from a common transfer row to which the commands
 * on offer are added. Internal enum values become fixed words here, so scripts depend on these
 * words rather than on the enums.
 */
#include "app/core/ControlJson.h"

#include "app/core/Node.h"
#include "net/core/Greeting.h"
#include "net/core/RouterPorts.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "share/core/ExplorerListing.h"
#include "share/core/Search.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/FolderDownload.h"
#include "transfer/core/FolderDownloads.h"
#include "transfer/core/UploadService.h"


namespace ControlJson {

// Both lists lay out their cells alike, so one row shape serves both.
static_assert(int(Downloads::StatusCell) == int(UploadService::StatusCell)
              && int(Downloads::SizeCell) == int(UploadService::SizeCell)
              && int(Downloads::SpeedCell) == int(UploadService::SpeedCell)
              && int(Downloads::PriorityCell) == int(UploadService::PriorityCell)
              && int(Downloads::UserCell) == int(UploadService::UserCell));

namespace {

// There is no default case, which lets a compiler that checks switches point out a state added
// without a word. The empty string is only for a value outside the enum.
QString startWord(CopyState::StartState state)
{
    switch (state) {
    case CopyState::StartState::Idle:
        return QStringLiteral("idle");
    case CopyState::StartState::Starting:
        return QStringLiteral("starting");
    case CopyState::StartState::Running:
        return QStringLiteral("running");
    case CopyState::StartState::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// A size cell as a number; the text as it came when it is none.
QJsonValue sizeOf(const QString &text)
{
    // Only text that is a plain whole number converts: "1024" becomes the number 1024, while
    // "1,024" or an empty cell stays a string. A reader has to accept both types.
    bool isNumber = false;
    const qint64 size = text.toLongLong(&isNumber);
    return isNumber ? QJsonValue(size) : QJsonValue(text);
}

} // namespace

// A status without a word of its own gives "unknown"; user() sends the number as well, so such
// values can still be told apart.
QString statusWord(int status)
{
    switch (status) {
    case Greeting::PublicUser:
        return QStringLiteral("online");
    case Greeting::ReachesUs:
        return QStringLiteral("reaches-us");
    case Greeting::Firewalled:
        return QStringLiteral("firewalled");
    case Greeting::Own:
        return QStringLiteral("own");
    case Greeting::PrivateReachable:
        return QStringLiteral("online-private");
    case Greeting::PublicBoard:
        return QStringLiteral("online-board");
    case Greeting::PrivateBoard:
        return QStringLiteral("online-private-board");
    case Greeting::PollFailed:
        return QStringLiteral("poll-failed");
    case Greeting::InvitationPending:
        return QStringLiteral("invitation-pending");
    case Greeting::InvitationAccepted:
        return QStringLiteral("invitation-accepted");
    default:
        return QStringLiteral("unknown");
    }
}

// The last outcome the router object holds, nested in state() under "router". The ports are
// widened to int to become JSON numbers.
QJsonObject router(const RouterPorts::Outcome &outcome)
{
    QJsonArray ports;
    for (quint16 port : outcome.ports)
        ports << int(port);
    return {{QStringLiteral("result"), outcome.result},
            {QStringLiteral("line"), outcome.line},
            {QStringLiteral("protocol"), outcome.protocol},
            {QStringLiteral("externalAddress"), outcome.externalAddress},
            {QStringLiteral("ports"), ports}};
}

// A snapshot put together from the settings, the copy's state, the users tree, the secure channel
// and the router. The limits are the values in the settings, not measured speeds.
QJsonObject state(Node &node)
{
    const Settings &s = node.settings();
    return {{QStringLiteral("nickname"), s.nick_name},
            {QStringLiteral("identifier"), s.machine_id},
            {QStringLiteral("address"), node.state().OwnAddress()},
            {QStringLiteral("public"), node.state().IsPublic()},
            {QStringLiteral("started"), node.state().Started()},
            {QStringLiteral("state"), startWord(node.state().startState())},
            {QStringLiteral("statusLine"), node.state().statusLine().trimmed()},
            {QStringLiteral("usersLine"), node.users().statusText()},
            {QStringLiteral("keyprint"), node.secure().keyprint()},
            {QStringLiteral("encryption"), SecureChannel::modeName(node.secure().mode())},
            {QStringLiteral("router"), router(node.router().outcome())},
            {QStringLiteral("downloadLimit"), s.download_limit},
            {QStringLiteral("uploadLimit"), s.upload_limit},
            {QStringLiteral("downloadsAtOnce"), s.downloads_at_once}};
}

// `user.image` is the status: it is sent as a word for reading and as the raw number. A node
// without a parent gets an empty group.
QJsonObject user(const RecordTree::Node &user, const SecureChannel &secure)
{
    const QString identifier = user.rec.MachineId;
    const std::optional<KnownPeers::Pin> pin = secure.pinOf(identifier);
    const SecureChannel::Standing standing = secure.standing(identifier);
    // "secure" and "keyChanged" come from one standing, so they are never both true; both false
    // means any other standing. A missing pin is sent as null, so the "keyprint" key is present
    // either way.
    QJsonObject shown{{QStringLiteral("nickname"), user.text},
                      {QStringLiteral("identifier"), identifier},
                      {QStringLiteral("address"), user.rec.Address},
                      {QStringLiteral("status"), statusWord(user.image)},
                      {QStringLiteral("statusCode"), user.image},
                      {QStringLiteral("group"), user.parent ? user.parent->text : QString()},
                      {QStringLiteral("keyprint"), pin ? QJsonValue(pin->keyprint) : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("secure"), standing == SecureChannel::Standing::Secure},
                      {QStringLiteral("keyChanged"), standing == SecureChannel::Standing::KeyChanged}};
    // Present only after a key change. "keyprint" still shows the pinned key then, so a reader has
    // both to compare.
    if (standing == SecureChannel::Standing::KeyChanged)
        shown.insert(QStringLiteral("offeredKeyprint"), secure.offeredKey(identifier));
    return shown;
}

// Goes exactly two levels down, groups and their direct children. A group without users is still
// listed, with an empty array.
QJsonObject usersTree(Node &node)
{
    QJsonArray groups;
    for (const auto &group : node.users().home()->children) {
        QJsonArray users;
        for (const auto &child : group->children)
            users.append(user(*child, node.secure()));
        groups.append(QJsonObject{{QStringLiteral("name"), group->text}, {QStringLiteral("users"), users}});
    }
    return {{QStringLiteral("groups"), groups}};
}

// Until the listing is done, "entries" is empty and "complete" is false; an empty folder also has
// no entries, but "complete" is true. Readers have to check "complete" before taking a folder as
// empty.
QJsonObject folder(const RecordTree::Node &folder)
{
    QJsonArray entries;
    // Folder paths are wire paths that start with a backslash (the root is
    // one alone); a download takes a file's path without it.
    const QString base = folder.rec.FolderPath.mid(1);
    // A listing that is still arriving is not parsed at all, so no partial entries are shown.
    if (folder.rec.ListingDone) {
        for (const ExplorerListing::Entry &entry : ExplorerListing::read(folder.rec.Listing).entries) {
            // Names come as bytes and are decoded with the system's 8-bit encoding, sizes as
            // Latin-1.
            const QString name = QString::fromLocal8Bit(entry.name);
            QJsonObject item{{QStringLiteral("name"), name}, {QStringLiteral("folder"), entry.folder}};
            if (!entry.folder) {
                item.insert(QStringLiteral("size"), sizeOf(QString::fromLatin1(entry.size)));
                item.insert(QStringLiteral("path"), base + name);
            }
            entries.append(item);
        }
    }
    return {{QStringLiteral("path"), folder.rec.FolderPath},
            {QStringLiteral("complete"), folder.rec.ListingDone},
            {QStringLiteral("entries"), entries}};
}

// "running" follows whether the search can be stopped now. The results are in list order, and each
// carries the owner's identifier and address next to the path.
QJsonObject search(Node &node)
{
    Search &search = node.search();
    QJsonArray results;
    const ReportModel &list = search.list();
    for (int i = 0; i < list.count(); ++i) {
        const ReportModel::Row *row = list.rowAt(i);
        results.append(QJsonObject{{QStringLiteral("path"), row->caption},
                                   {QStringLiteral("size"), sizeOf(row->cells.value(Search::SizeCell))},
                                   {QStringLiteral("user"), row->cells.value(Search::UserCell)},
                                   {QStringLiteral("identifier"), row->rec.OwnerId},
                                   {QStringLiteral("address"), row->rec.Host}});
    }
    return {{QStringLiteral("running"), search.stopEnabled()},
            {QStringLiteral("state"), search.panel(Search::StatePanel)},
            {QStringLiteral("results"), results}};
}

// Serves uploads too, though it uses the cell numbers of Downloads; the static_assert at the top
// stops the build if the two layouts drift apart. "priority" is the text in the cell,
// "priorityLevel" the number behind it. The id is cast because QJsonValue has no constructor for
// unsigned 64-bit numbers.
QJsonObject transfer(const ReportModel::Row &row)
{
    return {{QStringLiteral("id"), qint64(row.id)},
            {QStringLiteral("name"), row.caption},
            {QStringLiteral("size"), sizeOf(row.cells.value(Downloads::SizeCell))},
            {QStringLiteral("percent"), row.rec.Percent},
            {QStringLiteral("status"), row.cells.value(Downloads::StatusCell)},
            {QStringLiteral("speed"), row.cells.value(Downloads::SpeedCell)},
            {QStringLiteral("priority"), row.cells.value(Downloads::PriorityCell)},
            {QStringLiteral("priorityLevel"), row.rec.Priority},
            {QStringLiteral("user"), row.cells.value(Downloads::UserCell)}};
}

QJsonArray transfers(const ReportModel &list)
{
    QJsonArray rows;
    for (int i = 0; i < list.count(); ++i)
        rows.append(transfer(*list.rowAt(i)));
    return rows;
}

// The result can be shorter than `rowIds`, so positions in the two don't match up; use the "id" in
// each row. A repeated id gives a repeated row: 7, 9, 7 with 9 gone gives row 7 twice.
QJsonArray transfers(const ReportModel &list, const QList<quint64> &rowIds)
{
    QJsonArray rows;
    for (quint64 id : rowIds)
        if (const ReportModel::Row *row = list.find(id))
            rows.append(transfer(*row));
    return rows;
}

namespace {

QString walkWord(FolderDownload::State state)
{
    switch (state) {
    case FolderDownload::State::Listing:
        return QStringLiteral("listing");
    case FolderDownload::State::Done:
        return QStringLiteral("done");
    case FolderDownload::State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

// "rows" holds only row ids, not the rows. "reason" is there only when the state is "failed", so a
// reader should look at the state first.
QJsonObject folderDownload(const FolderDownload &walk)
{
    QJsonArray rows;
    for (quint64 id : walk.rows())
        rows.append(qint64(id));
    QJsonObject shown{{QStringLiteral("id"), qint64(walk.id())},
                      {QStringLiteral("user"), walk.user()},
                      {QStringLiteral("folder"), walk.remoteFolder()},
                      {QStringLiteral("savedAs"), walk.localFolder()},
                      {QStringLiteral("state"), walkWord(walk.state())},
                      {QStringLiteral("foldersListed"), walk.foldersDone()},
                      {QStringLiteral("foldersFailed"), walk.foldersFailed()},
                      {QStringLiteral("filesNotAsked"), walk.filesRefused()},
                      {QStringLiteral("rows"), rows}};
    if (walk.state() == FolderDownload::State::Failed)
        shown.insert(QStringLiteral("reason"), walk.reason());
    return shown;
}

// Keeps the order in which the node's folder downloads hand out their walks.
QJsonArray folderDownloads(Node &node)
{
    QJsonArray walks;
    for (const FolderDownload *walk : node.folderDownloads().walks())
        walks.append(folderDownload(*walk));
    return walks;
}

// Asks the list's own menu logic with a selection of just this row, so the rules for what is
// offered stay in one place. The answer holds for this moment only. ControlEvents uses the same
// function for changed rows, which gives events and full lists the same shape.
QJsonObject download(const Downloads &downloads, const ReportModel::Row &row)
{
    const Downloads::Menu menu = downloads.pp_dwldPopup({row.id});
    QJsonObject shown = transfer(row);
    shown.insert(QStringLiteral("offers"), QJsonObject{{QStringLiteral("stop"), menu.stop},
                                                       {QStringLiteral("resume"), menu.resume},
                                                       {QStringLiteral("cancel"), menu.cancel},
                                                       {QStringLiteral("priority"), menu.priority}});
    return shown;
}

QJsonArray downloads(Downloads &downloads)
{
    QJsonArray rows;
    for (int i = 0; i < downloads.list().count(); ++i)
        rows.append(download(downloads, *downloads.list().rowAt(i)));
    return rows;
}

// Like download(), but the upload menu has only cancel and priority, so "stop" and "resume" are
// absent rather than false.
QJsonObject upload(const UploadService &uploads, const ReportModel::Row &row)
{
    const UploadService::MenuState menu = uploads.pp_uploadPopup({row.id});
    QJsonObject shown = transfer(row);
    shown.insert(QStringLiteral("offers"),
                 QJsonObject{{QStringLiteral("cancel"), menu.cancel}, {QStringLiteral("priority"), menu.priority}});
    return shown;
}

// Asks for the menu state once per row, as each row is its own selection.
QJsonArray uploads(UploadService &uploads)
{
    QJsonArray rows;
    for (int i = 0; i < uploads.list().count(); ++i)
        rows.append(upload(uploads, *uploads.list().rowAt(i)));
    return rows;
}

} // namespace ControlJson
