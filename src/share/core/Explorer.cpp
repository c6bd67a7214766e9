#include "share/core/Explorer.h"

#include "app/core/Node.h"

Explorer::Explorer(Node &node)
    : QObject(&node)
    , m_node(node)
    , m_list({{QStringLiteral("File/Folder Name")}, {QStringLiteral("  Size"), Qt::AlignRight}})
{
    m_top = m_tree.addTop(QStringLiteral("eXplorer"), 19);
    m_tree.setExpanded(m_top, true);
}
