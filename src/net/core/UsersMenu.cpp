/*
 * Works out, for one node of the users tree, which menu items are visible and enabled, what they
 * say, and what hint text the node gets. Both entry points classify the node by comparing it, or
 * its parent, with the groups that UsersTree holds, then refine the answer by the status kept in
 * the node's image. The menu path starts from the designed table, where everything is hidden, and
 * switches items on; the hint path builds its text from settings or from the node's record.
 * Nothing is remembered between calls, so a result describes the tree only at the moment of
 * asking.
 */
#include "net/core/UsersMenu.h"

#include "app/core/Settings.h"
#include "net/core/Greeting.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"

#include <QCoreApplication>

namespace UsersMenu {

namespace {

const QString Dashes51(51, QLatin1Char('-'));
const QString Dashes102(102, QLatin1Char('-'));

// Makes the named items visible and sets their enabled flag; items not named keep their state.
// Since an item with enabled false is still made visible, callers use this both to offer an item
// and to grey it.
void show(States &s, std::initializer_list<Item> items, bool enabled = true)
{
    for (Item i : items) {
        s[i].visible = true;
        s[i].enabled = enabled;
    }
}

// Captions are window texts: in the windows' language where a translation
// is loaded (never in a copy without a window), the nickname as it is.
QString tr(const char *text)
{
    return QCoreApplication::translate("UsersMenu", text);
}

// Puts the nickname into the captions that name a user. The AA and KK twins get the same text
// whether or not they are visible, because visibility is decided separately by show. Each text
// takes the nickname in a single arg call, so a nickname that itself contains "%1" is inserted as
// it is.
void caption(States &s, const QString &nick)
{
    const QString folder = QCoreApplication::translate("UsersMenu", "eXplore : [ %1 ] folder").arg(nick);
    const QString priv = QCoreApplication::translate("UsersMenu", "eXplore [ %1 ] private folder").arg(nick);
    const QString chat = QCoreApplication::translate("UsersMenu", "Chat with [ %1 ]").arg(nick);
    const QString info = QCoreApplication::translate("UsersMenu", "[ %1 ] info").arg(nick);
    const QString express = QCoreApplication::translate("UsersMenu", "Express-Message to [ %1 ]").arg(nick);
    s[exploreAA].caption = s[exploreKK].caption = folder;
    s[privaAA].caption = s[privaKK].caption = priv;
    s[ChatAA].caption = s[ChatKK].caption = chat;
    s[infoAA].caption = s[infoKK].caption = info;
    s[ExpressAA].caption = s[ExpressKK].caption = express;
    s[Entr].caption = QCoreApplication::translate("UsersMenu", "Enter : [ %1 ] Board ...").arg(nick);
}

// A user of the tree other than the own copy, whose key may be pinned.
bool isPeer(const UsersTree &users, const RecordTree::Node *node)
{
    // The group pointer is tested first because "Local NetWork" is null until it is made; without
    // the test, a node with a null parent would count as a member.
    const bool member = users.localNetWork() && node->parent == users.localNetWork();
    return (member || users.isListedUser(node)) && node->image != Greeting::Own && !node->rec.MachineId.isEmpty();
}

void offerTrust(States &s, const UsersTree &users, const RecordTree::Node *node, const SecureChannel *secure)
{
    // Without a secure channel, or for a node that is not a peer, the item keeps its designed
    // hidden state.
    if (!secure || !isPeer(users, node))
        return;
    // The item is visible for every peer but enabled only while the standing is KeyChanged.
    show(s, {trustKey}, secure->standing(node->rec.MachineId) == SecureChannel::Standing::KeyChanged);
}

// The hint's lines about the user's key, each ending in CR LF.
QString keyLines(const UsersTree &users, const RecordTree::Node *node, const SecureChannel &secure)
{
    const QString crlf = QStringLiteral("\r\n");
    // The own node is handled before isPeer, which refuses it, and shows this copy's own keyprint,
    // or no line while that is empty.
    if (node->image == Greeting::Own)
        return secure.keyprint().isEmpty() ? QString() : QStringLiteral("Keyprint : ") + secure.keyprint() + crlf;
    if (!isPeer(users, node))
        return {};
    const QString identifier = node->rec.MachineId;
    const std::optional<KnownPeers::Pin> pin = secure.pinOf(identifier);
    // A peer without a pin has no keyprint to show, so the hint says that the connection is plain.
    if (!pin)
        return QStringLiteral("plain connection") + crlf;
    QString lines = QStringLiteral("Keyprint : ") + pin->keyprint + crlf;
    // The pinned keyprint stays on the line above and the newly offered key is added below it, so
    // the two can be compared.
    if (secure.standing(identifier) == SecureChannel::Standing::KeyChanged)
        lines += QStringLiteral("KEY CHANGED, now shows : ") + secure.offeredKey(identifier) + crlf;
    return lines;
}

} // namespace

States designed()
{
    States s;
    // Row i belongs to the Item whose value is i, so the rows must keep the order of the enum:
    // index 7 is Entr with image 37. An item added to the enum needs its row at the same place, or
    // the loop below reads the wrong row or runs past the end. QT_TRANSLATE_NOOP only marks the
    // literals; tr translates them on each call.
    const QList<std::pair<const char *, int>> table = {
        {QT_TRANSLATE_NOOP("UsersMenu", "Close local board"), 42},
        {QT_TRANSLATE_NOOP("UsersMenu", "Settings ..."), 8},
        {QT_TRANSLATE_NOOP("UsersMenu", "Open My Downloads Folder"), 22},
        {QT_TRANSLATE_NOOP("UsersMenu", "eXplore"), 22},
        {QT_TRANSLATE_NOOP("UsersMenu", "eXplore"), 22},
        {QT_TRANSLATE_NOOP("UsersMenu", "private"), 21},
        {QT_TRANSLATE_NOOP("UsersMenu", "private"), 21},
        {QT_TRANSLATE_NOOP("UsersMenu", "Enter"), 37},
        {QT_TRANSLATE_NOOP("UsersMenu", "Chat"), 16},
        {QT_TRANSLATE_NOOP("UsersMenu", "Chat"), 16},
        {QT_TRANSLATE_NOOP("UsersMenu", "info"), 10},
        {QT_TRANSLATE_NOOP("UsersMenu", "info"), 10},
        {QT_TRANSLATE_NOOP("UsersMenu", "Express-Message"), 18},
        {QT_TRANSLATE_NOOP("UsersMenu", "Express-Message"), 18},
        {QT_TRANSLATE_NOOP("UsersMenu", "Add to my favorite users"), 52},
        {QT_TRANSLATE_NOOP("UsersMenu", "Remove from my favorite users"), 53},
        {QT_TRANSLATE_NOOP("UsersMenu", "Add to my NetWork"), 51},
        {QT_TRANSLATE_NOOP("UsersMenu", "Remove from my NetWork"), 55},
        {QT_TRANSLATE_NOOP("UsersMenu", "Trust new key"), 56},
    };
    for (int i = 0; i < ItemCount; ++i) {
        s[size_t(i)].caption = tr(table[i].first);
        s[size_t(i)].image = table[i].second;
    }
    return s;
}

States pp_usersPopup(const UsersTree &users, const RecordTree::Node *node, const SecureChannel *secure)
{
    // Every item starts hidden, so a null node or an unlisted one, such as a group, yields a menu
    // with nothing visible.
    States s = designed();
    if (!node)
        return s;
    const QString nick = node->text;
    if (node == users.home()) {
        show(s, {zetin, opfo});
        return s;
    }
    if (node == users.localBoard()) {
        show(s, {dizbo});
        return s;
    }
    // Members are handled before the listed users because isListedUser does not cover them. They
    // get the KK items, enabled whatever their status, and lanrem.
    if (users.localNetWork() && node->parent == users.localNetWork()) {
        show(s, {exploreKK, ChatKK, infoKK, ExpressKK, privaKK, lanrem});
        caption(s, nick);
        offerTrust(s, users, node, secure);
        return s;
    }
    if (!users.isListedUser(node))
        return s;
    const int status = node->image;
    // With status ReachesUs the AA items are greyed rather than hidden, and lanadd is shown
    // further down.
    show(s, {exploreAA, ChatAA, infoAA, ExpressAA, privaAA}, status != Greeting::ReachesUs);
    // The condition is the enabled flag, not the visibility: Entr is visible for every listed user
    // and greyed for those without one of these three statuses.
    show(s, {Entr},
         status == Greeting::Own || status == Greeting::PublicBoard || status == Greeting::PrivateBoard);
    caption(s, nick);
    // The group decides which favourites item appears, so addtofav and remfav are never visible
    // together; the own node is not offered addtofav.
    if (node->parent == users.online() && status != Greeting::Own)
        show(s, {addtofav});
    if (node->parent == users.favourites())
        show(s, {remfav});
    if (status == Greeting::ReachesUs)
        show(s, {lanadd});
    offerTrust(s, users, node, secure);
    return s;
}

QString users_tv_Tip(const UsersTree &users, const Settings &settings, const RecordTree::Node *node,
                     const SecureChannel *secure)
{
    if (!node)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    // Counts the direct children of the group, so the own node is included while favourites, which
    // hang under another group, are not.
    if (node == users.online())
        return QString::number(node->children.size()) + QStringLiteral(" users");
    if (node == users.home())
        return QStringLiteral("Home's local info : ") + crlf + Dashes102 + crlf + QStringLiteral("Nikname                 : ")
            + settings.nick_name + crlf + QStringLiteral("Local shared folder : ") + settings.shared_folder + crlf
            + QStringLiteral("Downloads folder    : ") + settings.downloads_folder + crlf
            + QStringLiteral("private folder           : ") + settings.private_folder + crlf;
    if (node == users.localBoard())
        return QStringLiteral("Local board info : ") + crlf + Dashes102 + crlf + QStringLiteral("Subject               : ")
            + settings.board_msg + crlf + QStringLiteral("Max connection  : ") + QString::number(settings.max_bbc) + crlf
            + QStringLiteral("Active users        : ") + QString::number(node->children.size()) + crlf;
    // Other nodes, such as the group of favourites, have no user record worth showing and fall
    // back to their caption.
    const bool user = users.isListedUser(node) || (users.localNetWork() && node->parent == users.localNetWork());
    if (!user)
        return node->text;
    const QString nick = node->text;
    // While an invitation is pending the hint stops at the waiting text and leaves out the record
    // and the key lines.
    if (node->image == Greeting::InvitationPending)
        return nick + crlf + Dashes51 + crlf
            + QStringLiteral("user is going to be added to local-network, please wait some-seconds ...");
    QString tip = nick + crlf + Dashes51 + crlf + QStringLiteral("Country  : ") + node->rec.Country + crlf + Dashes51 + crlf
        + QStringLiteral("User message : ") + crlf + node->rec.UserMessage + crlf;
    if (node->image == Greeting::PublicBoard || node->image == Greeting::PrivateBoard)
        tip += Dashes51 + crlf + QStringLiteral("User Board Subject : ") + crlf + crlf + node->rec.BoardSubject + crlf;
    // The separator is added only together with key lines, so a hint without them does not end in
    // a stray row of dashes.
    if (const QString lines = secure ? keyLines(users, node, *secure) : QString(); !lines.isEmpty())
        tip += Dashes51 + crlf + lines;
    return tip;
}

} // namespace UsersMenu
