/*
 * Answers the requests of the control interface: a method, a path and a body go in, and a status
 * with a JSON object comes out. answer picks the handler by the parts of the path; a handler
 * checks the body, finds the user or row, often asks the matching popup menu whether the command
 * is offered, and then calls the same click methods as the menus. Helpers that can fail return
 * nothing and fill in a refusal, which the handler sends back as it is. Status 202 marks work that
 * was asked for but may finish later, so clients read the outcome with a further request or from
 * the events.
 */
#include "app/core/ControlApi.h"

#include "app/core/ControlEvents.h"
#include "app/core/ControlJson.h"
#include "app/core/ControlSettings.h"
#include "app/core/Node.h"
#include "chat/core/ExpressMessages.h"
#include "link/core/LinkHost.h"
#include "net/core/Greeting.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersMenu.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/Search.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/FolderDownload.h"
#include "transfer/core/FolderDownloads.h"
#include "transfer/core/UploadService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The third member, the list of allowed methods, stays empty; only notAllowed fills it.
ControlReply ok(int status, const QJsonObject &body)
{
    return {status, body, {}};
}

// The same text serves the message and the reply's allow field, so write several methods as a
// header wants them: "GET, POST".
ControlReply notAllowed(const QByteArray &methods)
{
    ControlReply reply = ControlReply::error(405, QStringLiteral("this path takes ") + QString::fromLatin1(methods));
    reply.allow = methods;
    return reply;
}

