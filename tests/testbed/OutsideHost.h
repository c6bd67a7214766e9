#pragma once

#include "testbed/DirectoryProcess.h"
#include "testbed/Namespaces.h"

#include <QTemporaryDir>

// A test on the outside host of a home line: this thread's sockets (and
// what it starts) are there, a directory runs there, and a temporary folder
// holds the profiles. Everything goes, the directory first, with the object.
struct OutsideHost {
    OutsideHost(const Namespaces &net, const HomeLine &line)
        : scope(net.name(HomeLine::Outside))
    {
        running = scope.entered() && directory.start(dir.filePath(QStringLiteral("dir.sqlite")), 86400, 0, line.outsideHost());
    }
    // Entered, and the directory answers.
    bool ready() const { return running; }

    NamespaceScope scope;
    QTemporaryDir dir;
    DirectoryProcess directory;
    bool running = false;
};
