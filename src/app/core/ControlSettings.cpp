/*
 * Reads and changes a running node's settings for the control interface. change() works on a copy
 * of the settings, fills it key by key from the request, checks the result as a whole and only
 * then assigns it to the node, saves it and brings the board into line. Both functions answer with
 * the same set of fields, since change() builds its reply with shown().
 */
#include "app/core/ControlSettings.h"

#include "app/core/Node.h"
#include "app/core/StartCommand.h"
#include "board/core/BoardHost.h"
#include "net/core/UserRec.h"
#include "net/core/UsersTree.h"

namespace ControlSettings {

// "board" is the stored wish and "boardRunning" the present state; the two can differ, for
// instance while the copy is not started.
ControlReply shown(Node &node)
{
    const Settings &s = node.settings();
    return {200,
            {{QStringLiteral("nickname"), s.nick_name},
             {QStringLiteral("shared_folder"), s.shared_folder},
             {QStringLiteral("downloads_folder"), s.downloads_folder},
             {QStringLiteral("board"), s.board},
             {QStringLiteral("board_message"), s.board_msg},
             {QStringLiteral("max_up"), s.max_up},
             {QStringLiteral("max_bbc"), s.max_bbc},
             {QStringLiteral("boardRunning"), node.board().running()}},
            {}};
}

// Keys left out of the request keep their present values. An unknown key or a bad value ends the
// call while only the local copy has been touched.
ControlReply change(Node &node, const QJsonObject &request)
{
    // Everything is checked before anything is changed.
    Settings changed = node.settings();
    for (auto it = request.begin(); it != request.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // Lengths are counted after trimming, and the field is written only when the value fits: "
        // ab " becomes "ab" and passes as a nickname of 2 to 15 characters.
        const auto text = [&](QString &field, int shortest, int longest) {
            const QString given = value.toString().trimmed();
            if (!value.isString() || given.size() < shortest || given.size() > longest)
                return false;
            field = given;
            return true;
        };
        // Only whole numbers within the limits pass. 3.5 becomes 3 as an int, no longer equals
        // what was given and is refused; a number sent as a string is refused by its type.
        const auto number = [&](int &field, int lowest, int highest) {
            const double given = value.toDouble(-1);
            if (!value.isDouble() || given != double(int(given)) || given < lowest || given > highest)
                return false;
            field = int(given);
            return true;
        };
        // Stores a folder with a slash at its end, so "/srv/files" becomes "/srv/files/".
        const auto folder = [&](QString &field) {
            if (!text(field, 1, 4096))
                return false;
            if (!field.endsWith(QLatin1Char('/')))
                field += QLatin1Char('/');
            return true;
        };
        // In the two branches with a comma, the assignment is made and the expression then yields
        // true, so "board": false is accepted as well. A long board message is cut to its limit,
        // not refused.
        bool good = false;
        if (key == QLatin1String("nickname"))
            good = text(changed.nick_name, 2, 15);
        else if (key == QLatin1String("shared_folder"))
            good = folder(changed.shared_folder);
        else if (key == QLatin1String("downloads_folder"))
            good = folder(changed.downloads_folder);
        else if (key == QLatin1String("board"))
            good = value.isBool() && (changed.board = value.toBool(), true);
        else if (key == QLatin1String("board_message"))
            good = value.isString() && (changed.board_msg = value.toString().left(TUserRec::BoardSubjectLength), true);
        else if (key == QLatin1String("max_up"))
            good = number(changed.max_up, 1, 20);
        else if (key == QLatin1String("max_bbc"))
            good = number(changed.max_bbc, 1, 100);
        else
            return ControlReply::error(400, QStringLiteral("no setting \"%1\" here").arg(key));
        if (!good)
            return ControlReply::error(400, QStringLiteral("\"%1\" is not a value it takes").arg(key));
    }
    // Runs after the loop, when the copy holds the new folders together with those that stay.
    const QStringList problems = StartCommand::folderProblems(changed);
    if (!problems.isEmpty())
        return ControlReply::error(400, problems.join(QStringLiteral("; ")));

    node.settings() = changed;
    if (!node.saveSettings())
        return ControlReply::error(500, QStringLiteral("the settings could not be saved: the log tells why"));
    node.users().showOwnSettings();
    // The board follows its setting once the copy runs, as the window's does.
    BoardHost &board = node.board();
    ControlReply reply = shown(node);
    // A request that leaves the board as it is does not restart it.
    if (node.state().Started() && changed.board != board.running()) {
        const RecordTree::Node *online = node.users().online();
        if (!changed.board)
            board.stop_board();
        // Users already listed learnt from our greeting that we host no board.
        else if (online && online->children.size() > 1)
            reply.body.insert(QStringLiteral("note"), QStringLiteral("the board starts at the next Start"));
        else
            board.start_board();
        // The reply was built before the board was switched, so its value is replaced by the state
        // now reached.
        reply.body.insert(QStringLiteral("boardRunning"), board.running());
    }
    return reply;
}

} // namespace ControlSettings
