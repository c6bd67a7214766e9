/*
 * Spools lines to a temporary file that is created at the first append. take either stores a batch
 * or adds it to the missing count; writeTo plays the file back and ends with a note if lines are
 * still missing. clear drops the file and both counts.
 */
#include "app/core/TranscriptSpool.h"

#include <QIODevice>

TranscriptSpool::TranscriptSpool(QString folder, QString name, std::function<bool()> keeping)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_keeping(std::move(keeping))
{
}

TranscriptSpool::~TranscriptSpool() = default;

QByteArray TranscriptSpool::missingNote(qint64 lines)
{
    return "[... " + QByteArray::number(lines) + (lines == 1 ? " line" : " lines") + " not kept ...]\r\n";
}

bool TranscriptSpool::open()
{
    if (m_file)
        return true;
    // QTemporaryFile creates the file for its owner alone.
    auto file = std::make_unique<QTemporaryFile>(m_folder + QLatin1Char('/') + m_name + QStringLiteral(".XXXXXX.spool"));
    if (!file->open())
        return false;
    m_file = std::move(file);
    return true;
}

bool TranscriptSpool::append(const QByteArray &bytes)
{
    if (!open() || m_file->write(bytes) != bytes.size())
        return false;
    m_bytes += bytes.size();
    return true;
}

void TranscriptSpool::take(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLocal8Bit() + "\r\n";
    // A batch is kept or counted as missing whole, never split at the limit.
    if (!m_keeping() || m_bytes + bytes.size() > MaxBytes) {
        m_missing += lines.size();
        return;
    }
    // The gap is told where it is, then the lines go on.
    if (m_missing > 0 && !append(missingNote(m_missing))) {
        m_missing += lines.size();
        return;
    }
    // Reset only once the note is written, or the gap would go untold.
    m_missing = 0;
    if (!append(bytes))
        m_missing += lines.size();
}

bool TranscriptSpool::writeTo(QIODevice &out)
{
    if (m_file) {
        // Buffered lines are flushed before reading from the start.
        if (!m_file->flush() || !m_file->seek(0))
            return false;
        QByteArray chunk;
        while (!(chunk = m_file->read(256 * 1024)).isEmpty())
            if (out.write(chunk) != chunk.size())
                return false;
        // Back to the end, since the next append writes at the current position.
        m_file->seek(m_file->size());
    }
    if (m_missing > 0) {
        const QByteArray note = missingNote(m_missing);
        return out.write(note) == note.size();
    }
    return true;
}

void TranscriptSpool::clear()
{
    m_file.reset();
    m_bytes = 0;
    m_missing = 0;
}
