/*
 * Asks the local router to forward TCP ports to this machine, through UPnP or, when no UPnP
 * gateway is found, through NAT-PMP. map drops the earlier mappings, looks for a router, stores
 * the wanted ports and lets renew request them; renew can later be called again to extend the
 * leases, and unmap takes them back. At most one of the two protocol objects is set after map, and
 * the later calls choose their path by it. Each budget is turned into a deadline that is checked
 * between steps.
 */
#include "net/core/RouterClient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
// Its error texts are built into the library but declared only on request.
#define ENABLE_STRNATPMPERR
#include <natpmp.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr char Description[] = "Orvane";
// SSDP answers come within this; a router that has not answered by then
// has no UPnP.
constexpr milliseconds DiscoveryWait{2000};
// NAT-PMP's first answers come within this too (its own retries would go on
// for a minute).
constexpr milliseconds NatpmpWait{2000};
// UPnP's error for a port that another host holds, and for a router that
// only keeps mappings for ever.
constexpr int ConflictInMappingEntry = 718;
constexpr int OnlyPermanentLeases = 725;

// Never negative, so it can be passed on as a budget. The cast drops fractions: 0.9 ms left
// already counts as 0.
milliseconds left(Clock::time_point deadline)
{
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

QByteArray portText(quint16 port)
{
    return QByteArray::number(port);
}

} // namespace

// Owns the URLs that the library allocates. They start zeroed, so the destructor may run even when
// the search filled in nothing.
struct RouterClient::Upnp {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};

    ~Upnp() { FreeUPNPUrls(&urls); }

    const char *control() const { return urls.controlURL; }
    const char *service() const { return data.first.servicetype; }

    // The router's own answer for who holds `port`, when it gives one.
    QString holderOf(quint16 port) const
    {
        char client[40] = {}, internalPort[6] = {}, desc[80] = {}, enabled[4] = {}, lease[16] = {};
        const int r = UPNP_GetSpecificPortMappingEntry(control(), service(), portText(port).constData(), "TCP",
                                                       nullptr, client, internalPort, desc, enabled, lease);
        // An empty string means that the router named no holder.
        return r == UPNPCOMMAND_SUCCESS ? QString::fromLatin1(client) : QString();
    }

    // The same number is used outside and inside, since peers dial the port they know. A router
    // that refuses leases is asked again with 0, which means a mapping without expiry; it then
    // stays until it is removed. The code returned is that of the last attempt.
    int add(quint16 port, int leaseSeconds) const
    {
        const QByteArray number = portText(port);
        int r = UPNP_AddPortMapping(control(), service(), number.constData(), number.constData(), lanAddress,
                                    Description, "TCP", nullptr, QByteArray::number(leaseSeconds).constData());
        if (r == OnlyPermanentLeases)
            r = UPNP_AddPortMapping(control(), service(), number.constData(), number.constData(), lanAddress,
                                    Description, "TCP", nullptr, "0");
        return r;
    }

    bool remove(quint16 port) const
    {
        return UPNP_DeletePortMapping(control(), service(), portText(port).constData(), "TCP", nullptr)
            == UPNPCOMMAND_SUCCESS;
    }
};

// `open` records whether initnatpmp succeeded, so that only an opened handle is closed.
struct RouterClient::Natpmp {
    natpmp_t handle{};
    bool open = false;

    ~Natpmp()
    {
        if (open)
            closenatpmp(&handle);
    }

    // One request's answer, waiting no longer than the deadline; the
    // library's own retries would take a minute.
    int answer(natpmpresp_t *response, Clock::time_point deadline)
    {
        for (;;) {
            const milliseconds remaining = left(deadline);
            if (remaining.count() == 0)
                return NATPMP_ERR_NOGATEWAYSUPPORT;
            timeval wait{};
            getnatpmprequesttimeout(&handle, &wait);
            // Sleeps for the shorter of the time left and the library's next retry: with 1500 ms
            // left and a retry due in 250 ms, select waits 250 ms. Then the library is called
            // either to read an answer or to send its request again.
            const qint64 ms = std::min<qint64>(remaining.count(), qint64(wait.tv_sec) * 1000 + wait.tv_usec / 1000);
            wait.tv_sec = ms / 1000;
            wait.tv_usec = (ms % 1000) * 1000;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(handle.s, &readable);
            ::select(handle.s + 1, &readable, nullptr, nullptr, &wait);
            const int r = readnatpmpresponseorretry(&handle, response);
            // Try-again is the one result that keeps the loop going; success and real errors both
            // go to the caller.
            if (r != NATPMP_TRYAGAIN)
                return r;
        }
    }

