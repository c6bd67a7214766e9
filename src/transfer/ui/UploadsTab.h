#pragma once

#include <QList>
#include <QWidget>

class ImageList;
struct Settings;
class UploadService;
class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QMenu;
class ReportView;
class UploadService;

// The "Uploads" page: the upload list with its progress bars and menu, and
// under it the count panel with the "Auto-Clean Completed" box.
class UploadsTab : public QWidget
{
    Q_OBJECT
public:
    UploadsTab(UploadService &uploads, Settings &settings, const ImageList &images, QWidget *parent = nullptr);

    ReportView *list() const { return m_list; }
    QLabel *countPanel() const { return m_count; }
    QCheckBox *autoClean() const { return m_autoClean; }
    // Sets the menu's items from the selection, as before it opens.
    QMenu *pp_uploadPopup();
    QAction *cancelAction() const { return m_termin; }
    QAction *priorityAction(int priority) const;
    QAction *cleanAction() const { return m_upclean; }

private:
    QList<quint64> selectedRows() const;

    UploadService &m_uploads;
    ReportView *m_list;
    QLabel *m_count;
    QCheckBox *m_autoClean;
    QMenu *m_menu;
    QAction *m_termin;
    QMenu *m_priorityMenu;
    QActionGroup *m_priorities;
    QAction *m_upclean;
};
