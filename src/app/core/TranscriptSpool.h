#pragma once

#include <QStringList>
#include <QTemporaryFile>

#include <functional>
#include <memory>

class QIODevice;

// Where a transcript that is saved to a file keeps the lines its window no
// longer holds: a temporary file in the profile (owner-only, gone with the
// program; on Linux it has no name at all), so that the saved record still holds everything. Lines are kept
// only while `keeping` says the transcript will be saved, and up to MaxBytes;
// the others are counted and the record says how many are missing.
class TranscriptSpool
{
public:
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;

    // `folder`: where the file goes; `name`: the start of its name.
    TranscriptSpool(QString folder, QString name, std::function<bool()> keeping);
    ~TranscriptSpool();

    // The oldest lines of the transcript, in order, as they leave memory.
    void take(const QStringList &lines);
    // Writes what was kept, each line followed by CR LF, and the note of
    // the lines not kept; false when it could not be written.
    bool writeTo(QIODevice &out);
    // The transcript was cleared: nothing kept, nothing missing.
    void clear();

    qint64 bytesKept() const { return m_bytes; }
    qint64 linesMissing() const { return m_missing; }
    static QByteArray missingNote(qint64 lines);

private:
    bool open();
    bool append(const QByteArray &bytes);

    QString m_folder;
    QString m_name;
    std::function<bool()> m_keeping;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_bytes = 0;
    qint64 m_missing = 0;
};
