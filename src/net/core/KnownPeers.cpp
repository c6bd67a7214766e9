#include "net/core/KnownPeers.h"

#include "app/core/IniFile.h"
#include "app/core/MachineId.h"
#include "net/core/CopyIdentity.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace {

// Tens of thousands of peers; anything larger was not written by a copy.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

// The file's lines as pins, or the reason why they are not.
QString parse(const QByteArray &text, QHash<QString, KnownPeers::Pin> &pins)
{
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        const QString identifier = fields.size() == 3 ? QString::fromLatin1(fields.at(0)) : QString();
        const QString keyprint = fields.size() == 3 ? QString::fromLatin1(fields.at(1)) : QString();
        const QDateTime seen = fields.size() == 3 && fields.at(2).endsWith('Z')
            ? QDateTime::fromString(QString::fromLatin1(fields.at(2)), Qt::ISODate)
            : QDateTime();
        if (!MachineId::isMachineId(identifier) || !isKeyprint(keyprint) || !seen.isValid())
            return QStringLiteral("line %1 is not an identifier, a keyprint and a time").arg(n + 1);
        if (pins.contains(identifier))
            return QStringLiteral("line %1 pins %2 a second time").arg(n + 1).arg(identifier);
        pins.insert(identifier, KnownPeers::Pin{keyprint, seen.toUTC()});
    }
    return {};
}

} // namespace

KnownPeers KnownPeers::load(const QString &path, QString *report)
{
    if (report)
        report->clear();
    KnownPeers peers;
    peers.m_path = path;
    IniFile::ReadResult read;
    const QByteArray text = IniFile::readWhole(path, &read, MaxFileSize);
    QString damage = read.reason;
    if (read.status == IniFile::ReadResult::Status::Read)
        damage = parse(text, peers.m_pins);
    if (damage.isEmpty())
        return peers;

    peers.m_pins.clear();
    QString error;
    const QString aside = IniFile::setAside(path, &error);
    QString line;
    if (aside.isEmpty()) {
        peers.m_unwritable = QStringLiteral("%1 cannot be read, so it is not written over").arg(QDir::toNativeSeparators(path));
        line = QStringLiteral("%1 cannot be read (%2) nor moved aside (%3): it will not be written over")
                   .arg(QDir::toNativeSeparators(path), damage, error);
    } else {
        line = QStringLiteral("%1 cannot be read (%2): kept as %3, the keys of all peers will be pinned anew")
                   .arg(QDir::toNativeSeparators(path), damage, QDir::toNativeSeparators(aside));
    }
    if (report)
        *report = line;
    return peers;
}

std::optional<KnownPeers::Pin> KnownPeers::pinned(const QString &identifier) const
{
    const auto it = m_pins.constFind(identifier);
    if (it == m_pins.constEnd())
        return std::nullopt;
    return *it;
}

bool KnownPeers::pin(const QString &identifier, const QString &keyprint, QString *error)
{
    if (!MachineId::isMachineId(identifier) || !isKeyprint(keyprint)) {
        if (error)
            *error = QStringLiteral("'%1' with '%2' is not a machine identifier with a keyprint").arg(identifier, keyprint);
        return false;
    }
    // Whole seconds: what the file keeps.
    m_pins.insert(identifier, Pin{keyprint, QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)});
    return save(error);
}

bool KnownPeers::save(QString *error) const
{
    const QString failure = !m_unwritable.isEmpty() ? m_unwritable
        : m_path.isEmpty()                          ? QStringLiteral("no file was loaded")
                                                    : QString();
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    QStringList identifiers = m_pins.keys();
    std::sort(identifiers.begin(), identifiers.end());
    QByteArray text;
    for (const QString &identifier : std::as_const(identifiers)) {
        const Pin pin = m_pins.value(identifier);
        text += identifier.toLatin1() + ' ' + pin.keyprint.toLatin1() + ' '
            + pin.firstSeen.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    }
    QString reason;
    if (IniFile::writePrivately(m_path, text, &reason))
        return true;
    if (error)
        *error = QStringLiteral("%1 could not be written (%2)").arg(QDir::toNativeSeparators(m_path), reason);
    return false;
}
