#pragma once

#include "net/core/RecordTree.h"

struct Settings;

// The users tree: "Home" with its groups, and a node per known user whose
// image is the user's status.
class UsersTree : public QObject
{
    Q_OBJECT
public:
    // Images of the groups and of the statuses that this tree sets itself.
    enum Image {
        HomeImage = 0,
        OnlineImage = 15,
        FavouritesImage = 50,
        LocalNetWorkImage = 49,
        LocalBoardImage = 37,
        OwnStatus = 4,
    };

    UsersTree(Settings &settings, QObject *parent = nullptr);

    RecordTree &model() { return m_model; }
    RecordTree::Node *home() const { return m_home; }
    RecordTree::Node *favourites() const { return m_favourites; }
    RecordTree::Node *online() const { return m_online; }
    RecordTree::Node *localNetWork() const { return m_localNetWork; }
    RecordTree::Node *localBoard() const { return m_localBoard; }

    struct UserFields {
        QString address;
        QString nickname;
        QString country;
        int status = 0;
        QString boardSubject;
        QString machineId;
        QString userMessage;
    };
    // Under "Favorite users" when the identifier is in `fav`, else under
    // "On line users"; every field cut to its length.
    RecordTree::Node *AddUserNode(const UserFields &fields);
    // The own node: always the first child of "On line users".
    RecordTree::Node *addOwnNode(const UserFields &fields);
    // The last match over "On line users", "Favorite users", "Local NetWork".
    RecordTree::Node *FindUserNode(const QString &machineId) const;
    // Whether a user of the tree is known at `address`.
    bool hasUserAt(const QString &address) const { return userAt(address) != nullptr; }
    // The first listed user at `address` (on line, favourite or NetWork member).
    RecordTree::Node *userAt(const QString &address) const;
    // "Local NetWork", made once as the first child of "Home".
    RecordTree::Node *ensureLocalNetWork();
    // "Local Board": the first child of "Home" while the own board runs.
    RecordTree::Node *addLocalBoard();
    void removeLocalBoard();

    // A user under "On line users" or "Favorite users".
    bool isListedUser(const RecordTree::Node *node) const;
    // Favourites, by menu or by dragging between the two groups: `fav`
    // follows and the node moves with its record.
    void addToFavourites(RecordTree::Node *user);
    void removeFromFavourites(RecordTree::Node *user);
    // Whether `dragged` may be dropped on `target`, and doing it.
    bool canDrop(const RecordTree::Node *dragged, const RecordTree::Node *target) const;
    bool drop(RecordTree::Node *dragged, RecordTree::Node *target);

    // The count line under the tree: every user on line and every favourite.
    QString statusText() const;
    // The own node shows the settings' nickname, message and board subject
    // (after the settings changed); nothing before Start.
    void showOwnSettings();
    // Writes the fields into an existing node (a refreshed greeting).
    void updateUserNode(RecordTree::Node *node, const UserFields &fields);

private:
    Settings &m_settings;
    RecordTree m_model;
    RecordTree::Node *m_home = nullptr;
    RecordTree::Node *m_favourites = nullptr;
    RecordTree::Node *m_online = nullptr;
    RecordTree::Node *m_localNetWork = nullptr;
    RecordTree::Node *m_localBoard = nullptr;
};
