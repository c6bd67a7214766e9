#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class CopyContext;
class Greeter;
class HttpGet;
class QTimer;

// Finding the other copies through the directory service: check in, greet
// every listed copy, and on a private copy ask for the list again now and then.
class Discovery : public QObject
{
    Q_OBJECT
public:
    // Check-in results.
    enum Result { Done = 55, NoAnswer = 1, NoMarkers = 2, NoConnectivity = 3 };

    Discovery(const CopyContext &copy, Greeter &greeter, QObject *parent = nullptr);

    // Checks in with the directories in turn, from the first.
    void StartDiscovery();
    int CheckIn(const QString &base);
    bool CheckConnectivity();
    void ConnectListedPeer(const QString &address);
    void RefreshFromDirectory();
    void abortRequests();
    // Every peer of a private copy stopped answering (their copies restarted,
    // the line dropped): the list is asked for again soon, then less and
    // less often, back to the usual interval.
    void comeBackSoon();
    // A peer answers again: the usual interval.
    void peersBack();

    QTimer *tm_tzz_listo() const { return m_listRefresh; }
    // The directory that answered the check-in (3 when none did).
    int directoryIndex() const { return m_directoryIndex; }
    // The listed lines between the markers, the marker's own line dropped;
    // nothing when either marker is missing.
    static std::optional<QList<QByteArray>> listedLines(const QByteArray &answer);
    // A listed line (scrambled number) to an address text; nothing for a line
    // of 11 characters or more.
    static std::optional<QString> listedAddress(const QByteArray &line);

Q_SIGNALS:
    // A directory answered: the copy is running.
    void succeeded();
    // No directory answered: the copy stops where it is.
    void failed();

private:
    void succeed();
    void fail();
    QString connectivityUrl() const;
    bool pause(int ms);
    void listTick();

    const CopyContext &m_copy;
    Greeter &m_greeter;
    int m_directoryIndex = 0;
    HttpGet *m_hh;
    HttpGet *m_netok;
    QTimer *m_listRefresh;
    // The interval while coming back; 0 on the usual schedule.
    int m_comeback = 0;
};
