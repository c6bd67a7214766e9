#pragma once

#include "app/core/ReportModel.h"
#include "net/core/RecordTree.h"
#include "share/core/ExplorerListing.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class CopyContext;
class ExploreRequest;

// The remote explorer: the folder tree of the users' folders that were opened
// and the list of the selected folder's contents. Folders are fetched one at a
// time from their owner's listing service and kept on their node, so that a
// folder seen once is shown again without asking.
//
// Nodes and rows are named by id wherever an event may come between: a user
// may delete a folder while its answer is on the way.
class Explorer : public QObject
{
    Q_OBJECT
public:
    enum Image {
        TopImage = 19,
        SharedFolderImage = 20,
        PrivateFolderImage = 21,
        OpenFolderImage = 22,
        UserFolderImage = 23,
        FileImage = 24,
        RequestedFileImage = 26, // a file row already asked for; it may be asked again
        DownloadImage = 11,
        RunImage = 54,
        FirewalledStatus = 3,
    };
    // What ends every listing.
    static constexpr QByteArrayView ListingEnd = "<tzzend>";
    // MissCount of folders reached over the NetWork link.
    static constexpr quint8 ViaLink = 77;

    // What one listing may cost: a peer past these is cut off. MaxEntries
    // entries with names of 400 bytes still fit; real folders list far less.
    static constexpr qsizetype MaxListingBytes = 8 * 1024 * 1024;
    // Time limits of a request connection, in connection ticks (1 s each in
    // the program): to connect, the longest silence once connected, and the
    // whole exchange, so that a peer trickling bytes cannot hold it open.
    static constexpr int ConnectTicks = 10;
    static constexpr int SilenceTicks = 30;
    static constexpr int LifetimeTicks = 120;
    // Rows added to the list per turn of the event loop.
    static constexpr int RowsPerTurn = 400;

    explicit Explorer(const CopyContext &copy, QObject *parent = nullptr);
    ~Explorer() override;

    RecordTree &tree() { return m_tree; }
    ReportModel &list() { return m_list; }
    RecordTree::Node *top() const { return m_top; }
    // The tree's selected node, or none.
    RecordTree::Node *selected() const { return m_tree.find(m_selected); }
    QString statusText() const { return m_status; }
    // Set by AddFolderRoot (and the NetWork commands): the next selection
    // change only records the selection.
    bool SkipNextChange = false;

    // Commands from the users tree.
    void exploreAAClick(RecordTree::Node *userNode);
    void privaAAClick(RecordTree::Node *userNode);
    // The user's private folder with the password given (privaAAClick asks).
    void explorePrivate(const QString &address, const QString &nickname, const QString &password);
    // A user dragged onto the tree: any user under "On line users" or
    // "Favorite users", whatever its status.
    bool acceptsDroppedUser(const RecordTree::Node *userNode) const;
    void exploreDroppedUser(RecordTree::Node *userNode);
    RecordTree::Node *userNode(quint64 id) const;

    // The folder tree: a selection change, its menu and the menu's commands.
    void tvChange(RecordTree::Node *node);
    void update1Click(RecordTree::Node *node);
    void remove1Click(RecordTree::Node *node);
    // "Download folder" on a folder (or a user's root): the folder, every
    // file and folder below it (folderDownloadRequested).
    void downloadFolderClick(RecordTree::Node *node);
    struct TreeMenu {
        bool updateEnabled = false;
        bool deleteEnabled = false;
        bool downloadFolderEnabled = false;
        QString deleteCaption;
    };
    TreeMenu treeMenuState(const RecordTree::Node *node) const;

    // The list: its one command, and what activating a row does.
    struct ListCommand {
        bool enabled = false;
        QString caption;
        int image = -1;
    };
    // Enabled for exactly one row; a row of another kind keeps the caption.
    ListCommand listMenuState(const QList<quint64> &rowIds);
    // A folder row selects that subfolder of the folder the list shows.
    void openFolderRow(quint64 rowId);
    // Whether the rows are one folder row, and its "Download folder".
    bool isFolderRow(const QList<quint64> &rowIds) const;
    void downloadFolderRow(quint64 rowId);
    // Folder rows open; file rows go to the transfers (fileRowActivated).
    void activateRow(quint64 rowId);

