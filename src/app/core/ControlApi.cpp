#include "app/core/ControlApi.h"

#include "app/core/ControlJson.h"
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

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

ControlReply ok(int status, const QJsonObject &body)
{
    return {status, body, {}};
}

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
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        refusal = ControlReply::error(400, QStringLiteral("the body must be a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

// A string field that must be there and not empty.
std::optional<QString> textOf(const QJsonObject &object, const QString &name, ControlReply &refusal)
{
    const QJsonValue value = object.value(name);
    if (!value.isString() || value.toString().isEmpty()) {
        refusal = ControlReply::error(400, QStringLiteral("\"%1\" must be a non-empty string").arg(name));
        return std::nullopt;
    }
    return value.toString();
}

// A size from a search result of that owner and path; none without one.
std::optional<qint64> listedSize(Search &search, const QString &ownerId, const QString &path)
{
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

} // namespace

ControlReply ControlReply::error(int status, const QString &text)
{
    return {status, {{QStringLiteral("error"), text}}, {}};
}

ControlApi::ControlApi(Node &node)
    : m_node(node)
{
}

ControlReply ControlApi::answer(const QByteArray &method, const QString &path, const QByteArray &body)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
            if (get)
                return ok(200, {{QStringLiteral("downloads"), ControlJson::transfers(m_node.downloads().list())},
                                {QStringLiteral("folders"), ControlJson::folderDownloads(m_node)}});
            return post ? startDownload(body) : notAllowed("GET, POST");
        }
        if (first == QLatin1String("uploads"))
            return get ? ok(200, {{QStringLiteral("uploads"), ControlJson::transfers(m_node.uploads().list())}})
                       : notAllowed("GET");
    }
    if (parts.size() >= 3 && first == QLatin1String("users"))
        return userCommand(method, parts[1], parts.mid(2), body);
    if (parts.size() == 3 && first == QLatin1String("downloads")) {
        if (!post)
            return notAllowed("POST");
        bool isNumber = false;
        const quint64 rowId = parts[1].toULongLong(&isNumber);
        return downloadCommand(isNumber ? rowId : 0, parts[2]);
    }
    return ControlReply::error(404, QStringLiteral("no such endpoint"));
}

