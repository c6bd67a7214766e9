#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class Downloads;
class ImageList;
class Downloads;
struct Settings;
class QAction;
class QActionGroup;
class QCheckBox;
class QMenu;
class ReportView;

// The "Downloads" page: the download list with its progress bars and popup
// menu, and under it the "Auto-Clean Completed" box, which is the setting
// acc1 while the program runs.
class DownloadsTab : public QWidget
{
    Q_OBJECT
public:
    DownloadsTab(Downloads &downloads, Settings &settings, const ImageList &images, QWidget *parent = nullptr);

    ReportView *list() const { return m_list; }
    QMenu *menu() const { return m_menu; }
    QCheckBox *autoClean() const { return m_autoClean; }

    // How a file is run and a folder explored: the desktop's handler unless
    // replaced (tests replace it).
    using Opener = std::function<void(const QUrl &url)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // Sets the menu's items for the selected row before it opens.
    void pp_dwldPopup();

private:
    QList<quint64> selectedRows() const;
    quint64 selectedRow() const;
    QAction *addCommand(const QString &name, const QString &text, int image, void (Downloads::*command)(quint64));

    Downloads &m_downloads;
    const ImageList &m_images;
    ReportView *m_list;
    QMenu *m_menu;
    QCheckBox *m_autoClean;
    QAction *m_cancel = nullptr;
    QAction *m_stop = nullptr;
    QAction *m_resume = nullptr;
    QMenu *m_priority = nullptr;
    QActionGroup *m_priorities = nullptr;
    QAction *m_clean = nullptr;
    QAction *m_run = nullptr;
    QAction *m_openFolder = nullptr;
    Opener m_opener;
};
