#pragma once

#include <QTreeView>

class SecureChannel;
class UsersTree;

// The users tree view: plain-text hints from the tree, users dragged between
// "On line users" and "Favorite users", and "Home" always open.
class UsersView : public QTreeView
{
    Q_OBJECT
public:
    UsersView(UsersTree &users, const struct Settings &settings, const SecureChannel &secure,
              QWidget *parent = nullptr);

protected:
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Drag;
    Drag dragAt(const QDropEvent *event) const;

    UsersTree &m_users;
    const Settings &m_settings;
    const SecureChannel &m_secure;
};
