#pragma once

#include <QWidget>

class Explorer;
class ImageList;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QTreeView;
class ReportView;

// The "eXplorer" page: the folders of other users that were opened on the
// left, the selected folder's contents on the right, a status line below.
// The explorer core holds the selection; the tree view follows it and
// reports the user's own changes.
class ExplorerTab : public QWidget
{
    Q_OBJECT
public:
    ExplorerTab(Explorer &explorer, const ImageList &images, QWidget *parent = nullptr);

    QTreeView *tv() const { return m_tv; }
    ReportView *lv() const { return m_lv; }
    QLabel *stxp() const { return m_stxp; }
    QMenu *treeMenu() const { return m_treeMenu; }
    QMenu *listMenu() const { return m_listMenu; }

    // The menus as they are about to open.
    void pp_tvPopup();
    void pp_xp_list_vPopup();

    // A user dragged from the users tree: accepted when it comes from that
    // tree ("users_tv") and names a user the explorer can open.
    bool acceptsDrag(const QObject *source, const QMimeData *data) const;
    bool tvDragDrop(const QObject *source, const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followSelection();
    quint64 draggedUser(const QObject *source, const QMimeData *data) const;
    QList<quint64> selectedRowIds() const;

    Explorer &m_explorer;
    const ImageList &m_images;
    QTreeView *m_tv;
    ReportView *m_lv;
    QLabel *m_stxp;
    QMenu *m_treeMenu;
    QAction *m_update;
    QAction *m_delete;
    QAction *m_downloadFolder;
    QMenu *m_listMenu;
    QAction *m_dlxp;
    QAction *m_downloadRowFolder; // shown for a folder row only
    // Set while the view is made to follow the core, whose own selection
    // changes must not come back to it as the user's.
    bool m_following = false;
};