// The body as a JSON object, or the refusal to send instead.
std::optional<QJsonObject> objectOf(const QByteArray &body, ControlReply &refusal)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    // Both tests are needed, because an array such as [1] is valid JSON as well. An empty body
    // fails to parse and is refused; "{}" passes and is left to the checks of the single fields.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        // The refusal is written only on failure, so a caller may send it only after seeing an
        // empty result.
        refusal = ControlReply::error(400, QStringLiteral("the body must be a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

// A string field that must be there and not empty.
std::optional<QString> textOf(const QJsonObject &object, const QString &name, ControlReply &refusal)
{
    const QJsonValue value = object.value(name);
    // A missing field reads as undefined, which is no string, so it gets the same refusal as a
    // number or "". A string of blanks does pass.
    if (!value.isString() || value.toString().isEmpty()) {
        refusal = ControlReply::error(400, QStringLiteral("\"%1\" must be a non-empty string").arg(name));
        return std::nullopt;
    }
    return value.toString();
}

// A size from a search result of that owner and path; none without one.
std::optional<qint64> listedSize(Search &search, const QString &ownerId, const QString &path)
{
    // Looks through the rows in order, and the first match with a numeric size wins. The
    // comparison with the caption is exact, so the path must already have the backslashes of a
    // wire path.
    const ReportModel &list = search.list();
    for (int i = 0; i < list.count(); ++i) {
        const ReportModel::Row *row = list.rowAt(i);
        bool isNumber = false;
        const qint64 size = row->cells.value(Search::SizeCell).toLongLong(&isNumber);
        if (row->rec.OwnerId == ownerId && row->caption == path && isNumber)
            return size;
    }
    return std::nullopt;
}

// A priority of the lists' menus, from a body {"priority": -2..2}.
std::optional<int> priorityOf(const QByteArray &body, ControlReply &refusal)
{
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    if (!request)
        return std::nullopt;
    const QJsonValue value = request->value(QStringLiteral("priority"));
    // The default 99 lies outside the range, so a missing or non-numeric field can never look like
    // a priority. A fraction fails the comparison with its whole part: 1.5 against 1.
    const double given = value.toDouble(99);
    if (!value.isDouble() || given != double(int(given)) || given < -2 || given > 2) {
        refusal = ControlReply::error(400, QStringLiteral("\"priority\" must be a whole number from -2 to 2"));
        return std::nullopt;
    }
    return int(given);
}

// The log entries a page loads at first; newer ones come as events.
constexpr qsizetype LogEntriesShown = 500;

} // namespace

// Every refusal built here has the same body, {"error": text}, so a client can show it without
// knowing the endpoint.
ControlReply ControlReply::error(int status, const QString &text)
{
    return {status, {{QStringLiteral("error"), text}}, {}};
}

ControlApi::ControlApi(Node &node, const ControlEvents &events)
    : m_node(node)
    , m_events(events)
{
}

// Tells a wrong path from a wrong method: a known path with another method gets 405 and the
// methods it takes, and whatever matches no branch falls through to 404. The path must come
// without its query, as "state?x=1" would match nothing.
ControlReply ControlApi::answer(const QByteArray &method, const QString &path, const QByteArray &body)
{
    // Empty parts are dropped, so "/state", "state" and "/state/" are the same endpoint.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // value(0) gives an empty string for an empty list, so the path "/" needs no case of its own
    // and ends in 404.
    const QString first = parts.value(0);
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (parts.size() == 1) {
        if (first == QLatin1String("state"))
            return get ? ok(200, ControlJson::state(m_node)) : notAllowed("GET");
        if (first == QLatin1String("limits"))
            return post ? setLimits(body) : notAllowed("POST");
        if (first == QLatin1String("users"))
            return get ? ok(200, ControlJson::usersTree(m_node)) : notAllowed("GET");
        if (first == QLatin1String("search"))
            return get ? ok(200, ControlJson::search(m_node)) : post ? startSearch(body) : notAllowed("GET, POST");
        if (first == QLatin1String("downloads")) {
            // The rows of single files and the folder downloads that produce such rows are sent
            // together, so a page can show both from one request.
            if (get)
                return ok(200, {{QStringLiteral("downloads"), ControlJson::downloads(m_node.downloads())},
                                {QStringLiteral("folders"), ControlJson::folderDownloads(m_node)}});
            return post ? startDownload(body) : notAllowed("GET, POST");
        }
        if (first == QLatin1String("uploads"))
            return get ? ok(200, {{QStringLiteral("uploads"), ControlJson::uploads(m_node.uploads())}})
                       : notAllowed("GET");
        if (first == QLatin1String("start"))
            return post ? start() : notAllowed("POST");
        if (first == QLatin1String("log"))
            return get ? log() : notAllowed("GET");
        if (first == QLatin1String("settings"))
            return get ? ControlSettings::shown(m_node) : post ? changeSettings(body) : notAllowed("GET, POST");
    }
    // More than three parts are let through because a listing names its folders in the path:
    // /users/ID/files/Music/Live passes on "files", "Music" and "Live". At least one part is thus
    // left, which userCommand relies on when it reads the first.
    if (parts.size() >= 3 && first == QLatin1String("users"))
        return userCommand(method, parts[1], parts.mid(2), body);
    if (parts.size() == 3 && first == QLatin1String("downloads")) {
        if (!post)
            return notAllowed("POST");
        bool isNumber = false;
        const quint64 rowId = parts[1].toULongLong(&isNumber);
        // An id that is no number goes on as 0 and is looked up like any other id, so an unknown
        // command name is still reported before an unknown row.
        return downloadCommand(isNumber ? rowId : 0, parts[2], body);
    }
    if (parts.size() == 3 && first == QLatin1String("uploads")) {
        if (!post)
            return notAllowed("POST");
        bool isNumber = false;
        const quint64 rowId = parts[1].toULongLong(&isNumber);
        return uploadCommand(isNumber ? rowId : 0, parts[2], body);
    }
    return ControlReply::error(404, QStringLiteral("no such endpoint"));
}

// The checks run from the general to the particular: the command's name (404), its method (405),
// the user (404), and last whether the command is offered now (409). A wrong method is therefore
// reported even for a user that does not exist.
ControlReply ControlApi::userCommand(const QByteArray &method, const QString &identifier, const QStringList &command,
                                     const QByteArray &body)
{
    // Comparing the whole list refuses extra parts: "trust/x" is no endpoint. For "files" and
    // "private" only the first word is compared, since folder names may follow.
    const bool network = command == QStringList{QStringLiteral("network")};
    const bool messages = command == QStringList{QStringLiteral("messages")};
    const bool trust = command == QStringList{QStringLiteral("trust")};
    const bool listing = command.constFirst() == QLatin1String("files");
    const bool privateListing = command.constFirst() == QLatin1String("private");
    const bool favourite = command == QStringList{QStringLiteral("favorite")};
    if (!network && !messages && !trust && !listing && !privateListing && !favourite)
        return ControlReply::error(404, QStringLiteral("no such endpoint"));
    if (favourite && method != "POST" && method != "DELETE")
        return notAllowed("POST, DELETE");
    if (privateListing && method != "POST" && method != "GET")
        return notAllowed("GET, POST");
    if (network && method != "POST" && method != "DELETE")
        return notAllowed("POST, DELETE");
    if ((messages || trust) && method != "POST")
        return notAllowed("POST");
    if (listing && method != "POST" && method != "GET")
        return notAllowed("GET, POST");
    RecordTree::Node *user = m_node.users().FindUserNode(identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + identifier);
    // The node's id is passed rather than the pointer, and message looks the node up again by it.
    if (messages)
        return message(user->id, body);
    if (listing)
        return files(method, user, command.mid(1));
    if (privateListing)
        return privateFiles(method, user, command.mid(1), body);
    if (favourite)
        return this->favourite(method, user);

    // The secure channel is handed over here as well, unlike in the other menu calls of these
    // handlers, which do not read the trustKey entry.
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user, &m_node.secure());
    if (trust) {
        // The menu's own condition stands guard here, so a request cannot replace a pinned key for
        // a user that the menu would not offer it for.
        if (!menu[UsersMenu::trustKey].visible || !menu[UsersMenu::trustKey].enabled)
            return ControlReply::error(409, QStringLiteral("\"Trust new key\" is offered only for a user that "
                                                           "showed another key than the one pinned"));
        m_node.secure().trustNewKey(user->rec.MachineId);
        return ok(200, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
    }
    LinkHost &links = m_node.linkHost();
    // Adding is answered with 202, as the link comes about later, while removing is answered with
    // 200. The body shows the user as it stands right after the click.
    if (method == "POST") {
        if (!menu[UsersMenu::lanadd].visible)
            return ControlReply::error(409, QStringLiteral("\"Add to my NetWork\" is offered only for a user with "
                                                           "status reaches-us under \"On line users\""));
        links.lanaddClick(user);
        return ok(202, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
    }
    // Only DELETE gets here: the method check above let through just POST and DELETE, and POST has
    // returned.
    if (!menu[UsersMenu::lanrem].visible)
        return ControlReply::error(409, QStringLiteral("the user is not under \"Local NetWork\""));
    links.lanremClick(user);
    return ok(200, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
}

namespace {

// The folder below `root` that `folder` names, or the refusal.
RecordTree::Node *folderBelow(RecordTree::Node *root, const QStringList &folder, ControlReply &refusal)
{
    // Goes down one level for each name, with an exact match in upper and lower case. An empty
    // list gives the root itself. Only listings already in the tree are searched and nothing is
    // asked of the user, so a client has to list a parent before naming a folder in it.
    RecordTree::Node *node = root;
    for (const QString &name : folder) {
        const auto &children = node->children;
        const auto child =
            std::find_if(children.begin(), children.end(), [&](const auto &c) { return c->text == name; });
        if (child == children.end()) {
            // The message names the first missing folder and the path of the last one found, which
            // is the one to list next.
            refusal = ControlReply::error(404, QStringLiteral("no folder \"%1\" in the listing of %2: list that first")
                                                   .arg(name, node->rec.FolderPath));
            return nullptr;
        }
        node = child->get();
    }
    return node;
}

} // namespace

// A listing takes several requests. The first POST starts the exploring, GET answers 404 until a
// root has appeared, and then GET reads a folder while POST asks for it afresh. Folder names in
// that first POST have no effect, as there is no tree yet to look them up in.
ControlReply ControlApi::files(const QByteArray &method, RecordTree::Node *user, const QStringList &folder)
{
    Explorer &explorer = m_node.explorer();
    RecordTree::Node *root = explorer.newestRootOf(*user);
    if (method == "POST" && !root) {
        // The users menu's eXplore: over the link for a member.
        const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
        // The link is tried first, and the direct way only when the menu shows and enables it. If
        // neither is offered, nothing is started and the request is refused.
        if (menu[UsersMenu::exploreKK].visible)
            m_node.linkHost().exploreKKClick(user);
        else if (menu[UsersMenu::exploreAA].visible && menu[UsersMenu::exploreAA].enabled)
            explorer.exploreAAClick(user);
        else
            return ControlReply::error(409, QStringLiteral("this user's folder cannot be explored now"));
        // The folder appears once the user answers (at once over a link).
        return ok(202, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())},
                        {QStringLiteral("explorer"), explorer.statusText().trimmed()}});
    }
    // Only GET can arrive here without a root, since a POST without one has returned above.
    if (!root)
        return ControlReply::error(404, QStringLiteral("not explored (yet): POST to this path first; the explorer "
                                                       "says \"%1\"").arg(explorer.statusText().trimmed()));
    ControlReply refusal;
    RecordTree::Node *node = folderBelow(root, folder, refusal);
    if (!node)
        return refusal;
    if (method == "POST")
        explorer.update1Click(node); // the explorer tree's Update: asked afresh
    // After a POST the body still shows what the tree holds at this moment; 202 tells the client
    // to read again for the fresh listing.
    return ok(method == "POST" ? 202 : 200, ControlJson::folder(*node));
}