    // The operations the explore commands and the NetWork link build on.
    void OpenUserFolder(const QString &address, const QString &nickname, const QByteArray &path, bool createRoot);
    void OpenPrivateFolder(const QString &address, const QString &nickname, const QByteArray &passwordRequest,
                           bool createRoot);
    void FetchFolder(RecordTree::Node *node);
    // Asks over the node's NetWork link. The link sets how (setLinkFetch) and
    // hands each piece of the answer to AcceptListingPiece.
    void FetchFolderViaLink(RecordTree::Node *node);
    using LinkFetch = std::function<void(RecordTree::Node *folder)>;
    void setLinkFetch(LinkFetch fetch) { m_linkFetch = std::move(fetch); }
    RecordTree::Node *AddFolderRoot(const QString &address, const QString &nickname, bool privateFolder);
    // A root for the user's shared folder that is there at once, its listing
    // asked for as the users menu's eXplore asks (over the link for a
    // member): for a command that names a folder below it.
    RecordTree::Node *addUserRoot(const RecordTree::Node &user);
    // The newest root opened on the user's shared (or private) folder, or none.
    RecordTree::Node *newestRootOf(const RecordTree::Node &user, bool privateFolder = false) const;

    // What a refusal code ("NAX", "NFO", ...) does to the folder asked for.
    void showAnswerCode(RecordTree::Node *node, const QByteArray &code);
    // Removes a folder node and all below it.
    void deleteFolder(RecordTree::Node *node);

    enum class Piece { Partial, Complete, TooLarge };
    // Appends a piece of a listing to the node; a complete listing is cached
    // and shown (its subfolders added) and a listing past MaxListingBytes is
    // thrown away.
    Piece AcceptListingPiece(RecordTree::Node *node, const QByteArray &piece);
    // Adds the subfolders (unless replaying) and fills the list. The first
    // RowsPerTurn rows come at once, the rest one batch per turn of the event
    // loop; listingShown says when the list is whole.
    void ShowListing(RecordTree::Node *node, const QByteArray &text, bool replay);

Q_SIGNALS:
    void statusTextChanged(const QString &text);
    // The "eXplorer" tab is wanted in front.
    void bringToFrontRequested();
    // The tree's selection moved to the node (0: no selection).
    void selectionRequested(quint64 nodeId);
    // A file row was activated: download it, or run one's own file.
    void fileRowActivated(quint64 rowId);
    // Every row of the node's listing is in the list.
    void listingShown(quint64 nodeId);
    // The node's listing is whole (its subfolders are on the tree), or
    // asking for it failed: refused, too large, the connection broken.
    void listingCompleted(quint64 nodeId);
    void listingFailed(quint64 nodeId);
    // "Download folder" on the node.
    void folderDownloadRequested(quint64 nodeId);

private:
    // The tree node of a folder row of the list, if the row is one.
    RecordTree::Node *folderOfRow(quint64 rowId) const;
    friend class ExploreRequest;

    ExploreRequest *startRequest(const QString &address, const QString &nickname, const QByteArray &pendingText,
                                 bool createRoot, bool privateRoot, quint64 folderNode);
    void cc_explo_Connect(ExploreRequest *request);
    void cc_explo_Read(ExploreRequest *request);
    void cc_explo_Error(ExploreRequest *request);
    void requestTimedOut(ExploreRequest *request);
    void answerCode(ExploreRequest *request, RecordTree::Node *node, const QByteArray &code);
    void endRequest(ExploreRequest *request);
    void forgetPartialListing(ExploreRequest *request);
    void releaseOrphanRequests();

    void select(RecordTree::Node *node);
    // True when the selected node is `node` or lies below it.
    bool selectionWithin(const RecordTree::Node *node) const;
    void clearSubfolders(RecordTree::Node *node);
    void addSubfolders(RecordTree::Node *node, const ExplorerListing::Listing &listing);
    void clearList();
    void fillSome();
    void setStatus(const QString &text);
    bool isOwnId(const QString &id) const;

    const CopyContext &m_copy;
    RecordTree m_tree;
    ReportModel m_list;
    RecordTree::Node *m_top;
    quint64 m_selected = 0;
    QString m_status;
    LinkFetch m_linkFetch;
    QString m_commandCaption = QStringLiteral("Download/eXplore/run");
    int m_commandImage = -1;
    // The one request in flight per folder node: a newer one replaces it.
    QHash<quint64, QPointer<ExploreRequest>> m_requests;

    // The list being filled, batch by batch.
    struct Fill {
        quint64 nodeId = 0;
        ExplorerListing::Listing listing;
        qsizetype next = 0;
        int folderImage = SharedFolderImage;
        QString folderPath;
        QString host;
        QString owner;
    };
    std::optional<Fill> m_fill;
    quint64 m_listNode = 0; // the folder the list shows
    QTimer m_fillTimer;
};
