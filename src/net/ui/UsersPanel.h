#pragma once

#include <QWidget>

class ImageList;
class QLabel;
class QTreeView;
class UsersTree;

// The "Users List" page: the users tree and the count line under it.
class UsersPanel : public QWidget
{
    Q_OBJECT
public:
    UsersPanel(UsersTree &users, const ImageList &images, QWidget *parent = nullptr);
    QTreeView *tree() const { return m_tree; }
    QLabel *statusLine() const { return m_st33; }

private:
    UsersTree &m_users;
    QTreeView *m_tree;
    QLabel *m_st33;
};