    // The external port the router gave for `port` (0 on a refusal or no
    // answer), with the library's code.
    quint16 request(quint16 port, int leaseSeconds, Clock::time_point deadline, int *code)
    {
        // A lease of 0 seconds asks the router to delete the mapping, which is how unmap and the
        // hand-back in renew use this method.
        natpmpresp_t response{};
        *code = sendnewportmappingrequest(&handle, NATPMP_PROTOCOL_TCP, port, port, quint32(leaseSeconds));
        if (*code < 0)
            return 0;
        *code = answer(&response, deadline);
        return *code < 0 ? 0 : response.pnu.newportmapping.mappedpublicport;
    }
};

RouterClient::RouterClient() = default;
// Defined here, where Upnp and Natpmp are complete types, so that their owners can delete them.
// Destruction frees the handles but asks the router for nothing, so mappings are to be removed
// with unmap beforehand.
RouterClient::~RouterClient() = default;

// The ports held since the last successful map or renew; empty after unmap or after a renew that
// failed for a port.
QList<quint16> RouterClient::mapped() const
{
    return m_ports;
}

// Finds a router and maps all the ports, or reports why not. The protocol objects are rebuilt on
// each call, so a changed network or local address is picked up.
RouterClient::Answer RouterClient::map(const QList<quint16> &ports, const QString &localAddress, int leaseSeconds,
                                       milliseconds budget)
{
    const Clock::time_point deadline = Clock::now() + budget;
    // Must come before the resets below, because removing the old mappings needs the old protocol
    // object.
    unmap(left(deadline));
    m_upnp.reset();
    m_natpmp.reset();
    m_localAddress = localAddress;

    // UPnP: the routers that answer the search, the first that is an IGD.
    Answer answer;
    int error = 0;
    const QByteArray interface = localAddress.toLatin1();
    // The search gets at most half of the time left, so that some remains for NAT-PMP and the
    // mappings: 3000 ms left gives 1500, 10000 gives the full 2000. The call below raises it to at
    // least 100.
    const int wait = int(std::min(DiscoveryWait, left(deadline) / 2).count());
    // Every kind of gateway asked at once, then one wait for the answers:
    // asked one after another, each would get the whole wait.
    static const char *const gateways[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                           "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                                           "urn:schemas-upnp-org:service:WANIPConnection:1",
                                           "urn:schemas-upnp-org:service:WANPPPConnection:1", nullptr};
    UPNPDev *devices = upnpDiscoverDevices(gateways, std::max(wait, 100),
                                           interface.isEmpty() ? nullptr : interface.constData(), nullptr,
                                           UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1);
    if (devices) {
        auto upnp = std::make_unique<Upnp>();
        const int found = UPNP_GetValidIGD(devices, &upnp->urls, &upnp->data, upnp->lanAddress,
                                           sizeof upnp->lanAddress);
        freeUPNPDevlist(devices);
        // With any other result `upnp` is destroyed at the end of this block and m_upnp stays
        // null, which leads on to NAT-PMP.
        if (found == 1 || found == 2) {
            // The caller's address replaces the one the library found, so the mappings point to
            // the chosen interface.
            if (!localAddress.isEmpty())
                qstrncpy(upnp->lanAddress, interface.constData(), sizeof upnp->lanAddress);
            m_upnp = std::move(upnp);
            answer.protocol = QStringLiteral("UPnP");
        }
    }
    if (!m_upnp) {
        auto natpmp = std::make_unique<Natpmp>();
        natpmp->open = initnatpmp(&natpmp->handle, 0, 0) == 0;
        natpmpresp_t response{};
        const Clock::time_point asked = std::min(deadline, Clock::now() + NatpmpWait);
        // The request for the public address doubles as the test for NAT-PMP: a router that
        // answers it is kept, and its external address is already known.
        if (natpmp->open && sendpublicaddressrequest(&natpmp->handle) >= 0
            && natpmp->answer(&response, asked) >= 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text);
            answer.externalAddress = QString::fromLatin1(text);
            answer.protocol = QStringLiteral("NAT-PMP");
            m_natpmp = std::move(natpmp);
        }
    }
    // No router was found: the answer goes back with its default kind, and no port is stored.
    if (!m_upnp && !m_natpmp)
        return answer;

    if (m_upnp) {
        char external[40] = {};
        if (UPNP_GetExternalIPAddress(m_upnp->control(), m_upnp->service(), external) == UPNPCOMMAND_SUCCESS)
            answer.externalAddress = QString::fromLatin1(external);
    }
    // renew works on m_ports, so the list must be stored first. It returns a fresh answer, into
    // which the protocol and address found above are copied.
    m_ports = ports;
    Answer mapping = renew(leaseSeconds, left(deadline));
    mapping.protocol = answer.protocol;
    mapping.externalAddress = answer.externalAddress;
    // Mapped ports are of no use to peers without an address to dial, so this counts as a failure
    // and the mappings are given back.
    if (mapping.kind == Answer::Kind::Mapped && mapping.externalAddress.isEmpty()) {
        mapping.kind = Answer::Kind::Failed;
        mapping.reason = QStringLiteral("the router did not tell its own address");
        unmap(left(deadline));
    }
    return mapping;
}

