#pragma once

#include "net/core/UserRec.h"

#include <QAbstractItemModel>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

// A tree of captioned nodes with an image index and a record each: the users
// tree and the explorer tree. Views show it through a delegate that turns the
// image index into a picture. Nodes are named by a stable id so that a
// connection can refer to a node that may be deleted meanwhile.
class RecordTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    // IdentifierRole: the node's machine identifier (empty for a group).
    enum Role { ImageRole = Qt::UserRole + 1, NodeIdRole, ExpandedRole, SelectedImageRole, IdentifierRole };
    // Dragged nodes travel as their id.
    static constexpr const char *NodeMimeType = "application/x-orvane-node";

    struct Node {
        quint64 id = 0;
        QString text;
        int image = 0;
        int selectedImage = 0;
        bool expanded = false;
        TUserRec rec;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;

        int row() const;
    };

    explicit RecordTree(QObject *parent = nullptr);
    ~RecordTree() override;

    Node *addTop(const QString &text, int image);
    Node *append(Node *parent, const QString &text, int image);
    Node *insertFirst(Node *parent, const QString &text, int image);
    void remove(Node *node);
    // Moves the node, record and all, to be the last child of `parent`.
    void moveToEnd(Node *node, Node *parent);
    void clearChildren(Node *node);

    void setText(Node *node, const QString &text);
    void setImage(Node *node, int image);
    void setSelectedImage(Node *node, int image);
    void setExpanded(Node *node, bool expanded);
    // Tells the views that the record behind the node changed.
    void touch(Node *node);

    Node *find(quint64 id) const { return m_byId.value(id); }
    Node *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    const std::vector<std::unique_ptr<Node>> &topNodes() const { return m_root.children; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Which nodes may be dragged; none unless set.
    void setDraggable(std::function<bool(const Node *)> draggable) { m_draggable = std::move(draggable); }

Q_SIGNALS:
    void expansionChanged(const QModelIndex &index, bool expanded);

private:
    Node *insertAt(Node *parent, int row, const QString &text, int image);
    void forget(Node *node);

    Node m_root;
    QHash<quint64, Node *> m_byId;
    quint64 m_nextId = 1;
    std::function<bool(const Node *)> m_draggable;
};
