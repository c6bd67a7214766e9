#include "app/core/HeadlessCopy.h"

#include "app/core/Node.h"
#include "app/core/UserPrompts.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/PeerSocket.h"

#include <QTimer>

namespace {

// Nobody answers: choosers and questions are cancelled, messages logged.
class Unattended : public UserPrompts
{
public:
    explicit Unattended(EventLog &log)
        : m_log(log)
    {
    }
    std::optional<QString> chooseFolder(const QString &) override { return std::nullopt; }
    void showMessage(const QString &text) override { m_log.log_line(text, LogColour::White, true); }
    std::optional<QString> askText(const QString &, const QString &) override { return std::nullopt; }
    std::optional<QString> askSecret(const QString &, const QString &) override { return std::nullopt; }

private:
    EventLog &m_log;
};

} // namespace

HeadlessCopy::HeadlessCopy(Node &node, std::FILE *out, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_out(out)
    , m_prompts(std::make_unique<Unattended>(node.log()))
{
    m_node.setPrompts(m_prompts.get());
    // Callers learn at once that nobody reads along.
    m_node.state().setAway(true);

    EventLog &log = m_node.log();
    connect(&log, &EventLog::entryAppended, this, [this](const EventLog::Entry &entry) { print(entry.lines); });
    connect(&log, &EventLog::reset, this, [this, &log] {
        for (const EventLog::Entry &entry : log.entries())
            print(entry.lines);
    });

    connect(&m_node.expressMessages(), &ExpressMessages::expressMessageArrived, this,
            [&log](const QString &nickname, const QString &text) {
                log.log_line(QStringLiteral("Express message from %1:\r\n%2").arg(nickname, text), LogColour::Blue, true);
            });
    ChatHost &chat = m_node.chatHost();
    connect(&chat, &ChatHost::callerGreeted, this, [&log](PeerSocket *, const QString &name) {
        log.log_line(QStringLiteral("Chat call from (%1)").arg(name), LogColour::Green, true);
    });
    connect(&chat, &ChatHost::lineReceived, this, [&log](PeerSocket *connection, const QString &text) {
        log.log_line(QStringLiteral("Chat from (%1):\r\n%2").arg(connection->PeerName, text), LogColour::Blue, true);
    });
    connect(&chat, &ChatHost::callerLeft, this, [&log](PeerSocket *connection) {
        log.log_line(QStringLiteral("Chat: (%1) left").arg(connection->PeerName), LogColour::Red, true);
    });

    connect(&m_node.state(), &CopyState::startStateChanged, this, &HeadlessCopy::startStateChanged);
}

HeadlessCopy::~HeadlessCopy()
{
    if (m_node.prompts() == m_prompts.get())
        m_node.setPrompts(nullptr);
}

void HeadlessCopy::start()
{
    m_node.firstShown();
    m_node.goClick();
}

void HeadlessCopy::startStateChanged()
{
    if (m_node.state().startState() != CopyState::StartState::Failed || m_node.ending())
        return;
    const int wait = m_node.config().timings.startRetry;
    m_node.log().log_line(QStringLiteral("Start is tried again in %1 s").arg(wait / 1000.0), LogColour::White, true);
    QTimer::singleShot(wait, this, [this] {
        if (!m_node.ending())
            m_node.goClick();
    });
}

QString HeadlessCopy::printable(const QString &line)
{
    QString text = line;
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7f && u < 0xa0))
            c = QChar(0xfffd);
    }
    return text;
}

void HeadlessCopy::print(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QByteArray bytes = printable(line).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
        std::fputc('\n', m_out);
    }
    std::fflush(m_out);
}
