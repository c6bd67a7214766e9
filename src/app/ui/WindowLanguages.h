#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QCoreApplication;

// The languages the windows speak. The texts of the program are English;
// a translation of them is loaded at start from the folder installed beside
// the program (or the build's), the language the `language` setting names
// or, when it is empty, the first of the desktop's that has one. Files,
// peers and the control interface never see a translated word: only
// window texts go through the translation.
namespace WindowLanguages {

// Code and own name of each language shipped, English first.
QList<std::pair<QString, QString>> offered();

// Where the translations are looked for, in order.
QStringList folders();

// The language to show: `setting` when it names one shipped, else the
// first of `desktop` (as the desktop lists them, "de-DE", "fr", ...) that
// is shipped, else English ("en").
QString choose(const QString &setting, const QStringList &desktop);

// Loads the translation of `language` (and Qt's own, for the standard
// dialogs) into `app`. False, leaving English, when it cannot be found.
bool install(QCoreApplication &app, const QString &language);
// The same from `folders`, tried in order.
bool install(QCoreApplication &app, const QString &language, const QStringList &folders);

} // namespace WindowLanguages
