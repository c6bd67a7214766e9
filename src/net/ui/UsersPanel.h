#pragma once

#include "net/core/UsersMenu.h"

#include <QWidget>


class ImageList;
class QLabel;
class QMenu;
class QTreeView;
class SecureChannel;
class UsersTree;
struct Settings;

// The "Users List" page: the users tree, its menu, and the count line under it.
class UsersPanel : public QWidget
{
    Q_OBJECT
public:
    UsersPanel(UsersTree &users, const Settings &settings, SecureChannel &secure, const ImageList &images,
               QWidget *parent = nullptr);
    QTreeView *tree() const { return m_tree; }

    // Builds the menu for the node under `pos` exactly as it would open.
    QMenu *pp_usersPopup(const QPoint &pos);

Q_SIGNALS:
    void commandRequested(UsersMenu::Item item, quint64 nodeId);
    // A double click on a user: explore its shared folder.
    void userActivated(quint64 nodeId);

private:
    UsersTree &m_users;
    const SecureChannel &m_secure;
    QTreeView *m_tree;
    QLabel *m_st33;
    QMenu *m_menu;
};
