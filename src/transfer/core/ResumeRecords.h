#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "app/core/IniFile.h"

// The section "resume_info" of orvane.ini: one key per partial download (its
// temporary name) whose value is the remote path to ask for again. Every
// change reads the file afresh and writes it back whole, so the settings and
// any other section stay exactly as they are on disk. Beside it, the
// section "resume_host" keeps the owner's address under the same key, so
// that after a restart a newcomer naming the owner's identifier is checked
// against the address the download was asked from. The section
// "resume_digest" keeps, under the same key, the length and SHA-256 of the
// bytes the partial file held when its last transfer ended, as they arrived:
// damage done to them on disk since is told at the next resume.
//
// A file of a folder download, whose name holds its folders
// ("Album/CD1/$$_…01.flac"), has its record in the section "resume_folder"
// instead, with the same value: a copy that knows no folder downloads
// neither takes nor prunes it.
class ResumeRecords
{
public:
    static constexpr const char *Section = "resume_info";
    static constexpr const char *FolderSection = "resume_folder";
    static constexpr const char *HostSection = "resume_host";
    static constexpr const char *DigestSection = "resume_digest";
    // The longest remote path a record holds. A peer chooses its paths, so
    // what is written is bounded; a record once written is always read back.
    static constexpr int MaxPathLength = 4095;

    explicit ResumeRecords(QString iniPath);

    // Changes made while a batch is open are read back at once but reach
    // the file together when the last batch closes: a folder's hundreds of
    // files cost one write of orvane.ini, not one each.
    class Batch
    {
    public:
        explicit Batch(const ResumeRecords &records);
        ~Batch();
        Q_DISABLE_COPY_MOVE(Batch)

    private:
        const ResumeRecords &m_records;
    };

    // A record the ini text can hold and give back unchanged: no line breaks,
    // no "=" in the key, no blanks that the reader would trim.
    static bool storable(const QString &tempName, const QByteArray &remotePath);

    bool write(const QString &tempName, const QByteArray &remotePath, const QString &host = {}) const;
    void remove(const QString &tempName) const;
    // Empty when there is no record.
    QByteArray value(const QString &tempName) const;
    // The owner's address kept with the record; empty when none was.
    QString host(const QString &tempName) const;
    struct Held {
        qint64 length = -1;
        QByteArray digest; // hex
    };
    // What the partial file held as it arrived; a length of -1 when unknown.
    void writeHeld(const QString &tempName, const Held &held) const;
    Held held(const QString &tempName) const;
    void forgetHeld(const QString &tempName) const;
    // Both sections' keys, the plain files' first, each in file order.
    QStringList keys() const;
    // Deletes every record for which `partialExists` says no.
    void prune(const std::function<bool(const QString &tempName)> &partialExists) const;

    // Told when a change could not be written, with the reason.
    void setFailureReport(std::function<void(const QString &)> report) { m_reportFailure = std::move(report); }

private:
    // The section of the record of `tempName`.
    static const char *sectionOf(const QString &tempName);
    // `edit` returns whether it changed anything worth writing. Within a
    // batch it is kept, so it must hold its own copies of what it uses.
    bool change(std::function<bool(IniFile &)> edit) const;
    // The file as it is, with the open batch's changes; within a batch it is
    // read once.
    const IniFile &current() const;
    void flush() const;

    QString m_path;
    std::function<void(const QString &)> m_reportFailure;
    mutable int m_batchDepth = 0;
    mutable std::optional<IniFile> m_batched;
    mutable IniFile m_read; // the last read outside a batch
    mutable QList<std::function<bool(IniFile &)>> m_batchEdits;
};