// Requests each stored port again and stops at the first that fails. A success needs every port;
// the answer then lists them.
RouterClient::Answer RouterClient::renew(int leaseSeconds, milliseconds budget)
{
    const Clock::time_point deadline = Clock::now() + budget;
    Answer answer;
    if (!m_upnp && !m_natpmp)
        return answer; // no router found
    answer.kind = Answer::Kind::Mapped;
    const QList<quint16> ports = m_ports;
    QList<quint16> done;
    for (quint16 port : ports) {
        if (left(deadline).count() == 0) {
            answer.kind = Answer::Kind::Failed;
            answer.reason = QStringLiteral("the router did not answer in time");
            break;
        }
        if (m_upnp) {
            const int r = m_upnp->add(port, leaseSeconds);
            if (r == UPNPCOMMAND_SUCCESS) {
                done << port;
                continue;
            }
            answer.kind = Answer::Kind::Refused;
            answer.port = port;
            // Only a conflict has a holder to ask for. Other errors are reported as text with the
            // code in brackets, and "error" stands in where the library has no text.
            if (r == ConflictInMappingEntry)
                answer.holder = m_upnp->holderOf(port);
            else
                answer.reason = QString::fromLatin1(strupnperror(r) ? strupnperror(r) : "error")
                    + QStringLiteral(" (%1)").arg(r);
            break;
        }
        if (m_natpmp) {
            int code = 0;
            const quint16 given = m_natpmp->request(port, leaseSeconds, deadline, &code);
            // Only the very port asked for counts as success. A zero means a refusal or no answer,
            // and the library's code explains it.
            if (given == port) {
                done << port;
                continue;
            }
            answer.kind = Answer::Kind::Refused;
            answer.port = port;
            if (given) {
                // Taken: the router offered another number, which peers would
                // not dial. Handed back at once.
                answer.reason = QStringLiteral("it offered port %1 instead").arg(given);
                // Sent for the same internal port with a lease of 0, which cancels the mapping
                // under the number the router had offered.
                m_natpmp->request(port, 0, deadline, &code);
            } else {
                answer.reason = QString::fromLatin1(strnatpmperr(code));
            }
            break;
        }
    }
    if (answer.kind != Answer::Kind::Mapped) {
        // All or none: a copy reachable on some of its ports only is worse
        // off than a private one.
        m_ports = done;
        // The extra second gives the clean-up time even when the deadline has passed; with a
        // budget of 0 unmap would stop before its first port.
        unmap(left(deadline) + milliseconds(1000));
        return answer;
    }
    answer.mapped = done;
    return answer;
}

// Returns true only if every removal succeeded, and so also for an empty list. The stored list is
// emptied before the first request, so the ports are not tried again by a later call.
bool RouterClient::unmap(milliseconds budget)
{
    const Clock::time_point deadline = Clock::now() + budget;
    bool all = true;
    for (quint16 port : std::exchange(m_ports, {})) {
        if (left(deadline).count() == 0)
            return false;
        if (m_upnp) {
            // The removal stands left of && so that it still runs after an earlier port has
            // failed.
            all = m_upnp->remove(port) && all;
        } else if (m_natpmp) {
            int code = 0;
            m_natpmp->request(port, 0, deadline, &code);
            all = code >= 0 && all;
        }
    }
    return all;
}
