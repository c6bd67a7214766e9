#pragma once

#include "app/core/ReportModel.h"
#include "net/core/Framing.h"
#include "net/core/RecordTree.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class CopyContext;
class Downloads;
class PeerSocket;

// The asking side of a search: one request on the control port to every
// reachable on-line user, each living for the search lifetime, and the
// result lines that come back gathered into the list `lv_search`.
class Search : public QObject
{
    Q_OBJECT
public:
    // Cells of a row (cell i shows in column i + 1).
    enum Cell { SizeCell, UserCell };
    enum Image { ResultImage = 24, RequestedImage = 26 };
    enum Panel { CountPanel, ProgressPanel, StatePanel };

    static const QString TooShort; // what the keyword box shows instead of a short keyword
    // The most one peer may send without a line end; past it the connection goes.
    static constexpr qsizetype MaxHeldBack = 64 * 1024;
    // The most one peer's answer may bring, as much as an answering copy
    // sends at most; past it the connection goes.
    static constexpr qsizetype DefaultMaxAnswer = 64 * 1024 * 1024;

    // A result downloads through `downloads`.
    Search(const CopyContext &copy, Downloads &downloads, QObject *parent = nullptr);

    ReportModel &list() { return m_list; }
    // The keyword box's list, sorted; what was searched for joins it.
    const QStringList &keywords() const { return m_keywords; }
    bool searchEnabled() const { return m_searchEnabled; }
    bool stopEnabled() const { return m_stopEnabled; }
    bool aborted() const { return m_aborted; }
    QString panel(Panel panel) const { return m_panels[panel]; }
    // Requests whose connections still take results.
    int requestsOpen() const { return int(m_pending.size()); }
    void setMaxAnswer(qsizetype bytes) { m_maxAnswer = bytes; }

    // Starts a search; false when the keyword is too short (the keyword box
    // then shows TooShort and nothing is sent).
    bool SearClick(const QString &keyword);
    void SendSearchRequest(const RecordTree::Node *user);
    void stopoClick();
    void AddSearchResult(const QByteArray &path, const QByteArray &size, const QString &user,
                         const QByteArray &ownerId, const QString &host);

    // The list menu: Download needs a selected row, Save a list with rows.
    struct Menu {
        bool download = false;
        bool save = false;
    };
    Menu pp_srchPopup(int selectedRows) const;
    // Writes CR LF three times, then "- " + caption + CR LF per row in list order.
    bool svlistClick(const QString &fileName) const;
    void Clearlist1Click();
    // Downloads the row when exactly one is selected; the row then shows
    // RequestedImage. Returns the download row, if one started.
    ReportModel::Row *downloClick(const QList<quint64> &selectedRows);

Q_SIGNALS:
    // Buttons or panels changed.
    void stateChanged();
    void keywordsChanged();

private:
    void cc_find_Read(PeerSocket *socket);
    void tm_fnTimer();
    void setPanel(Panel panel, const QString &text);

    const CopyContext &m_copy;
    Downloads &m_downloads;
    ReportModel m_list;
    QStringList m_keywords;
    QByteArray m_keyword;
    bool m_searchEnabled = true;
    bool m_stopEnabled = false;
    bool m_aborted = false;
    QString m_panels[3];
    struct Pending {
        LineAccumulator lines{MaxHeldBack};
        qsizetype taken = 0;
    };
    QHash<PeerSocket *, Pending> m_pending;
    qsizetype m_maxAnswer = DefaultMaxAnswer;
};
