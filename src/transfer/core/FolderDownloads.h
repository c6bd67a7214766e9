#pragma once

#include "net/core/RecordTree.h"
#include "transfer/core/FolderDownload.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class CopyContext;
class Downloads;
class Explorer;

// The copy's folder downloads, from the explorer's "Download folder" or a
// script: each walks on its own; the newest KeptFinished that are over stay
// to be shown.
//
// Their files wait in the download list as "Queued" rows and start in the
// order they were found, at most FilesAtOnce at a time: a folder of
// hundreds of files must not open hundreds of connections to its owner at
// once. A row holds its place while its worker runs, while it waits for a
// retry (its owner's slots were full), and, for a member's file, while the
// member has not delivered it within the time a delivery may take. After a
// restart the partial files of folder downloads come back the same way
// once their owner is reachable.
class FolderDownloads : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeptFinished = 32;
    static constexpr int FilesAtOnce = 4;

    FolderDownloads(const CopyContext &copy, Explorer &explorer, Downloads &downloads, QObject *parent = nullptr);

    // "Download folder" on the explorer's folder node (or a user's root).
    FolderDownload *downloadFolder(quint64 nodeId);
    // The folder that `path` names below the user's shared folder (none:
    // the whole folder), reached from the newest root the explorer has
    // opened on it, else from one opened now; every folder on the way and
    // below is asked for afresh.
    FolderDownload *downloadUserFolder(const RecordTree::Node &user, const QStringList &path);
    // A user greeted or answered: the partial files of folder downloads of
    // an earlier run that it owns wait as rows again and start in turn.
    void ownerReachable(const QString &machineId);

    // Oldest first.
    const QList<FolderDownload *> &walks() const { return m_walks; }
    // Rows waiting for their turn, and rows holding one.
    int waiting() const { return int(m_waiting.size()); }
    int started() const { return int(m_started.size()); }

private:
    FolderDownload *begin(quint64 nodeId, const QStringList &below, FolderDownload::Listings listings,
                          quint64 askedAlready = 0);
    void forgetOldest();
    void enqueue(const QList<quint64> &rowIds);
    // Frees the places of rows that are done, and starts waiting rows.
    void feed();
    bool holdsPlace(quint64 rowId, const QDeadlineTimer &deliveryDue) const;

    const CopyContext &m_copy;
    Explorer &m_explorer;
    Downloads &m_downloads;
    QList<FolderDownload *> m_walks;
    quint64 m_lastId = 0;
    QList<quint64> m_waiting;
    QHash<quint64, QDeadlineTimer> m_started; // when a member's delivery is due at the latest
    QTimer m_recheck;                         // while places are held, for deliveries that never come
};
