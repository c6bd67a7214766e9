#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class Greeter;
class HttpGet;
class Node;
class QTimer;

// Finding the other copies through the directory service: check in, greet
// every listed copy, and on a private copy ask for the list again now and then.
class Discovery : public QObject
{
    Q_OBJECT
public:
    // Check-in results.
    enum Result { Done = 55, NoAnswer = 1, NoMarkers = 2, NoConnectivity = 3 };

    Discovery(Node &node, Greeter &greeter);

    void StartDiscovery();
    int CheckIn(const QString &base);
    bool CheckConnectivity();
    void ConnectListedPeer(const QString &address);
    void RefreshFromDirectory();
    void abortRequests();

    QTimer *tm_tzz_listo() const { return m_listRefresh; }
    // The listed lines between the markers, the marker's own line dropped;
    // nothing when either marker is missing.
    static std::optional<QList<QByteArray>> listedLines(const QByteArray &answer);
    // A listed line (scrambled number) to an address text; nothing for a line
    // of 11 characters or more.
    static std::optional<QString> listedAddress(const QByteArray &line);

private:
    void succeed();
    void fail();
    QString connectivityUrl() const;
    bool pause(int ms);

    Node &m_node;
    Greeter &m_greeter;
    HttpGet *m_hh;
    HttpGet *m_netok;
    QTimer *m_listRefresh;
};
