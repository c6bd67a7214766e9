#include "testbed/LoopbackCapture.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for the largest frame lo hands over in one piece (its MTU is 64 KiB,
// and segmentation offload passes whole 64 KiB segments).
constexpr qsizetype FrameRoom = 256 * 1024;
// Enough to hold a burst of downloads while the thread is not scheduled.
constexpr int ReceiveBuffer = 64 * 1024 * 1024;

QString failure(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

LoopbackCapture::~LoopbackCapture()
{
    stop();
}

bool LoopbackCapture::start()
{
    if (m_socket >= 0)
        return true;
    if (::geteuid() != 0) {
        m_error = QStringLiteral("capturing on lo needs root");
        return false;
    }
    const unsigned lo = ::if_nametoindex("lo");
    if (lo == 0) {
        m_error = failure("no interface lo");
        return false;
    }
    // Protocol 0 takes nothing until the bind below, so no frame of another
    // interface slips in between.
    m_socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        m_error = failure("no packet socket");
        return false;
    }
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBuffer, sizeof ReceiveBuffer) != 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
#ifdef PACKET_IGNORE_OUTGOING
    // On lo every frame passes twice, leaving and arriving; run() also skips
    // the leaving copy where the kernel lacks this option.
    const int one = 1;
    ::setsockopt(m_socket, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = int(lo);
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        m_error = failure(m_wake < 0 ? "no eventfd" : "cannot bind to lo");
        stop();
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void LoopbackCapture::stop()
{
    if (m_thread.joinable()) {
        const quint64 wake = 1;
        if (::write(m_wake, &wake, sizeof wake) != sizeof wake)
            qFatal("LoopbackCapture cannot wake its thread");
        m_thread.join();
    }
    if (m_socket >= 0) {
        readStatistics();
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
}

void LoopbackCapture::run()
{
    QByteArray buffer(FrameRoom, Qt::Uninitialized);
    char *frame = buffer.data();
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Every frame queued so far, so that after a wake-up nothing sent
        // before stop() is left behind.
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, frame, FrameRoom, MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;
            if (n > FrameRoom) {
                QMutexLocker lock(&m_mutex);
                ++m_drops;
                continue;
            }
            QMutexLocker lock(&m_mutex);
            m_bytes += n;
            m_flows.add(QByteArrayView(frame, n));
        }
        if (fds[1].revents & POLLIN)
            return;
    }
}

void LoopbackCapture::readStatistics()
{
    // The kernel resets its counters on every read, so they add up here.
    tpacket_stats stats{};
    socklen_t size = sizeof stats;
    if (::getsockopt(m_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &size) != 0)
        return;
    QMutexLocker lock(&m_mutex);
    m_drops += stats.tp_drops;
}

QByteArray LoopbackCapture::tcpPayload(quint16 port) const
{
    QMutexLocker lock(&m_mutex);
    return m_flows.payload(port);
}

bool LoopbackCapture::contains(const QByteArray &needle, quint16 port) const
{
    QMutexLocker lock(&m_mutex);
    return m_flows.contains(needle, port);
}

qint64 LoopbackCapture::capturedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

quint64 LoopbackCapture::drops()
{
    if (m_socket >= 0)
        readStatistics();
    QMutexLocker lock(&m_mutex);
    return m_drops;
}
