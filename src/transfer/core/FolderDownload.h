#pragma once

#include "transfer/core/DownloadNames.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>

class CopyContext;
class Downloads;
class Explorer;

// One folder download: a folder of a user's as the explorer has it, and
// every file and folder below it, saved below the downloads folder in the
// same relative folders ("Album/CD1/01.flac").
//
// The walk takes each folder's listing the way the explorer takes it: the
// one it holds, else the explorer asks for it (port 724, or the member's
// link) and the answer lands on the explorer's tree. One folder is asked at
// a time. Each folder is made below the downloads folder, empty ones too,
// and each file goes to the download list under its relative path, as a row
// that waits to be started (FolderDownloads starts them).
//
// A peer chooses what it lists: the walk goes at most MaxDepth folders deep
// and through at most MaxFolders folders and MaxFiles files (a log line
// tells when it stops at one), walks a folder listed twice once, and counts
// a listing that does not come within its time as failed.
class FolderDownload : public QObject
{
    Q_OBJECT
public:
    // Folders below the one downloaded: with it, and a file's name, a
    // relative name's whole depth.
    static constexpr int MaxDepth = DownloadNames::MaxFolderDepth - 1;
    static constexpr int MaxFolders = 5000;
    static constexpr int MaxFiles = 50000;

    enum class State { Listing, Done, Failed };

    // Whether a listing the explorer holds is taken as it is, or every
    // folder is asked for afresh (a script has not seen what is held).
    enum class Listings { AsHeld, Afresh };

    // The explorer's folder `folderNode`, or, when `below` names folders,
    // the folder those names lead to from it, one level each. `id` names
    // the walk to the control interface.
    FolderDownload(quint64 id, const CopyContext &copy, Explorer &explorer, Downloads &downloads, quint64 folderNode,
                   QStringList below = {}, Listings listings = Listings::AsHeld, QObject *parent = nullptr);

    // The listing of the folder is on its way already: it is awaited, not asked again.
    void askedAlready(quint64 nodeId) { m_asked.insert(nodeId); }
    // Walks what it holds at once; the rest as the listings come.
    void start();

    quint64 id() const { return m_id; }
    State state() const { return m_state; }
    // Why it failed, in a user's words.
    QString reason() const { return m_reason; }
    QString user() const { return m_user; }
    // The folder as the owner names it (a wire path), once found.
    QString remoteFolder() const { return m_remoteFolder; }
    // The folder made below the downloads folder, once found.
    QString localFolder() const { return m_localFolder; }
    // The download rows it made, in the order asked.
    const QList<quint64> &rows() const { return m_rows; }
    int foldersDone() const { return m_foldersDone; }
    int foldersFailed() const { return m_foldersFailed; }
    int filesRefused() const { return m_filesRefused; }

Q_SIGNALS:
    // The walk is over: every file it found is in the download list, or it failed.
    void finished();

private:
    struct Folder {
        quint64 node = 0;
        QString local; // relative to the downloads folder, "/" between folders
        int depth = 0;
    };

    void advance();
    // Goes one name of `below` further down; false while a listing is awaited.
    bool descend();
    // True when the node's listing is whole; else asks for it once.
    bool listed(quint64 nodeId);
    void take(const Folder &folder);
    void listingCompleted(quint64 nodeId);
    void listingFailed(quint64 nodeId);
    void timedOut();
    void fail(const QString &reason);
    void finish();
    // Once per kind of bound: the walk stopped there.
    void bound(const QString &what);
    void log(const QString &text);

    const CopyContext &m_copy;
    Explorer &m_explorer;
    Downloads &m_downloads;
    const quint64 m_id;
    State m_state = State::Listing;
    QString m_reason;
    QString m_user;
    QString m_remoteFolder;
    QString m_localFolder;

    quint64 m_at;        // while descending: the folder reached
    QStringList m_below; // the names still to go down
    bool m_descended = false;
    std::deque<Folder> m_queue;
    QSet<QString> m_seen;     // local folders walked or waiting, to walk each once
    quint64 m_waitingFor = 0; // the folder whose listing was asked for
    const Listings m_listings;
    QSet<quint64> m_asked; // folders asked for by this walk
    QTimer m_deadline;
    bool m_advanceQueued = false;

    QList<quint64> m_rows;
    int m_files = 0;
    int m_filesRefused = 0; // listed, but no row was made for them
    int m_folders = 0; // queued, the first one included
    int m_foldersDone = 0;
    int m_foldersFailed = 0;
    QSet<QString> m_boundsTold;
};
