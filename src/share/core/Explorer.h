#pragma once

#include "app/core/ReportModel.h"
#include "net/core/RecordTree.h"

#include <QObject>

class Node;

// The remote explorer: the folder tree of the users' folders that were opened
// and the list of the selected folder's contents.
class Explorer : public QObject
{
    Q_OBJECT
public:
    explicit Explorer(Node &node);

    RecordTree &tree() { return m_tree; }
    ReportModel &list() { return m_list; }
    RecordTree::Node *top() const { return m_top; }

private:
    Node &m_node;
    RecordTree m_tree;
    ReportModel m_list;
    RecordTree::Node *m_top;
};
