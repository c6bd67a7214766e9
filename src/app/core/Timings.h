#pragma once

// Every interval of the program, in milliseconds. The program always runs
// with the defaults; tests scale them down to run in seconds.
struct Timings
{
    int tick = 1000;                 // connect watchdog and linger ticks (ten of them)
    int searchLifetime = 40000;      // a search connection lives this long
    int refreshPublic = 90000;       // poll cycle of a public copy
    int refreshPrivate = 60000;      // poll cycle of a private copy
    int directoryRefresh = 1200000;  // list refresh of a private copy
    int checkInPause = 100;          // between the connectivity check and the check-in
    int newUserFlash = 900;          // tray icon flash for a new user
    int retryQueue = 15000;          // queued download retry
    int transferWaitShort = 10000;   // worker wait for the first answer
    int transferWait = 30000;        // worker wait for data; an upload write stalled this long fails
    int uploadRequest = 5000;        // an uploader's wait for the whole request after "GO_ON"
    int boardWindow = 10000;         // a board member's share of sending is counted per window
    int startRetry = 60000;          // a copy without a window presses Start again after a failed one
    int boardFlash = 400;            // the board tab's image swaps while a line waits unseen
    int passwordWait = 1000;         // first wait of an address guessing the private password; doubles
    int digestSave = 30000;          // the file digests kept are written at most this often
    int routerWait = 8000;           // Start waits this long for the router's port mappings
    int routerRenew = 1800000;       // the mappings' lease (an hour) is renewed this often
    int directoryComeback = 30000;   // first list query of a private copy whose public peers all failed; doubles
    // A board connection that has not asked to join after this is closed.
    // A member's window asks the moment it connects, so tests keep it.
    int boardJoin = 5000;
    // An accepted connection's first message is due within this. Peers speak
    // at once, so tests keep it as it is too.
    int firstMessage = 5000;

    static Timings scaled(double factor);
};
