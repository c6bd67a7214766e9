#include "directory/DirectoryService.h"

#include "directory/CheckInRule.h"
#include "directory/DirectoryStore.h"
#include "net/core/DirectoryCodec.h"

namespace {

constexpr char CheckInOs[] = "update_v09902";
constexpr char ListOs[] = "09902";

DirectoryReply refusal(int status, const QByteArray &why)
{
    return {status, why + "\r\n", {}};
}

// The store is out of reach (a database server down or restarting): the
// copy should try again or try another directory, so this is no 500.
DirectoryReply storeUnavailable()
{
    return refusal(503, "store unavailable");
}

} // namespace

DirectoryService::DirectoryService(DirectoryStore &store, qint64 timeToLiveMs, int maxListed)
    : m_store(store)
    , m_list(store, timeToLiveMs, maxListed)
{
}

std::optional<quint32> DirectoryService::addressFromIdn(const QByteArray &idn)
{
    const QByteArray digits = DirectoryCodec::UnscrambleNumber(idn);
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const quint64 value = digits.toULongLong();
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

DirectoryReply DirectoryService::answer(const QByteArray &method, const QByteArray &path,
                                        const QByteArray &query, const QHostAddress &caller,
                                        qint64 now)
{
    if (path.size() > MaxPathLength || query.size() > MaxQueryLength)
        return refusal(414, "request too long");
    const bool isRoot = path == "/";
    const bool isProbe = path == "/orvprobe";
    if (!isRoot && !isProbe && path != "/orvlist")
        return refusal(404, "not found");
    if (method != "GET") {
        DirectoryReply reply = refusal(405, "only GET is served");
        reply.allow = "GET";
        return reply;
    }
    // The base address itself answers, for the copies' connectivity check.
    if (isRoot)
        return {200, "OK\r\n", {}};
    if (isProbe)
        return probe(query, caller);

    std::optional<QByteArray> os;
    std::optional<QByteArray> idn;
    for (const QByteArray &item : query.split('&')) {
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            return refusal(400, "malformed query");
        const QByteArray key = item.left(eq);
        std::optional<QByteArray> *slot = key == "os" ? &os : key == "IDN" ? &idn : nullptr;
        if (!slot || slot->has_value())
            return refusal(400, "unknown or repeated query key");
        *slot = QByteArray::fromPercentEncoding(item.mid(eq + 1));
    }
    if (os == ListOs) {
        if (idn)
            return refusal(400, "a list query carries no IDN");
        return answerList(now);
    }
    if (os != CheckInOs)
        return refusal(400, "unknown os");
    if (!idn)
        return refusal(400, "missing IDN");
    const std::optional<quint32> address = addressFromIdn(*idn);
    if (!address)
        return refusal(400, "IDN is not a scrambled IPv4 address number");
    // An address the caller may not list is not recorded; the caller still
    // gets the list, which anyone may ask for, so a copy that reports an
    // address it cannot be reached at still finds the others.
    const CheckInRule::Verdict verdict = CheckInRule::judge(caller, *address);
    switch (verdict.kind) {
    case CheckInRule::Verdict::Kind::Refused:
        break;
    case CheckInRule::Verdict::Kind::Own:
        if (!m_store.record(*address, now))
            return storeUnavailable();
        m_list.recorded(*address, now);
        break;
    case CheckInRule::Verdict::Kind::Claim: {
        const std::optional<QList<quint32>> givenUp =
            m_store.recordClaim(*address, now, verdict.claimant, verdict.claimsKept);
        if (!givenUp)
            return storeUnavailable();
        m_list.forgotten(*givenUp);
        m_list.recorded(*address, now);
        break;
    }
    }
    return answerList(now);
}

DirectoryReply DirectoryService::probe(const QByteArray &query, const QHostAddress &caller)
{
    if (!query.startsWith("port="))
        return refusal(400, "a probe names one port");
    bool ok = false;
    const uint port = query.mid(5).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return refusal(400, "a probe names one port");
    // Only the caller's own address is ever connected to, and only as an
    // IPv4 copy that could be listed: nobody aims the directory elsewhere.
    const QHostAddress plain = CheckInRule::plain(caller);
    if (plain.protocol() != QAbstractSocket::IPv4Protocol || !CheckInRule::isListable(plain.toIPv4Address()))
        return refusal(400, "no IPv4 address to probe");
    DirectoryReply reply;
    reply.probePort = quint16(port);
    return reply;
}

DirectoryReply DirectoryService::answerList(qint64 now)
{
    std::optional<QByteArray> body = m_list.body(now);
    if (!body)
        return storeUnavailable();
    return {200, std::move(*body), {}};
}
