/*
 * Starts the windowed program from a library found at run time. run first asks displayProblem and
 * returns 2 if there is one. Then it tries the program's own folder and ORVANE_WINDOW_MODULE_DIR
 * relative to it, and hands over to the first module that resolves the entry point, whose result
 * becomes the exit status. If neither does, the loader's errors are printed together and the
 * status is 1.
 */
#include "app/core/WindowModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>

#ifndef ORVANE_WINDOW_MODULE_DIR
#define ORVANE_WINDOW_MODULE_DIR "../lib/orvane"
#endif

namespace {

// The module's entry point; its name is the module's only export.
using Entry = int (*)(int, char **);
constexpr const char *EntryName = "orvane_windowed_main";
constexpr const char *ModuleName = "orvane-window";

QString programFolder(const char *argv0)
{
#ifdef Q_OS_LINUX
    // The kernel's link names the running executable even when argv[0] is a bare name found
    // through PATH; argv[0] serves only where the link gives nothing.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return QFileInfo(self).absolutePath();
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

namespace WindowModule {

QString displayProblem()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // These platforms draw without a display server.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    for (const char *drawsAlone : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
        if (platform == QLatin1String(drawsAlone))
            return {};
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform asked for by name needs its own display: "xcb" with only WAYLAND_DISPLAY set
    // counts as not shown. With any other value, or none, either variable is enough.
    const bool shown = platform == QLatin1String("xcb") ? x11 : platform == QLatin1String("wayland") ? wayland : x11 || wayland;
    if (!shown)
        return QStringLiteral("there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                              "Run it in a desktop session, or run a copy without a window: orvane --headless\n");
#endif
    return {};
}

int run(int argc, char **argv)
{
    const QString problem = displayProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "orvane: %s", qPrintable(problem));
        return 2;
    }
    const QString folder = programFolder(argv[0]);
    const QStringList places{folder, QDir(folder).filePath(QStringLiteral(ORVANE_WINDOW_MODULE_DIR))};
    QStringList errors;
    for (const QString &place : places) {
        // The name goes without prefix or suffix, as QLibrary tries the platform's own, such as
        // liborvane-window.so on Linux.
        QLibrary module(QDir(place).filePath(QLatin1String(ModuleName)));
        if (auto entry = reinterpret_cast<Entry>(module.resolve(EntryName)))
            return entry(argc, argv); // the module stays loaded to the end
        errors << module.errorString();
    }
    std::fprintf(stderr, "orvane: the window cannot be shown: %s\nA copy without a window still runs: orvane --headless\n",
                 qPrintable(errors.join(QStringLiteral("; "))));
    return 1;
}

} // namespace WindowModule
