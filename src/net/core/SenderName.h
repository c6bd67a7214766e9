#pragma once

#include <QByteArray>
#include <QString>

// The name a peer gives itself in a text is only a claim. What is shown is
// the name this copy knows the sender by, with the claim beside it when the
// claim names someone else, never the claim alone.
namespace SenderName {

// Between a line's name and its text: chat and board lines are
// nickname " :" CR LF text.
constexpr const char *LineSeparator = " :\r\n";

// `known` when `claimed` is empty or the same, else "known, as 'claimed'".
QString shown(const QString &known, const QString &claimed);
QByteArray shown(const QByteArray &known, const QByteArray &claimed);

// `line` as it came when its name is `known`; with both names when it names
// someone else; under `known` when it names nobody.
QByteArray lineUnder(const QByteArray &known, const QByteArray &line);
// The same for a name known as shown text: names compare as they are shown.
QByteArray lineUnder(const QString &known, const QByteArray &line);

} // namespace SenderName
