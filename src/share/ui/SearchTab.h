#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class ImageList;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class ReportView;
class Search;

// The "Search" page: keyword box, its buttons, the results and their counts.
class SearchTab : public QWidget
{
    Q_OBJECT
public:
    SearchTab(Search &search, const ImageList &images, QWidget *parent = nullptr);

    QComboBox *keywordBox() const { return m_cm; }
    ReportView *list() const { return m_list; }
    QMenu *menu() const { return m_menu; }
    QLabel *panel(int index) const { return m_panels.value(index); }

    // Where "Save list to file" writes: a save dialog unless replaced (tests replace it).
    using SaveTarget = std::function<QString()>;
    void setSaveTarget(SaveTarget target) { m_saveTarget = std::move(target); }

    void SearClick();
    void downloClick();
    // Sets the menu's items before it opens.
    void pp_srchPopup();

Q_SIGNALS:
    void settingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<quint64> selectedRows() const;
    void reflectState();
    void reflectKeywords();
    void lv_searchClick();

    Search &m_search;
    QComboBox *m_cm;
    QPushButton *m_sear;
    QPushButton *m_stopo;
    QPushButton *m_downlo;
    ReportView *m_list;
    QMenu *m_menu;
    QAction *m_dnd;
    QAction *m_svlist;
    QList<QLabel *> m_panels;
    SaveTarget m_saveTarget;
};
