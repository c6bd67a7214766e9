#include "net/core/Discovery.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/DirectoryCodec.h"
#include "net/core/Greeter.h"
#include "net/core/HttpGet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace {

const QString Rule(51, QLatin1Char('-'));
// How long a directory or connectivity request may take before it counts as
// no answer.
constexpr int HttpTimeoutMs = 30000;

} // namespace

Discovery::Discovery(const CopyContext &copy, Greeter &greeter, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_greeter(greeter)
    , m_hh(new HttpGet("Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)", HttpTimeoutMs, this))
    , m_netok(new HttpGet("Mozilla/4.0 (compatible; MSIE 6.0)", HttpTimeoutMs, this))
    , m_listRefresh(new QTimer(this))
{
    m_listRefresh->setInterval(copy.config().timings.directoryRefresh);
    connect(m_listRefresh, &QTimer::timeout, this, &Discovery::listTick);
    connect(m_netok, &HttpGet::failed, this, [this] {
        m_copy.log().log_line(QStringLiteral("\r\nPlease, check internet connection !!!"), LogColour::Silver, false);
    });
}

QString Discovery::connectivityUrl() const
{
    const NodeConfig &c = m_copy.config();
    return c.connectivityUrl.isEmpty() ? c.directories.value(0) : c.connectivityUrl;
}

void Discovery::StartDiscovery()
{
    QPointer<Discovery> self(this);
    const QStringList &bases = m_copy.config().directories;
    m_directoryIndex = 0;
    for (;;) {
        if (m_directoryIndex > 2 || m_directoryIndex >= bases.size()) {
            fail();
            return;
        }
        if (m_copy.ending())
            return;
        const int result = CheckIn(bases.at(m_directoryIndex));
        if (!self || m_copy.ending())
            return;
        if (result == Done) {
            succeed();
            return;
        }
        ++m_directoryIndex;
    }
}

void Discovery::succeed()
{
    CopyState &state = m_copy.state();
    state.setStarted(true);
    state.setStartState(CopyState::StartState::Running);
    state.setStatusLine(QStringLiteral(" Ready ..."));
    m_copy.log().log_line(QStringLiteral("Ready ... \r\n") + Rule + QStringLiteral("\r\n"), LogColour::Lime, false);
    int icon = state.IsPublic() ? 1 : 2;
    if (m_copy.settings().board)
        icon = state.IsPublic() ? 38 : 39;
    state.setStatusIcon(icon);
    Q_EMIT succeeded();
    // A public copy reads the list again too: copies that came while it
    // was cut off, or that moved, are found without a restart.
    m_comeback = 0;
    m_listRefresh->start(m_copy.config().timings.directoryRefresh);
}

void Discovery::fail()
{
    m_copy.log().log_line(QStringLiteral("\r\nUsers check could not be resolved.\r\nPlease retry again or check for update ... \r\n")
                         + Rule + QStringLiteral("\r\n"),
                     LogColour::Lime, false);
    Q_EMIT failed();
    m_listRefresh->stop();
    m_comeback = 0;
    CopyState &state = m_copy.state();
    state.setStatusLine(QStringLiteral("end."));
    state.setStarted(false);
    state.setStartState(CopyState::StartState::Failed);
}

bool Discovery::pause(int ms)
{
    QPointer<Discovery> self(this);
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
    return self && !m_copy.ending();
}

int Discovery::CheckIn(const QString &base)
{
    QPointer<Discovery> self(this);
    if (!CheckConnectivity())
        return NoConnectivity;
    if (!self || !pause(m_copy.config().timings.checkInPause))
        return NoAnswer;
    const QByteArray idn =
        DirectoryCodec::ScrambleNumber(DirectoryCodec::AddressToNumber(m_copy.state().OwnAddress().toLatin1()));
    const QString url = base + QLatin1String(DirectoryCodec::ScriptName) + QLatin1String(DirectoryCodec::CheckInQuery)
        + QString::fromLatin1(idn);
    const std::optional<QByteArray> answer = m_hh->get(url);
    if (!self || m_copy.ending())
        return NoAnswer;
    if (!answer)
        return NoAnswer;
    const auto lines = listedLines(*answer);
    if (!lines)
        return NoMarkers;
    static const char *const oks[] = {"Ok.", "Ok..", "Ok..."};
    m_copy.log().log_line(QStringLiteral("\r\n") + QLatin1String(oks[std::min<int>(m_directoryIndex, 2)]),
                          LogColour::Lime, false);
    for (const QByteArray &line : *lines) {
        const auto address = listedAddress(line);
        if (address && *address != m_copy.state().OwnAddress())
            ConnectListedPeer(*address);
    }
    return Done;
}

bool Discovery::CheckConnectivity()
{
    const QString url = connectivityUrl();
    return !url.isEmpty() && m_netok->get(url).has_value();
}

void Discovery::ConnectListedPeer(const QString &address)
{
    if (address.size() > 15 || !address.contains(QLatin1Char('.')) || address == QLatin1String("0.0.0.0")
        || address == QLatin1String("127.0.0.1") || m_copy.state().OwnAddressList().contains(address))
        return;
    m_greeter.greet(address);
}

void Discovery::RefreshFromDirectory()
{
    QPointer<Discovery> self(this);
    if (!CheckConnectivity() || !self)
        return;
    const QString url = m_copy.config().directories.value(m_directoryIndex) + QLatin1String(DirectoryCodec::ScriptName)
        + QLatin1String(DirectoryCodec::ListQuery);
    const std::optional<QByteArray> answer = m_hh->get(url);
    if (!self || m_copy.ending() || !answer)
        return;
    const auto lines = listedLines(*answer);
    if (!lines)
        return;
    for (const QByteArray &line : *lines) {
        const auto address = listedAddress(line);
        if (address && *address != m_copy.state().OwnAddress() && !m_copy.state().OwnAddressList().contains(*address))
            m_greeter.greet(*address);
        QCoreApplication::processEvents();
        if (!self || m_copy.ending())
            return;
    }
}

void Discovery::listTick()
{
    if (m_comeback) {
        m_comeback = std::min(m_comeback * 2, m_copy.config().timings.directoryRefresh);
        m_listRefresh->start(m_comeback);
    }
    RefreshFromDirectory();
}

void Discovery::comeBackSoon()
{
    if (m_comeback || !m_copy.state().Started() || m_copy.state().IsPublic())
        return;
    const Timings &t = m_copy.config().timings;
    m_comeback = std::min(t.directoryComeback, t.directoryRefresh);
    m_listRefresh->start(m_comeback);
}

void Discovery::peersBack()
{
    if (!std::exchange(m_comeback, 0))
        return;
    m_listRefresh->start(m_copy.config().timings.directoryRefresh);
}

void Discovery::abortRequests()
{
    m_listRefresh->stop();
    m_hh->abort();
    m_netok->abort();
}

std::optional<QList<QByteArray>> Discovery::listedLines(const QByteArray &answer)
{
    const qsizetype start = answer.indexOf(DirectoryCodec::ListStartMarker);
    const qsizetype end = answer.indexOf(DirectoryCodec::ListEndMarker);
    if (start < 0 || end < 0)
        return std::nullopt;
    const QByteArray list = end > start ? answer.mid(start, end - start) : QByteArray();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QList<QByteArray> lines;
    const QStringList pieces = QString::fromLatin1(list).split(lineBreak);
    for (qsizetype i = 1; i < pieces.size(); ++i)
        lines << pieces.at(i).toLatin1();
    // The text before "TzzEnd" ends with its line break: no line follows it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QString> Discovery::listedAddress(const QByteArray &line)
{
    if (line.size() >= 11)
        return std::nullopt;
    return QString::fromLatin1(DirectoryCodec::NumberToAddress(DirectoryCodec::UnscrambleNumber(line))).left(15);
}
