// Writes the program's picture, as the windows paint it, into a hicolor
// icon theme: render_icon FOLDER SIZE... makes FOLDER/hicolor/NxN/apps/orvane.png.
#include "app/ui/ImageList.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Run while building: no display is needed, or wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return std::fputs("usage: render_icon FOLDER SIZE...\n", stderr), 2;
    const ImageList images;
    for (const QString &sizeText : args.mid(1)) {
        const int size = sizeText.toInt();
        const QString folder = args[0] + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        if (size <= 0 || !QDir().mkpath(folder)
            || !images.pixmap(ImageList::Program, size).toImage().save(folder + QStringLiteral("/orvane.png")))
            return std::fprintf(stderr, "render_icon: cannot write the %s icon\n", qPrintable(sizeText)), 1;
    }
    return 0;
}