// Works like files, except that a POST without folder names always opens the private folder with
// the password in the body, even when it is open already. To ask for a listing afresh, a POST must
// name a folder below the root.
ControlReply ControlApi::privateFiles(const QByteArray &method, RecordTree::Node *user, const QStringList &folder,
                                      const QByteArray &body)
{
    Explorer &explorer = m_node.explorer();
    if (method == "POST" && folder.isEmpty()) {
        // The users menu's private eXplore, with the password given here.
        ControlReply refusal;
        const std::optional<QJsonObject> request = objectOf(body, refusal);
        // If the body was no object, textOf is skipped and the refusal of objectOf stays, so the
        // one test below covers both failures.
        const std::optional<QString> password = request ? textOf(*request, QStringLiteral("password"), refusal)
                                                        : std::nullopt;
        if (!password)
            return refusal;
        const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
        if (menu[UsersMenu::privaKK].visible)
            m_node.linkHost().explorePrivate(user, *password);
        else if (menu[UsersMenu::privaAA].visible && menu[UsersMenu::privaAA].enabled)
            explorer.explorePrivate(user->rec.Address, user->text, *password);
        else
            return ControlReply::error(409, QStringLiteral("this user's private folder cannot be explored now"));
        return ok(202, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())},
                        {QStringLiteral("explorer"), explorer.statusText().trimmed()}});
    }
    // The second argument asks for the root of the private folder instead of the shared one, so
    // the password has to be posted before anything can be read here.
    RecordTree::Node *root = explorer.newestRootOf(*user, true);
    if (!root)
        return ControlReply::error(404, QStringLiteral("the private folder is not open: POST the password to this "
                                                       "path first; the explorer says \"%1\"")
                                            .arg(explorer.statusText().trimmed()));
    ControlReply refusal;
    RecordTree::Node *node = folderBelow(root, folder, refusal);
    if (!node)
        return refusal;
    // A POST that gets here names at least one folder; one without names has returned above.
    if (method == "POST")
        explorer.update1Click(node);
    return ok(method == "POST" ? 202 : 200, ControlJson::folder(*node));
}

