#pragma once

#include <QString>

#include <functional>
#include <utility>

class CopyState;
class EventLog;
class SecureChannel;
class UsersTree;
class UserPrompts;
struct NodeConfig;
struct Settings;

// What every service of a copy may use: its configuration and settings, the
// event log, the users tree, the start-time state, the secure channel, the
// user's prompts, the ending flag and the fault report. It names no service: a service that
// needs another says so in its constructor.
class CopyContext
{
public:
    struct Parts {
        const NodeConfig &config;
        Settings &settings;
        EventLog &log;
        UsersTree &users;
        CopyState &state;
        SecureChannel &secure;
        // The prompts come with the window, after the services are made.
        std::function<UserPrompts *()> prompts;
        std::function<bool()> ending;
        std::function<void(const QString &)> reportFault;
    };

    explicit CopyContext(Parts parts)
        : m_parts(std::move(parts))
    {
    }

    const NodeConfig &config() const { return m_parts.config; }
    Settings &settings() const { return m_parts.settings; }
    EventLog &log() const { return m_parts.log; }
    UsersTree &users() const { return m_parts.users; }
    CopyState &state() const { return m_parts.state; }
    // The route of every connection to a peer, and the judge of every request naming one.
    SecureChannel &secure() const { return m_parts.secure; }
    // Null while no window asks the user (a copy without one, or a test).
    UserPrompts *prompts() const { return m_parts.prompts ? m_parts.prompts() : nullptr; }
    // True once the program has begun to end: long loops stop.
    bool ending() const { return m_parts.ending && m_parts.ending(); }
    // A fault the user must learn of: a white log line, and a line on stderr.
    void reportFault(const QString &text) const
    {
        if (m_parts.reportFault)
            m_parts.reportFault(text);
    }

private:
    Parts m_parts;
};
