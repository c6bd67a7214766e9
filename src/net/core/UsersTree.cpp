/*
 * Keeps the users tree: a fixed "Home" with the favourites and on line groups, and two further
 * groups that are made on demand. Each user is a node whose group records its standing and whose
 * image records its status, and the methods here find, fill and move those nodes in the model. The
 * list of favourites in the settings is changed together with the node's group, so that a user
 * added later lands in the right one. The group pointers are shared by all lookups, and the two
 * optional ones are null while their group does not exist.
 */
#include "net/core/UsersTree.h"

#include "app/core/Settings.h"

UsersTree::UsersTree(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // "Home" must exist before the groups that are appended to it. Only listed users can be
    // dragged, so the groups and the NetWork members stay where they are.
    m_home = m_model.addTop(QStringLiteral("Home"), HomeImage);
    m_favourites = m_model.append(m_home, QStringLiteral("Favorite users"), FavouritesImage);
    m_online = m_model.append(m_home, QStringLiteral("On line users"), OnlineImage);
    m_model.setExpanded(m_home, true);
    m_model.setDraggable([this](const RecordTree::Node *n) { return isListedUser(n); });
}

void UsersTree::updateUserNode(RecordTree::Node *node, const UserFields &f)
{
    TUserRec &r = node->rec;
    // left keeps shorter values whole. The 15 characters of an address just fit the longest dotted
    // IPv4 form, 255.255.255.255.
    r.Address = f.address.left(TUserRec::AddressLength);
    r.Country = f.country.left(TUserRec::CountryLength);
    r.UserMessage = f.userMessage.left(TUserRec::UserMessageLength);
    r.MachineId = f.machineId.left(TUserRec::MachineIdLength);
    r.BoardSubject = f.boardSubject.left(TUserRec::BoardSubjectLength);
    node->text = f.nickname;
    m_model.setImage(node, f.status);
}

RecordTree::Node *UsersTree::AddUserNode(const UserFields &fields)
{
    // The group is chosen from the settings, not from the status, so a favourite returns to its
    // group whenever it is added again.
    const bool favourite = m_settings.isFavourite(fields.machineId);
    RecordTree::Node *group = favourite ? m_favourites : m_online;
    RecordTree::Node *node = m_model.append(group, fields.nickname, fields.status);
    updateUserNode(node, fields);
    if (favourite)
        m_model.setExpanded(m_favourites, true);
    return node;
}

RecordTree::Node *UsersTree::addOwnNode(const UserFields &fields)
{
    RecordTree::Node *node = m_model.insertFirst(m_online, fields.nickname, fields.status);
    updateUserNode(node, fields);
    return node;
}

RecordTree::Node *UsersTree::FindUserNode(const QString &machineId) const
{
    RecordTree::Node *found = nullptr;
    // The break leaves only the inner loop, so a match in a later group replaces an earlier one: a
    // user found both on line and in "Local NetWork" is returned as the NetWork member.
    for (RecordTree::Node *group : {m_online, m_favourites, m_localNetWork}) {
        if (!group)
            continue;
        for (const auto &child : group->children) {
            if (child->rec.MachineId == machineId) {
                found = child.get();
                break;
            }
        }
    }
    return found;
}

RecordTree::Node *UsersTree::userAt(const QString &address) const
{
    for (RecordTree::Node *group : {m_online, m_favourites, m_localNetWork}) {
        if (!group)
            continue;
        // Unlike FindUserNode this returns at once, so the on line group wins over the later ones.
        for (const auto &child : group->children)
            if (child->rec.Address == address)
                return child.get();
    }
    return nullptr;
}

RecordTree::Node *UsersTree::ensureLocalNetWork()
{
    // insertFirst puts the group above whatever "Home" already holds, so of this group and "Local
    // Board" the one made last stands on top.
    if (!m_localNetWork)
        m_localNetWork = m_model.insertFirst(m_home, QStringLiteral("Local NetWork"), LocalNetWorkImage);
    return m_localNetWork;
}

QString UsersTree::statusText() const
{
    // Three users on line and two favourites give "5 : Users On Line"; NetWork members are not
    // counted.
    const size_t count = m_online->children.size() + m_favourites->children.size();
    return QString::number(count) + QStringLiteral(" : Users On Line");
}

RecordTree::Node *UsersTree::addLocalBoard()
{
    if (!m_localBoard)
        m_localBoard = m_model.insertFirst(m_home, QStringLiteral("Local Board"), LocalBoardImage);
    return m_localBoard;
}

void UsersTree::removeLocalBoard()
{
    m_model.remove(m_localBoard);
    // Cleared so that the next addLocalBoard makes a new node instead of returning the removed
    // one.
    m_localBoard = nullptr;
}

bool UsersTree::isListedUser(const RecordTree::Node *node) const
{
    return node && (node->parent == m_online || node->parent == m_favourites);
}

void UsersTree::addToFavourites(RecordTree::Node *user)
{
    // The node must not be null. It goes to the end of the group, after the favourites already
    // there.
    m_settings.addFavourite(user->rec.MachineId);
    m_model.moveToEnd(user, m_favourites);
}

void UsersTree::removeFromFavourites(RecordTree::Node *user)
{
    m_settings.removeFavourite(user->rec.MachineId);
    m_model.moveToEnd(user, m_online);
}

bool UsersTree::canDrop(const RecordTree::Node *dragged, const RecordTree::Node *target) const
{
    if (!dragged)
        return false;
    // The target must be the group node itself, not a user inside it, and it must be the other
    // group, so a drop within the same group is refused.
    return (target == m_favourites && dragged->parent == m_online)
        || (target == m_online && dragged->parent == m_favourites);
}

bool UsersTree::drop(RecordTree::Node *dragged, RecordTree::Node *target)
{
    if (!canDrop(dragged, target))
        return false;
    if (target == m_favourites)
        addToFavourites(dragged);
    else
        removeFromFavourites(dragged);
    return true;
}

void UsersTree::showOwnSettings()
{
    // front on an empty list would be undefined, so the method leaves before the own node exists.
    if (!m_online || m_online->children.empty())
        return;
    // The user's own entry is added first at Start and stays first.
    RecordTree::Node *own = m_online->children.front().get();
    own->rec.UserMessage = m_settings.uzer_mess.left(TUserRec::UserMessageLength);
    own->rec.BoardSubject = m_settings.board_msg.left(TUserRec::BoardSubjectLength);
    m_model.setText(own, m_settings.nick_name);
    m_model.touch(own);
}