// POST adds and DELETE removes, each only while the menu shows and enables its entry. Adding a
// user who is not offered for it is thus a 409 and changes nothing.
ControlReply ControlApi::favourite(const QByteArray &method, RecordTree::Node *user)
{
    UsersTree &users = m_node.users();
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(users, user);
    if (method == "POST") {
        if (!menu[UsersMenu::addtofav].visible || !menu[UsersMenu::addtofav].enabled)
            return ControlReply::error(409, QStringLiteral("\"Add to favorites\" is offered only for a user under "
                                                           "\"On line users\""));
        users.addToFavourites(user);
    } else {
        if (!menu[UsersMenu::remfav].visible || !menu[UsersMenu::remfav].enabled)
            return ControlReply::error(409, QStringLiteral("the user is not under \"Favorite users\""));
        users.removeFromFavourites(user);
    }
    // Saved at once, so the changed list does not depend on the program ending in good order.
    m_node.saveSettings();
    user = users.FindUserNode(user->rec.MachineId);
    // If the user has no node left after the change, the reply carries an empty object in its
    // place.
    return ok(200, {{QStringLiteral("user"), user ? ControlJson::user(*user, m_node.secure()) : QJsonObject()}});
}

ControlReply ControlApi::start()
{
    const CopyState::StartState state = m_node.state().startState();
    // Only these two states refuse, so a start can be asked for again from any other state.
    if (state == CopyState::StartState::Starting || state == CopyState::StartState::Running)
        return ControlReply::error(409, QStringLiteral("the copy is already started"));
    m_node.goClick();
    // The state is read right after the click and may still say that the copy is starting, hence
    // 202.
    return ok(202, ControlJson::state(m_node));
}