ControlReply ControlApi::userCommand(const QByteArray &method, const QString &identifier, const QStringList &command,
                                     const QByteArray &body)
{
    const bool network = command == QStringList{QStringLiteral("network")};
    const bool messages = command == QStringList{QStringLiteral("messages")};
    const bool trust = command == QStringList{QStringLiteral("trust")};
    const bool listing = command.constFirst() == QLatin1String("files");
    if (!network && !messages && !trust && !listing)
        return ControlReply::error(404, QStringLiteral("no such endpoint"));
    if (network && method != "POST" && method != "DELETE")
        return notAllowed("POST, DELETE");
    if ((messages || trust) && method != "POST")
        return notAllowed("POST");
    if (listing && method != "POST" && method != "GET")
        return notAllowed("GET, POST");
    RecordTree::Node *user = m_node.users().FindUserNode(identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + identifier);
    if (messages)
        return message(user->id, body);
    if (listing)
        return files(method, user, command.mid(1));

    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user, &m_node.secure());
    if (trust) {
        if (!menu[UsersMenu::trustKey].visible || !menu[UsersMenu::trustKey].enabled)
            return ControlReply::error(409, QStringLiteral("\"Trust new key\" is offered only for a user that "
                                                           "showed another key than the one pinned"));
        m_node.secure().trustNewKey(user->rec.MachineId);
        return ok(200, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
    }
    LinkHost &links = m_node.linkHost();
    if (method == "POST") {
        if (!menu[UsersMenu::lanadd].visible)
            return ControlReply::error(409, QStringLiteral("\"Add to my NetWork\" is offered only for a user with "
                                                           "status reaches-us under \"On line users\""));
        links.lanaddClick(user);
        return ok(202, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
    }
    if (!menu[UsersMenu::lanrem].visible)
        return ControlReply::error(409, QStringLiteral("the user is not under \"Local NetWork\""));
    links.lanremClick(user);
    return ok(200, {{QStringLiteral("user"), ControlJson::user(*user, m_node.secure())}});
}

ControlReply ControlApi::files(const QByteArray &method, RecordTree::Node *user, const QStringList &folder)
{
    Explorer &explorer = m_node.explorer();
    RecordTree::Node *root = explorer.newestRootOf(*user);
    if (method == "POST" && !root) {
        // The users menu's eXplore: over the link for a member.
        const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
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
    if (!root)
        return ControlReply::error(404, QStringLiteral("not explored (yet): POST to this path first; the explorer "
                                                       "says \"%1\"").arg(explorer.statusText().trimmed()));
    RecordTree::Node *node = root;
    for (const QString &name : folder) {
        const auto &children = node->children;
        const auto child =
            std::find_if(children.begin(), children.end(), [&](const auto &c) { return c->text == name; });
        if (child == children.end())
            return ControlReply::error(404, QStringLiteral("no folder \"%1\" in the listing of %2: list that first")
                                                .arg(name, node->rec.FolderPath));
        node = child->get();
    }
    if (method == "POST")
        explorer.update1Click(node); // the explorer tree's Update: asked afresh
    return ok(method == "POST" ? 202 : 200, ControlJson::folder(*node));
}

ControlReply ControlApi::message(quint64 userNode, const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    const std::optional<QString> text = request ? textOf(*request, QStringLiteral("text"), refusal) : std::nullopt;
    if (!text)
        return refusal;
    RecordTree::Node *user = m_node.users().model().find(userNode);
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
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
    if (!m_node.search().SearClick(*keywords))
        return ControlReply::error(400, QStringLiteral("\"keywords\" needs at least 3 characters"));
    return ok(202, ControlJson::search(m_node));
}

ControlReply ControlApi::startDownload(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    if (!request)
        return refusal;
    const std::optional<QString> identifier = textOf(*request, QStringLiteral("user"), refusal);
    if (identifier && request->contains(QStringLiteral("folder")))
        return startFolderDownload(*identifier, *request);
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
        if (given < 0 || given > Largest || given != double(qint64(given)))
            return ControlReply::error(400, QStringLiteral("\"size\" must be a whole number of bytes"));
        size = qint64(given);
    } else if (!sizeValue.isUndefined()) {
        return ControlReply::error(400, QStringLiteral("\"size\" must be a number"));
    }

    const RecordTree::Node *user = m_node.users().FindUserNode(*identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + *identifier);
    if (user->image == Greeting::Own)
        return ControlReply::error(409, QStringLiteral("that is this copy"));
    if (!size)
        size = listedSize(m_node.search(), *identifier, *path);
    if (!size)
        return ControlReply::error(400, QStringLiteral("\"size\" is needed: no search result gives it"));
    const ReportModel::Row *row = m_node.downloads().downloadUserFile(*user, *path, *size);
    if (!row)
        return ControlReply::error(409, QStringLiteral("no download was started: the file name is not one to "
                                                       "save, or no link reaches the member"));
    return ok(201, {{QStringLiteral("download"), ControlJson::transfer(*row)}});
}

ControlReply ControlApi::startFolderDownload(const QString &identifier, const QJsonObject &request)
{
    const QJsonValue folderValue = request.value(QStringLiteral("folder"));
    if (!folderValue.isString())
        return ControlReply::error(400,
                                   QStringLiteral("\"folder\" must be a string (\"\" for the whole shared folder)"));
    // "/" or "\\" between folders, as in a path of a file.
    QString folder = folderValue.toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    RecordTree::Node *user = m_node.users().FindUserNode(identifier);
    if (!user)
        return ControlReply::error(404, QStringLiteral("no user with identifier ") + identifier);
    if (user->image == Greeting::Own)
        return ControlReply::error(409, QStringLiteral("that is this copy"));
    // As far as the users menu's eXplore reaches.
    const UsersMenu::States menu = UsersMenu::pp_usersPopup(m_node.users(), user);
    if (!menu[UsersMenu::exploreKK].visible
        && !(menu[UsersMenu::exploreAA].visible && menu[UsersMenu::exploreAA].enabled))
        return ControlReply::error(409, QStringLiteral("this user's folder cannot be explored now"));
    const FolderDownload *walk = m_node.folderDownloads().downloadUserFolder(*user, names);
    if (walk->state() == FolderDownload::State::Failed)
        return ControlReply::error(409, QStringLiteral("no folder download: ") + walk->reason());
    // Whole at once when the explorer held every listing; else its rows
    // come as the listings do, and GET /downloads shows them.
    const int status = walk->state() == FolderDownload::State::Done ? 201 : 202;
    return ok(status, {{QStringLiteral("folder"), ControlJson::folderDownload(*walk)},
                       {QStringLiteral("downloads"), ControlJson::transfers(m_node.downloads().list(), walk->rows())}});
}

ControlReply ControlApi::setLimits(const QByteArray &body)
{
    ControlReply refusal;
    const std::optional<QJsonObject> request = objectOf(body, refusal);
    if (!request)
        return refusal;
    Settings &settings = m_node.settings();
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
    m_node.applySettings();
    return ok(200, ControlJson::state(m_node));
}

ControlReply ControlApi::downloadCommand(quint64 rowId, const QString &command)
{
    const bool stop = command == QLatin1String("stop");
    const bool resume = command == QLatin1String("resume");
    const bool cancel = command == QLatin1String("cancel");
    if (!stop && !resume && !cancel)
        return ControlReply::error(404, QStringLiteral("no such endpoint"));
    Downloads &downloads = m_node.downloads();
    const ReportModel::Row *row = downloads.list().find(rowId);
    if (!row)
        return ControlReply::error(404, QStringLiteral("no download with that id"));
    // Offered as the list's menu offers it for the row.
    const Downloads::Menu menu = downloads.pp_dwldPopup({rowId});
    const QString status = downloads.status(row);
    if ((stop && !menu.stop) || (resume && !menu.resume) || (cancel && !menu.cancel))
        return ControlReply::error(409,
                                   QStringLiteral("%1 is not offered while the download is %2").arg(command, status));
    if (stop)
        downloads.ztopClick(rowId);
    else if (resume)
        downloads.ResumClick(rowId);
    else
        downloads.Cancel1Click(rowId);
    row = downloads.list().find(rowId);
    if (!row)
        return ok(200, {{QStringLiteral("removed"), qint64(rowId)}});
    if (cancel && !row->rec.Flags->CancelRequested)
        return ControlReply::error(409, QStringLiteral("cancel does nothing while the download is ") + status);
    // The worker acts on Stop and Cancel after its next block.
    return ok(202, {{QStringLiteral("download"), ControlJson::transfer(*row)}});
}
