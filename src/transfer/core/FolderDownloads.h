#pragma once

#include "net/core/RecordTree.h"
#include "transfer/core/FolderDownload.h"

#include <QList>
#include <QObject>
#include <QStringList>

class CopyContext;
class Downloads;
class Explorer;

// The copy's folder downloads, from the explorer's "Download folder" or a
// script: each walks on its own; the newest KeptFinished that are over stay
// to be shown.
//
// Their files take their turn among the downloads in the order they were
// found ("Downloads at once"). After a restart the partial files of folder
// downloads come back once their owner is reachable.
class FolderDownloads : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeptFinished = 32;

    FolderDownloads(const CopyContext &copy, Explorer &explorer, Downloads &downloads, QObject *parent = nullptr);

    // "Download folder" on the explorer's folder node (or a user's root).
    FolderDownload *downloadFolder(quint64 nodeId);
    // The folder that `path` names below the user's shared folder (none:
    // the whole folder), reached from the newest root the explorer has
    // opened on it, else from one opened now; every folder on the way and
    // below is asked for afresh.
    FolderDownload *downloadUserFolder(const RecordTree::Node &user, const QStringList &path);
    // A user greeted or answered: the partial files of folder downloads of
    // an earlier run that it owns are rows again and start in turn.
    void ownerReachable(const QString &machineId);

    // Oldest first.
    const QList<FolderDownload *> &walks() const { return m_walks; }
private:
    FolderDownload *begin(quint64 nodeId, const QStringList &below, FolderDownload::Listings listings,
                          quint64 askedAlready = 0);
    void forgetOldest();

    const CopyContext &m_copy;
    Explorer &m_explorer;
    Downloads &m_downloads;
    QList<FolderDownload *> m_walks;
    quint64 m_lastId = 0;
};
