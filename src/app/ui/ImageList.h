#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>

// The main window's one list of small pictures. Trees, lists, menus, the tray
// and the status bar all refer to a picture by its index, and a user node's
// index doubles as the peer's status, so the indexes are fixed. Every picture
// is painted in code: the program ships no image files.
class ImageList
{
public:
    static constexpr int Count = 64; // indexes 0..Count-1; unused ones are blank

    // Names for the indexes in use, for code that prefers them to numbers.
    enum Picture : int {
        Home = 0,
        StatusPublic = 1,           // green screen
        StatusUnreachable = 2,      // yellow screen: reaches us, we cannot reach it
        StatusFirewalled = 3,       // red screen
        StatusOwn = 4,              // blue screen
        StatusUnknown = 5,          // empty screen
        Search = 7,
        Settings = 8,
        Info = 10,
        Download = 11,
        Upload = 12,
        Save = 14,
        OnlineUsers = 15,           // two people
        Chat = 16,
        Clean = 17,
        ExpressMessage = 18,
        Program = 19,               // application, tray and "eXplorer" node
        SharedFolder = 20,
        PrivateFolder = 21,
        OpenFolder = 22,
        UserFolder = 23,            // root of one user's folder tree
        File = 24,
        FileFetching = 26,
        Cancel = 29,
        Priority = 30,
        Stop = 31,
        Resume = 32,
        StatusPrivate = 33,         // orange screen
        Board = 37,                 // easel
        StatusPublicBoard = 38,     // green screen, dark corner mark
        StatusPrivateBoard = 39,    // orange screen, dark corner mark
        BoardOwner = 40,
        BoardMember = 41,
        CloseBoard = 42,
        StatusPollFailed = 44,      // grey screen
        BoardFlash = 45,
        NewUser = 46,               // sun
        StatusInvited = 47,         // yellow screen, slanted arrow
        StatusAccepted = 48,        // yellow screen, upward arrow
        LocalNetwork = 49,          // three linked monitors
        Favorites = 50,             // blue star
        AddToNetwork = 51,
        AddFavorite = 52,
        RemoveFavorite = 53,
        Run = 54,
        RemoveFromNetwork = 55,
        TrustKey = 56,              // padlock, plus badge
    };

    // What is drawn over a picture to tell how a user is spoken to: a lock
    // over a user whose key is pinned, a red open lock over one whose key
    // changed. Marks sit in the lower left corner, clear of a screen's colour.
    enum class Mark { None, Secure, KeyChanged };

    // An index outside 0..Count-1 gives a fully transparent pixmap.
    QPixmap pixmap(int index, int size = 16, Mark mark = Mark::None) const;
    // Carries a 16 and a 32 pixel rendering, for menus and the tray.
    QIcon icon(int index, Mark mark = Mark::None) const;

private:
    // Key: index in the high half, mark and size in the low half. Pixmaps
    // belong to the GUI thread, and so does this cache.
    mutable QHash<quint64, QPixmap> m_cache;
};
