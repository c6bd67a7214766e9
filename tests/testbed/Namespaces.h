#pragma once

#include <QString>
#include <QStringList>

// Network namespaces joined by veth pairs, made with ip, iptables and tc (as
// root): real addresses on separate hosts, a router between them, a path
// that can be cut. Names carry a test's tag and this process's id, so tests
// run side by side never meet. Everything made goes with the object, however
// the test ends.
class Namespaces {
public:
    // `tools` must all be installed for the test to run.
    Namespaces(const QString &tag, const QStringList &tools = {QStringLiteral("ip"), QStringLiteral("iptables")});
    ~Namespaces();
    Namespaces(const Namespaces &) = delete;
    Namespaces &operator=(const Namespaces &) = delete;

    // Why the test cannot run on this machine (not root, a tool missing, a
    // kernel or container that refuses namespaces); empty when it can.
    QString skipReason() const { return m_skip; }
    // The first step that failed once namespaces could be made; a fault.
    QString failed() const { return m_failed; }

    // A namespace for `role`, its loopback up.
    void add(const QString &role);
    // A veth pair between two namespaces, each end with its address (a /24)
    // and up. Each end is named after the namespace across: "to-<role>".
    void join(const QString &a, const QString &aAddress, const QString &b, const QString &bAddress);
    // Runs `command` inside `role`'s namespace, to its end; false when a step
    // failed before.
    bool exec(const QString &role, const QStringList &command);
    // The namespace's name, for "ip netns exec" and /var/run/netns.
    QString name(const QString &role) const;

private:
    bool step(const QStringList &command);

    QString m_tag;
    QString m_skip;
    QString m_failed;
    QStringList m_made;
};

// A home line: a host outside, a router, and a host on the network inside,
// whose default route is the router. The router translates the inside
// addresses to its own (masquerade), or routes them as they are.
struct HomeLine {
    static inline const QString Outside = QStringLiteral("pub");
    static inline const QString Router = QStringLiteral("nat");
    static inline const QString Inside = QStringLiteral("lan");

    QString outsideNet = QStringLiteral("198.51.100"); // first three bytes; the host is .2, the router .1
    QString insideNet = QStringLiteral("192.168.77");
    bool translates = true;
    QString uplinkRate; // a tc rate for what leaves the router outwards; none
                        // when empty
    // The router's firewall tool: a router daemon built on the legacy tables
    // needs its translation there too.
    QString iptables = QStringLiteral("iptables");

    QString outsideHost() const { return outsideNet + QStringLiteral(".2"); }
    QString routerOutside() const { return outsideNet + QStringLiteral(".1"); }
    QString insideHost() const { return insideNet + QStringLiteral(".2"); }

    // Makes the three namespaces in `net`.
    void build(Namespaces &net) const;
    // Cuts every packet through the router, both ways, and lets them through
    // again.
    bool cut(Namespaces &net) const;
    bool restore(Namespaces &net) const;
};

// The calling thread in a namespace for the scope's life: the sockets, the
// threads and the processes it makes meanwhile are made there, and stay.
class NamespaceScope {
public:
    explicit NamespaceScope(const QString &name);
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope &) = delete;
    NamespaceScope &operator=(const NamespaceScope &) = delete;

    bool entered() const { return m_entered; }

private:
    int m_home = -1;
    bool m_entered = false;
};

// Skips the running test where namespaces cannot be made here, and fails it
// where making them failed.
#define VERIFY_NAMESPACES(net)                                                                                         \
    do {                                                                                                               \
        if (!(net).skipReason().isEmpty())                                                                             \
            QSKIP(qPrintable((net).skipReason()));                                                                     \
        QVERIFY2((net).failed().isEmpty(), qPrintable(QStringLiteral("network set-up failed at: ") + (net).failed())); \
    } while (false)
