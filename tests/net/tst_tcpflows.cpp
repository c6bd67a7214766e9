/*
 * Lays out Ethernet frames by hand, feeds them to TcpFlows and compares the bytes it puts together
 * from them. A Segment describes one frame, at() gives the ordinary case and frame() turns it into
 * bytes, so a test sets just the fields it is about. Since nothing is really captured, rare cases
 * such as a wrapping sequence number or a truncated frame can be produced at will.
 */
#include "testbed/TcpFlows.h"

#include <QTest>

// How captured frames become the bytes each flow carried: headers of every
// length left out, bytes sent again kept once, anything but TCP passed over.
namespace {

// The defaults describe a whole, unfragmented TCP segment over IPv4, so a row states only how it
// differs. ipOptions and fragment have no effect when ipv6 is set.
struct Segment {
    quint16 sourcePort = 1000;
    quint16 destinationPort = 2000;
    quint32 sequence = 100;
    QByteArray data;
    int ipOptions = 0; // 32-bit words
    int tcpOptions = 0;
    quint8 protocol = 6;
    quint16 fragment = 0x4000; // don't fragment
    bool statedLength = true;
    bool ipv6 = false;
    int cutShort = 0; // bytes missing from the frame's end
};

// Network byte order, high byte first: 0x0806 is appended as 08 06.
void put16(QByteArray &b, quint16 v)
{
    b += char(v >> 8);
    b += char(v);
}

void put32(QByteArray &b, quint32 v)
{
    // The upper half goes first; the call after it drops the upper bits when converting to 16
    // bits, so 0x7f000001 becomes 7f 00 00 01.
    put16(b, v >> 16);
    put16(b, v);
}

// A nonzero etherType replaces the type field alone, and the rest is still laid out as IP. The
// checksums are left at zero, so these frames suit only a reader that does not verify them.
QByteArray frame(const Segment &s, quint16 etherType = 0)
{
    const QByteArray ipOptions(4 * s.ipOptions, '\1'), tcpOptions(4 * s.tcpOptions, '\1'); // NOPs
    const int tcpLength = 20 + tcpOptions.size() + s.data.size();
    QByteArray f(12, '\0'); // lo's zero addresses
    put16(f, etherType ? etherType : s.ipv6 ? 0x86dd : 0x0800);
    if (s.ipv6) {
        put32(f, 0x60000000);
        // IPv6 states the length without its own fixed header, while IPv4 below includes it:
        // "secret" without options gives 26 here and 46 there.
        put16(f, s.statedLength ? tcpLength : 0);
        f += char(s.protocol);
        f += char(64);
        for (int i = 0; i < 2; ++i) // ::1 to ::1
            f += QByteArray(15, '\0') + '\1';
    } else {
        // Version 4 in the high half and the header length in 32-bit words in the low half. One
        // option word turns 0x45 into 0x46, a 24-byte header; more than ten would spill into the
        // version.
        f += char(0x45 + s.ipOptions);
        f += '\0';
        put16(f, s.statedLength ? 20 + ipOptions.size() + tcpLength : 0);
        put16(f, 1);
        put16(f, s.fragment);
        f += char(64);
        f += char(s.protocol);
        put16(f, 0);
        put32(f, 0x7f000001);
        put32(f, 0x7f000001);
        f += ipOptions;
    }
    put16(f, s.sourcePort);
    put16(f, s.destinationPort);
    put32(f, s.sequence);
    put32(f, 0);
    // The TCP header length in words sits in the upper four bits: three option words give 8, so
    // 0x80 and 32 bytes. Here too ten words are the limit.
    f += char((5 + s.tcpOptions) << 4);
    f += char(0x18); // PSH ACK
    put16(f, 65535);
    put32(f, 0);
    f += tcpOptions + s.data;
    // Cut last, after the lengths are written, so the headers still state the full size and only a
    // comparison with the frame reveals the loss.
    f.chop(s.cutShort);
    return f;
}

Segment at(quint32 sequence, const QByteArray &data)
{
    Segment s;
    s.sequence = sequence;
    s.data = data;
    return s;
}

} // namespace

class TestTcpFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flowsCarryWhatWasSent_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QByteArray>("carried"); // every flow's payload
        QTest::addColumn<bool>("found");         // "secret" within one flow

        QTest::newRow("in order") << QList{frame(at(100, "sec")), frame(at(103, "ret"))} << QByteArray("secret") << true;
        // The first segment covers 100 to 103, so "cr" at 102 is already there and the flow goes
        // on at 104.
        QTest::newRow("a tail sent again")
            << QList{frame(at(100, "secr")), frame(at(102, "cr")), frame(at(104, "et"))} << QByteArray("secret") << true;
        QTest::newRow("a segment sent again")
            << QList{frame(at(100, "sec")), frame(at(100, "sec")), frame(at(103, "ret"))} << QByteArray("secret") << true;
        // The second segment starts at the same place but is longer; just its last two bytes are
        // new.
        QTest::newRow("sent again with more")
            << QList{frame(at(100, "se")), frame(at(100, "secr")), frame(at(104, "et"))} << QByteArray("secret") << true;
        // Three bytes from 0xfffffffe end at sequence 1, where "ret" goes on up to 4. The late
        // "ec" at 0xffffffff is old, though a plain unsigned comparison with 4 would take it for
        // newer data.
        QTest::newRow("sequence wraps")
            << QList{frame(at(0xfffffffe, "sec")), frame(at(1, "ret")), frame(at(0xffffffff, "ec"))}
            << QByteArray("secret") << true;
        // Bytes the capture missed (drops() tells) are closed over.
        QTest::newRow("a gap") << QList{frame(at(100, "sec")), frame(at(200, "ret"))} << QByteArray("secret") << true;

        Segment options = at(100, "secret");
        options.ipOptions = 1;
        options.tcpOptions = 3; // as Linux sends timestamps
        QTest::newRow("header options") << QList{frame(options)} << QByteArray("secret") << true;
        Segment big = at(100, "secret");
        big.statedLength = false; // a segment past 64 KiB
        QTest::newRow("no stated length") << QList{frame(big)} << QByteArray("secret") << true;
        Segment ipv6 = at(100, "sec"), ipv6Next = at(103, "ret"), ipv6Big = at(106, "!");
        ipv6.ipv6 = ipv6Next.ipv6 = ipv6Big.ipv6 = true;
        ipv6Big.statedLength = false;
        QTest::newRow("ipv6") << QList{frame(ipv6), frame(ipv6Next), frame(ipv6Big)} << QByteArray("secret!") << true;
        // The same ports over the other protocol are another connection.
        QTest::newRow("ipv4 and ipv6")
            << QList{frame(at(100, "sec")), frame(ipv6Next)} << QByteArray("secret") << false;

        // The payloads of both flows joined read "secret", but neither flow holds it alone, so
        // contains must not match across the seam.
        Segment back = at(500, "ret");
        std::swap(back.sourcePort, back.destinationPort);
        QTest::newRow("two directions") << QList{frame(at(100, "sec")), frame(back)} << QByteArray("secret") << false;
        // Its sequence number would continue the first segment exactly; the source port alone
        // keeps the two apart.
        Segment otherConnection = at(103, "ret");
        otherConnection.sourcePort = 1001;
        QTest::newRow("two connections")
            << QList{frame(at(100, "sec")), frame(otherConnection)} << QByteArray("secret") << false;

        Segment udp = at(100, "secret"), udp6 = at(100, "secret"), fragment = at(100, "secret"),
                cut = at(100, "secret"), cut6 = at(100, "secret");
        udp.protocol = udp6.protocol = 17;
        udp6.ipv6 = cut6.ipv6 = true;
        fragment.fragment = 0x2000; // more fragments
        // One missing byte discards the whole frame: the five bytes of "secret" that did arrive
        // are not carried.
        cut.cutShort = cut6.cutShort = 1;
        QTest::newRow("udp") << QList{frame(udp)} << QByteArray() << false;
        QTest::newRow("udp over ipv6") << QList{frame(udp6)} << QByteArray() << false;
        QTest::newRow("arp") << QList{frame(at(100, "secret"), 0x0806)} << QByteArray() << false;
        QTest::newRow("a fragment") << QList{frame(fragment)} << QByteArray() << false;
        QTest::newRow("a frame cut short") << QList{frame(cut)} << QByteArray() << false;
        QTest::newRow("an ipv6 frame cut short") << QList{frame(cut6)} << QByteArray() << false;
        // Of the 60 bytes, 14 for Ethernet and 20 for IPv4 remain and then 6 of the TCP header, so
        // reading the later header fields would run past the end.
        QTest::newRow("cut in its headers") << QList{frame(at(100, "secret")).left(40)} << QByteArray() << false;
    }

    void flowsCarryWhatWasSent()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QByteArray, carried);
        QFETCH(bool, found);

        TcpFlows flows;
        for (const QByteArray &f : frames)
            flows.add(f);
        QCOMPARE(flows.payload(), carried);
        QCOMPARE(flows.contains("secret"), found);
    }

    void aPortPicksItsFlows()
    {
        Segment back = at(500, "answer");
        std::swap(back.sourcePort, back.destinationPort);
        Segment other = at(100, "other");
        other.sourcePort = 3000;
        other.destinationPort = 4000;
        TcpFlows flows;
        for (const Segment &s : {at(100, "ask"), other, back})
            flows.add(frame(s));

        // The port is matched at either end: "ask" goes to 2000 and "answer" comes from it.
        QCOMPARE(flows.payload(2000), QByteArray("askanswer"));
        QCOMPARE(flows.payload(4000), QByteArray("other"));
        // Without a port the flows come in the order in which each was first seen.
        QCOMPARE(flows.payload(), QByteArray("askotheranswer"));
        QVERIFY(flows.contains("other", 3000));
        QVERIFY(!flows.contains("other", 1000));
    }
};

QTEST_GUILESS_MAIN(TestTcpFlows)
#include "tst_tcpflows.moc"
