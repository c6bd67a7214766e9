/*
 * Implements a one-column Qt item model over nodes that own their children, all below a hidden
 * root that views know as the invalid index. Each model index carries a raw node pointer, and a
 * hash from id to node is kept in step with the tree on insertion and removal. Structural changes
 * run between Qt's begin and end calls, which need row numbers from before the change. Moving a
 * node keeps its address and id, while removing it destroys its whole subtree and makes pointers
 * to it invalid.
 */
#include "net/core/RecordTree.h"

#include <QMimeData>

// Searches the parent's children, so the cost grows with the number of siblings, and indexOf pays
// it on each call for a node below the root. A node without a parent reports 0.
int RecordTree::Node::row() const
{
    if (!parent)
        return 0;
    const auto &siblings = parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return 0;
}

RecordTree::RecordTree(QObject *parent)
    : QAbstractItemModel(parent)
{
}

RecordTree::~RecordTree() = default;

RecordTree::Node *RecordTree::addTop(const QString &text, int image)
{
    return insertAt(&m_root, int(m_root.children.size()), text, image);
}

RecordTree::Node *RecordTree::append(Node *parent, const QString &text, int image)
{
    return insertAt(parent, int(parent->children.size()), text, image);
}

RecordTree::Node *RecordTree::insertFirst(Node *parent, const QString &text, int image)
{
    return insertAt(parent, 0, text, image);
}

// All insertions come through here. Ids count up from 1 and are not given out again after a
// removal, so an old id finds nothing rather than another node.
RecordTree::Node *RecordTree::insertAt(Node *parent, int row, const QString &text, int image)
{
    auto node = std::make_unique<Node>();
    node->id = m_nextId++;
    node->text = text;
    node->image = image;
    node->selectedImage = image;
    node->parent = parent;
    Node *raw = node.get();
    // Views must hear of the new row before the children change. The hidden root is named by an
    // invalid index.
    beginInsertRows(parent == &m_root ? QModelIndex() : indexOf(parent), row, row);
    parent->children.insert(parent->children.begin() + row, std::move(node));
    m_byId.insert(raw->id, raw);
    endInsertRows();
    return raw;
}

// Takes a node and its whole subtree out of the id hash. It must run while the nodes still exist,
// or find would hand out dangling pointers.
void RecordTree::forget(Node *node)
{
    m_byId.remove(node->id);
    for (auto &child : node->children)
        forget(child.get());
}

// Null and the hidden root are ignored. The node is gone afterwards, so callers must drop their
// pointer to it.
void RecordTree::remove(Node *node)
{
    if (!node || node == &m_root || !node->parent)
        return;
    Node *parent = node->parent;
    const int row = node->row();
    beginRemoveRows(parent == &m_root ? QModelIndex() : indexOf(parent), row, row);
    forget(node);
    parent->children.erase(parent->children.begin() + row);
    endRemoveRows();
}

// Does nothing when the node is already the last child of `parent`, since Qt rejects a move onto
// the same place.
void RecordTree::moveToEnd(Node *node, Node *parent)
{
    if (!node || !parent || !node->parent || node == parent)
        return;
    Node *from = node->parent;
    const int row = node->row();
    const int to = int(parent->children.size());
    if (from == parent && row == to - 1)
        return;
    const QModelIndex fromIndex = from == &m_root ? QModelIndex() : indexOf(from);
    const QModelIndex toIndex = parent == &m_root ? QModelIndex() : indexOf(parent);
    // Qt counts the destination row before the node is taken out: moving the first of three
    // siblings to the end passes 3, not 2. It also refuses a move into the node's own subtree, and
    // then nothing has been changed yet.
    if (!beginMoveRows(fromIndex, row, row, toIndex, to))
        return;
    // Ownership is taken out first, so erasing the emptied slot does not destroy the node.
    std::unique_ptr<Node> owned = std::move(from->children[size_t(row)]);
    from->children.erase(from->children.begin() + row);
    owned->parent = parent;
    parent->children.push_back(std::move(owned));
    endMoveRows();
}

void RecordTree::clearChildren(Node *node)
{
    // An empty list would announce the rows 0 to -1, which Qt does not accept as a range.
    if (node->children.empty())
        return;
    beginRemoveRows(indexOf(node), 0, int(node->children.size()) - 1);
    for (auto &child : node->children)
        forget(child.get());
    node->children.clear();
    endRemoveRows();
}

void RecordTree::setText(Node *node, const QString &text)
{
    node->text = text;
    touch(node);
}

// Sets the selected image as well, so a differing one must be set after this call, not before.
void RecordTree::setImage(Node *node, int image)
{
    node->image = image;
    node->selectedImage = image;
    touch(node);
}

void RecordTree::setSelectedImage(Node *node, int image)
{
    node->selectedImage = image;
    touch(node);
}

// Signals even when the value is unchanged, and does not emit dataChanged.
void RecordTree::setExpanded(Node *node, bool expanded)
{
    node->expanded = expanded;
    Q_EMIT expansionChanged(indexOf(node), expanded);
}

void RecordTree::touch(Node *node)
{
    const QModelIndex i = indexOf(node);
    Q_EMIT dataChanged(i, i);
}

// Gives null for an invalid index, not the hidden root; index and rowCount substitute the root
// themselves.
RecordTree::Node *RecordTree::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex RecordTree::indexOf(const Node *node) const
{
    if (!node || node == &m_root)
        return {};
    return createIndex(node->row(), 0, const_cast<Node *>(node));
}

QModelIndex RecordTree::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = parent.isValid() ? nodeAt(parent) : &m_root;
    if (column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

// A top-level node reports no parent, which keeps the root hidden from views.
QModelIndex RecordTree::parent(const QModelIndex &child) const
{
    const Node *n = nodeAt(child);
    if (!n || n->parent == &m_root)
        return {};
    return indexOf(n->parent);
}

int RecordTree::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *p = parent.isValid() ? nodeAt(parent) : &m_root;
    return int(p->children.size());
}

int RecordTree::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant RecordTree::data(const QModelIndex &index, int role) const
{
    const Node *n = nodeAt(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->text;
    case ImageRole:
        return n->image;
    case NodeIdRole:
        return n->id;
    case ExpandedRole:
        return n->expanded;
    case SelectedImageRole:
        return n->selectedImage;
    case IdentifierRole:
        return n->rec.MachineId;
    default:
        return {};
    }
}

// The invalid index stands for the empty area of a view, where a drop is still accepted.
Qt::ItemFlags RecordTree::flags(const QModelIndex &index) const
{
    const Node *n = nodeAt(index);
    if (!n)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (m_draggable && m_draggable(n))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList RecordTree::mimeTypes() const
{
    return {QString::fromLatin1(NodeMimeType)};
}

// Only the first index is carried, as its id in decimal text: node 42 travels as "42". An id can
// be looked up again with find, which gives null if the node has been deleted during the drag.
QMimeData *RecordTree::mimeData(const QModelIndexList &indexes) const
{
    const Node *n = indexes.isEmpty() ? nullptr : nodeAt(indexes.constFirst());
    if (!n)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(NodeMimeType), QByteArray::number(n->id));
    return data;
}
