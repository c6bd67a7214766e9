#pragma once

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "share/core/DigestCache.h"
#include "share/core/PrivateGrants.h"

#include <QObject>

class BoardHost;
class ChatHost;
class Discovery;
class ExpressMessages;
class Downloads;
class FolderDownloads;
class UploadService;
class Explorer;
class ListingService;
class Search;
class SearchService;
class ShareWorkQueue;
class Greeter;
class Listeners;
class LinkHost;
class LinkMember;
class LinkPool;
class PollCycle;
class RouterPorts;
class Presence;
class RecordTree;
class UsersTree;
class SecureChannel;
class SecureDoor;
class UserPrompts;

// All the core state of one running copy: its settings, log, trees,
// listeners and the values made at Start. Nothing here is global, so that a
// test can run several copies in one process.
class Node : public QObject
{
    Q_OBJECT
public:
    explicit Node(NodeConfig config, QObject *parent = nullptr);
    ~Node() override;

    // What the main window's creation does below the widgets: the identifier,
    // the settings, the explorer's top node.
    void create();
    // What the first showing does: the banner, and empty Log.txt and Chat.txt.
    void firstShown();
    // The Start command.
    void goClick();
    // The end of the program: settings saved, listeners closed, log appended.
    void close();

    // Writes the settings to the file; a failure is reported as a fault.
    bool saveSettings();
    // The settings that running services hold a copy of take effect: the
    // transfer limits (within a block of every running transfer).
    void applySettings();
    // A fault the user must learn of (a file not saved, a file set aside):
    // a white log line, and a line on stderr. Lines reported before the
    // window's first showing are logged after its banner.
    void reportFault(const QString &text);

    void setPrompts(UserPrompts *prompts) { m_prompts = prompts; }
    UserPrompts *prompts() const { return m_prompts; }

    // What every service is made with.
    const CopyContext &context() const { return m_context; }
    CopyState &state() { return m_state; }
    const NodeConfig &config() const { return m_config; }
    Settings &settings() { return m_settings; }
    const SettingsStore &store() const { return m_store; }
    EventLog &log() { return m_log; }
    UsersTree &users() { return *m_users; }
    SecureChannel &secure() { return *m_secure; }
    Explorer &explorer() { return *m_explorer; }
    Listeners &listeners() { return *m_listeners; }
    LinkPool &linkPool() { return *m_linkPool; }
    Presence &presence() { return *m_presence; }
    Greeter &greeter() { return *m_greeter; }
    PollCycle &pollCycle() { return *m_pollCycle; }
    Discovery &discovery() { return *m_discovery; }
    // The home router's port mappings of a private copy.
    RouterPorts &router() { return *m_router; }
    // Work that grows with a peer's request, off the window's thread.
    ShareWorkQueue &shareWork() { return *m_shareWork; }
    // The digests of whole shared files, for the uploads' checks.
    DigestCache &digests() { return m_digests; }
    ListingService &listing() { return *m_listing; }
    // Search: this copy's answers, and its own searches of the others.
    SearchService &searchService() { return *m_searchService; }
    Search &search() { return *m_search; }
    Downloads &downloads() { return *m_downloads; }
    // Whole folders, file by file into the downloads.
    FolderDownloads &folderDownloads() { return *m_folderDownloads; }
    UploadService &uploads() { return *m_uploads; }
    ExpressMessages &expressMessages() { return *m_express; }
    LinkHost &linkHost() { return *m_linkHost; }
    LinkMember &linkMember() { return *m_linkMember; }
    // Chat calls that reach this copy on port 719.
    ChatHost &chatHost() { return *m_chatHost; }
    // The own Local Board.
    BoardHost &board() { return *m_board; }

    // True once the program has begun to end: long loops stop.
    bool ending() const { return m_ending; }

    bool save_log_file();
    bool append_chat_transcript(const EventLog &chat);

    static QString banner();

Q_SIGNALS:
    // Start has opened the listeners and added the own node: discovery goes on.
    void listenersStarted();
    // A user seen for the first time: the windows flash the icon.
    void newUserAnnounced(const QString &nickname);
    // A user greeted or answered: its pending downloads may resume.
    void userReachable(const QString &machineId);
    // The count line under the users tree changed.
    void usersStatusChanged(const QString &text);
    // Discovery succeeded with the board setting on.
    void boardStartRequested();

private:
    void saveDigests();

    NodeConfig m_config;
    Settings m_settings;
    SettingsStore m_store;
    EventLog m_log;
    CopyState m_state;
    UsersTree *m_users;
    SecureChannel *m_secure;
    CopyContext m_context;
    Explorer *m_explorer;
    Listeners *m_listeners;
    LinkPool *m_linkPool;
    Presence *m_presence;
    Greeter *m_greeter;
    PollCycle *m_pollCycle;
    Discovery *m_discovery;
    RouterPorts *m_router;
    ShareWorkQueue *m_shareWork;
    // Peers that gave the private folder's password: listings and uploads both ask.
    PrivateGrants m_grants;
    DigestCache m_digests;
    bool m_digestsUnsaved = false; // the last save failed and was reported
    ListingService *m_listing;
    SearchService *m_searchService;
    Downloads *m_downloads;
    FolderDownloads *m_folderDownloads;
    UploadService *m_uploads;
    ExpressMessages *m_express;
    LinkHost *m_linkHost;
    LinkMember *m_linkMember;
    ChatHost *m_chatHost;
    Search *m_search;
    BoardHost *m_board;
    SecureDoor *m_secureDoor;
    bool m_ending = false;
    bool m_shown = false;
    QStringList m_earlyFaults;
    UserPrompts *m_prompts = nullptr;
};