// Sends the newest entries with the numbers the events use, so a page can load the log and then go
// on with the events without a gap or a double.
ControlReply ControlApi::log() const
{
    const QList<EventLog::Entry> &entries = m_node.log().entries();
    const qsizetype first = std::max<qsizetype>(0, entries.size() - LogEntriesShown);
    // Numbers are counted back from the end, so the last entry shown is always one below "next".
    // With 620 entries and a next number of 1000, first is 120, 500 entries are shown, and they
    // run from 500 to 999.
    qint64 number = m_events.nextLogNumber() - (entries.size() - first);
    QJsonArray shown;
    for (qsizetype i = first; i < entries.size(); ++i)
        shown.append(QJsonObject{{QStringLiteral("number"), number++},
                                 {QStringLiteral("lines"), QJsonArray::fromStringList(entries.at(i).lines)},
                                 {QStringLiteral("colour"), ControlEvents::colourName(int(entries.at(i).colour))}});
    return ok(200, {{QStringLiteral("entries"), shown}, {QStringLiteral("next"), m_events.nextLogNumber()}});
}

// Sends over the link where the menu offers that, else directly. A 202 means only that the message
// was taken for sending.
ControlReply ControlApi::message(quint64 userNode, const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    const std::optional<QString> text = request ? textOf(*request, QStringLiteral("text"), refusal) : std::nullopt;
    if (!text)
        return refusal;
    // Not tested for null, because userCommand found this node just before, within the same
    // request.
    RecordTree::Node *user = m_node.users().model().find(userNode);
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
    // Stays false when neither way is offered, so that case and a failed sending end in the same
    // refusal.
    bool sent = false;
    if (menu[UsersMenu::ExpressKK].visible)
        sent = m_node.linkHost().sendExpressText(user, *text);
    else if (menu[UsersMenu::ExpressAA].visible && menu[UsersMenu::ExpressAA].enabled)
        sent = m_node.expressMessages().sendText(userNode, *text);
    if (!sent)
        return ControlReply::error(409, QStringLiteral("express messages cannot reach this user now"));
    // The log tells whether it arrived.
    return ok(202, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
}

ControlReply ControlApi::startSearch(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    const std::optional<QString> keywords = request ? textOf(*request, QStringLiteral("keywords"), refusal)
                                                    : std::nullopt;
    if (!keywords)
        return refusal;
    // The search itself judges the length of the keywords; a false result is reported as a fault
    // of the request, not of the program's state.
    if (!m_node.search().SearClick(*keywords))
        return ControlReply::error(400, QStringLiteral("\"keywords\" needs at least 3 characters"));
    return ok(202, ControlJson::search(m_node));
}

// Takes a "user" with either a "path" or a "folder"; when both are there, the folder wins and the
// path is ignored. For a file the size must be known beforehand, from the request or from a search
// result.
ControlReply ControlApi::startDownload(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    if (!request)
        return refusal;
    const std::optional<QString> identifier = textOf(*request, QStringLiteral("user"), refusal);
    if (identifier && request->contains(QStringLiteral("folder")))
        return startFolderDownload(*identifier, *request);
    // Without an identifier the path is not looked at, so the refusal still speaks of the missing
    // "user".
    std::optional<QString> path = identifier ? textOf(*request, QStringLiteral("path"), refusal) : std::nullopt;
    if (!path)
        return refusal;
    // Wire paths separate folders with backslashes; a slash is easier to type.
    path->replace(QLatin1Char('/'), QLatin1Char('\\'));
    std::optional<qint64> size;
    const QJsonValue sizeValue = request->value(QStringLiteral("size"));
    if (sizeValue.isDouble()) {
        // Whole numbers are exact in JSON up to 2^53: eight pebibytes.
        constexpr double Largest = double(qint64(1) << 53);
        const double given = sizeValue.toDouble();
        // The range is tested before the cast, so the cast sees only values that fit. The last
        // comparison refuses fractions: 1.5 becomes 1 and differs.
        if (given < 0 || given > Largest || given != double(qint64(given)))
            return ControlReply::error(400, QStringLiteral("\"size\" must be a whole number of bytes"));
        size = qint64(given);
    } else if (!sizeValue.isUndefined()) {
        // Only an absent size may be filled in from the search; null or "12" is refused rather
        // than overlooked.
        return ControlReply::error(400, QStringLiteral("\"size\" must be a number"));
    }

    const RecordTree::Node *user = m_node.users().FindUserNode(*identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + *identifier);
    if (user->image == Greeting::Own)
        return ControlReply::error(409, QStringLiteral("that is this copy"));
    // This tests whether a size is there, not its value, so an empty file with size 0 is accepted.
    // The path has its backslashes by now, as the captions compared with it need.
    if (!size)
        size = listedSize(m_node.search(), *identifier, *path);
    if (!size)
        return ControlReply::error(400, QStringLiteral("\"size\" is needed: no search result gives it"));
    const ReportModel::Row *row = m_node.downloads().downloadUserFile(*user, *path, *size);
    // A null row means that nothing was started, so there is no entry to clean up.
    if (!row)
        return ControlReply::error(409, QStringLiteral("no download was started: the file name is not one to "
                                                       "save, or no link reaches the member"));
    return ok(201, {{QStringLiteral("download"), ControlJson::download(m_node.downloads(), *row)}});
}

// Starts a walk through a user's folder, which adds a download for the files it finds. The reply
// has the walk itself and the rows it has made so far.
ControlReply ControlApi::startFolderDownload(const QString &identifier, const QJsonObject &request)
{
    const QJsonValue folderValue = request.value(QStringLiteral("folder"));
    // textOf cannot be used here, as it refuses the empty string, which is a valid choice: the
    // whole shared folder.
    if (!folderValue.isString())
        return ControlReply::error(400,
                                   QStringLiteral("\"folder\" must be a string (\"\" for the whole shared folder)"));
    // "/" or "\\" between folders, as in a path of a file.
    QString folder = folderValue.toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Either kind of slash, doubled or at the end, gives the same names: "Music\Live/" becomes
    // "Music" and "Live", and "" becomes an empty list.
    const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    RecordTree::Node *user = m_node.users().FindUserNode(identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + identifier);
    if (user->image == Greeting::Own)
        return ControlReply::error(409, QStringLiteral("that is this copy"));
    // As far as the users menu's eXplore reaches.
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
    // A folder can be fetched only where it can be listed, so the condition is the same one that
    // files uses before it explores.
    if (!menu[UsersMenu::exploreKK].visible
        && !(menu[UsersMenu::exploreAA].visible && menu[UsersMenu::exploreAA].enabled))
        return ControlReply::error(409, QStringLiteral("this user's folder cannot be explored now"));
    const FolderDownload *walk = m_node.folderDownloads().downloadUserFolder(*user, names);
    // A walk can fail at once, and its own reason is then passed on to the client.
    if (walk->state() == FolderDownload::State::Failed)
        return ControlReply::error(409, QStringLiteral("no folder download: ") + walk->reason());
    // Whole at once when the explorer held every listing; else its rows
    // come as the listings do, and GET /downloads shows them.
    const int status = walk->state() == FolderDownload::State::Done ? 201 : 202;
    return ok(status, {{QStringLiteral("folder"), ControlJson::folderDownload(*walk)},
                       {QStringLiteral("downloads"), ControlJson::transfers(m_node.downloads().list(), walk->rows())}});
}

// Changes one or more of three numbers; fields left out keep their value. Unknown names are
// ignored, but a body with none of the three is refused.
ControlReply ControlApi::setLimits(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    if (!request)
        return refusal;
    Settings &settings = m_node.settings();
    // Each name is paired with the address of its setting, so a further limit needs only another
    // line here and in the message below.
    const std::pair<QString, int *> fields[] = {{QStringLiteral("downloadLimit"), &settings.download_limit},
                                                {QStringLiteral("uploadLimit"), &settings.upload_limit},
                                                {QStringLiteral("downloadsAtOnce"), &settings.downloads_at_once}};
    // All are checked before any is set: a refused request changes nothing.
    QList<std::pair<int *, int>> changes;
    for (const auto &[name, setting] : fields) {
        const QJsonValue value = request->value(name);
        if (value.isUndefined())
            continue;
        const double given = value.toDouble(-1);
        // The upper bound is tested before the cast to int, so 3000000000 is refused without being
        // converted. The default -1 fails the range for a value that is no number.
        if (!value.isDouble() || given < 0 || given > std::numeric_limits<int>::max() || given != double(int(given)))
            return ControlReply::error(400, QStringLiteral("\"%1\" must be a whole number, 0 or more").arg(name));
        changes.append({setting, int(given)});
    }
    if (changes.isEmpty())
        return ControlReply::error(400, QStringLiteral("give \"downloadLimit\", \"uploadLimit\" or \"downloadsAtOnce\""));
    for (const auto &[setting, value] : changes)
        *setting = value;
    // As the settings window's "Save && Exit": kept, and in force at once.
    m_node.saveSettings();
    // Saving alone would not change the running program; this call puts the new numbers into
    // force.
    m_node.applySettings();
    return ok(200, ControlJson::state(m_node));
}

// Checks the command's name, then the row, then whether the list's menu offers the command for
// that row. After the command the row is looked up again, because the command may have removed it.
ControlReply ControlApi::downloadCommand(quint64 rowId, const QString &command, const QByteArray &body)
{
    const bool stop = command == QLatin1String("stop");
    const bool resume = command == QLatin1String("resume");
    const bool cancel = command == QLatin1String("cancel");
    const bool priority = command == QLatin1String("priority");
    if (!stop && !resume && !cancel && !priority)
        return ControlReply::error(404, QStringLiteral("no such endpoint"));
    Downloads &downloads = m_node.downloads();
    const ReportModel::Row *row = downloads.list().find(rowId);
    if (!row)
        return ControlReply::error(404, QStringLiteral("no download with that id"));
    // Offered as the list's menu offers it for the row.
    const Downloads::Menu menu = downloads.pp_dwldPopup({rowId});
    // Taken before the command runs, so a refusal further down still names the state in which the
    // command was given.
    const QString status = downloads.status(row);
    if ((stop && !menu.stop) || (resume && !menu.resume) || (cancel && !menu.cancel) || (priority && !menu.priority))
        return ControlReply::error(409,
                                   QStringLiteral("%1 is not offered while the download is %2").arg(command, status));
    if (priority) {
        ControlReply refusal;
        const std::optional<int> level = priorityOf(body, refusal);
        if (!level)
            return refusal;
        downloads.trio_Click(rowId, *level);
        // Setting a priority leaves the row in the list, so the pointer found above is used again.
        return ok(200, {{QStringLiteral("download"), ControlJson::download(m_node.downloads(), *row)}});
    }
    if (stop)
        downloads.ztopClick(rowId);
    else if (resume)
        downloads.ResumClick(rowId);
    else
        downloads.Cancel1Click(rowId);
    // The earlier pointer must not be used after these commands. If the row is gone, the reply
    // gives only its id, which tells a page what to delete.
    row = downloads.list().find(rowId);
    if (!row)
        return ok(200, {{QStringLiteral("removed"), qint64(rowId)}});
    // An unset flag on a row that is still there shows that the cancel was not taken up, so the
    // client gets a refusal instead of a 202 that nothing would follow.
    if (cancel && !row->rec.Flags->CancelRequested)
        return ControlReply::error(409, QStringLiteral("cancel does nothing while the download is ") + status);
    // The worker acts on Stop and Cancel after its next block.
    return ok(202, {{QStringLiteral("download"), ControlJson::download(m_node.downloads(), *row)}});
}

// Follows downloadCommand with fewer commands: the name, the row and the menu are checked in that
// order, and the menu is asked about this one row only.
ControlReply ControlApi::uploadCommand(quint64 rowId, const QString &command, const QByteArray &body)
{
    const bool cancel = command == QLatin1String("cancel");
    const bool priority = command == QLatin1String("priority");
    if (!cancel && !priority)
        return ControlReply::error(404, QStringLiteral("no such endpoint"));
    UploadService &uploads = m_node.uploads();
    const ReportModel::Row *row = uploads.list().find(rowId);
    if (!row)
        return ControlReply::error(404, QStringLiteral("no upload with that id"));
    const UploadService::MenuState menu = uploads.pp_uploadPopup({rowId});
    if ((cancel && !menu.cancel) || (priority && !menu.priority))
        return ControlReply::error(409, QStringLiteral("%1 is not offered while the upload is %2")
                                            .arg(command, UploadService::statusOf(*row)));
    // Cancel needs no body and ignores one; only a priority reads it.
    if (cancel) {
        uploads.terminClick({rowId});
        // The worker acts on it after its next block.
        return ok(202, {{QStringLiteral("upload"), ControlJson::upload(uploads, *row)}});
    }
    ControlReply refusal;
    const std::optional<int> level = priorityOf(body, refusal);
    // A bad priority is refused before the click, so the upload keeps the level it had.
    if (!level)
        return refusal;
    uploads.tp_levelClick({rowId}, *level);
    return ok(200, {{QStringLiteral("upload"), ControlJson::upload(uploads, *row)}});
}

ControlReply ControlApi::changeSettings(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    // Only the shape of the body is checked here; ControlSettings::change judges the fields and
    // makes the reply.
    return request ? ControlSettings::change(m_node, *request) : refusal;
}
