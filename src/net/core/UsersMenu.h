#pragma once

#include "net/core/RecordTree.h"

#include <QString>

#include <array>

class SecureChannel;
class UsersTree;
struct Settings;

// What the users tree offers for a node: the items of its menu with their
// visibility, enabling and captions, and the hint shown over it.
namespace UsersMenu {

enum Item {
    dizbo, zetin, opfo, exploreAA, exploreKK, privaAA, privaKK, Entr, ChatAA, ChatKK,
    infoAA, infoKK, ExpressAA, ExpressKK, addtofav, remfav, lanadd, lanrem,
    // "Trust new key": shown for every other user, enabled for one whose key changed.
    trustKey, ItemCount
};

struct ItemState {
    bool visible = false;
    bool enabled = true;
    QString caption;
    int image = 0;
};
using States = std::array<ItemState, ItemCount>;

// The designed captions and images, before a node changes them.
States designed();
// `secure`, when given, tells each user's key: the menu's "Trust new key"
// and the keyprint line of a user's hint.
States pp_usersPopup(const UsersTree &users, const RecordTree::Node *node, const SecureChannel *secure = nullptr);
QString users_tv_Tip(const UsersTree &users, const Settings &settings, const RecordTree::Node *node,
                     const SecureChannel *secure = nullptr);

} // namespace UsersMenu
