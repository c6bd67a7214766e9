#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class TranscriptSpool;

// The kinds of log entries, by the colour the panel shows them in.
enum class LogColour {
    Lime,    // arrivals and successes
    Silver,  // departures and failures
    White,   // refusals, warnings and progress
    InfoBk,  // private-folder access (the system's tooltip background)
    Beige,   // shared-folder access
    Aqua,    // board subjects
    Black,   // board transcript text
    Green,   // board log-ons, a board joined, chat connections
    Blue,    // chat lines received, the host's own board lines
    Navy,    // the user's own chat lines, a board's lines
    Olive,   // a chat call or a board connecting
    Red,     // a chat call or a board that failed or went away
    Ochre,   // a chat caller told that the user is away
    Maroon,  // board departures, a full board, board connection errors
};

// The text behind a log panel or a chat transcript: the entries written since
// start or the last clear, each as lines of one colour, the newest of them up
// to a bound in lines and characters (peers decide how much is written).
// The widget mirrors it; the core writes to it without knowing whether a
// window exists. A transcript that is saved to a file hands the lines it
// lets go to a spool, so that the record still holds them.
class EventLog : public QObject
{
    Q_OBJECT
public:
    struct Entry {
        QStringList lines;
        LogColour colour;
    };
    // What is held; the oldest entries go first, the newest always stays.
    struct Limits {
        qsizetype lines = 5000;
        qsizetype characters = 1024 * 1024;
    };

    explicit EventLog(QObject *parent = nullptr);
    ~EventLog() override;

    void setLimits(Limits limits);
    // Takes the lines that leave memory from now on; owned by the log.
    void setSpool(std::unique_ptr<TranscriptSpool> spool);

    // Appends one entry as a new last line, stamped "[hh:mm] " when asked.
    // CR LF pairs inside the text make an entry of several lines.
    void log_line(const QString &text, LogColour colour, bool stamped);
    // Replaces the whole text (the banner at first showing).
    void setText(const QString &text, LogColour colour = LogColour::White);
    void clear();

    // The panel's plain text as held, lines separated by CR LF.
    QString plainText() const;
    // Everything written since start or the last clear, as far as it was
    // kept, 8-bit, lines separated by CR LF: what a saved file holds.
    bool writeText(QIODevice &out) const;
    const QList<Entry> &entries() const { return m_entries; }
    qsizetype lineCount() const { return m_lines; }
    qsizetype characterCount() const { return m_characters; }

    // The clock used for stamps; tests pin it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }
    static QString stamp(const QTime &time);
    // "[hh:mm] " at this log's clock, for texts that put it after a line break.
    QString stampNow() const { return stamp(m_clock().time()); }

Q_SIGNALS:
    void entryAppended(const EventLog::Entry &entry);
    // The oldest `lines` lines are no longer held.
    void dropped(qsizetype lines);
    void reset();

private:
    static QStringList splitLines(const QString &text);
    static qsizetype charactersOf(const Entry &entry);
    void keepWithinLimits();

    QList<Entry> m_entries;
    Limits m_limits;
    qsizetype m_lines = 0;
    qsizetype m_characters = 0;
    std::unique_ptr<TranscriptSpool> m_spool;
    std::function<QDateTime()> m_clock;
};
