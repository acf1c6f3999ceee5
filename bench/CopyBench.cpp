#include "CopyBench.h"

#include "filesystem/FileOperationsManager.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

namespace {

enum class Kind { Copy, Move };

int run(Kind kind, QStringList args)
{
    const char *command = kind == Kind::Copy ? "copy" : "move";
    if (!args.isEmpty() && args.first() == QLatin1String(command))
        args.removeFirst();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmora-bench %s SRC DST\n", command);
        return 2;
    }
    const QUrl source = QUrl::fromLocalFile(args[0]);
    const QUrl destination = QUrl::fromLocalFile(args[1]);
    FileOperationsManager manager;
    QElapsedTimer timer;
    timer.start();
    try {
        if (kind == Kind::Copy)
            manager.copyItems({source}, destination);
        else
            manager.moveItems({source}, destination);
    } catch (const PlatformError &error) {
        std::fprintf(stderr, "%s failed: %s\n", command, qPrintable(error.localizedDescription));
        return 1;
    }
    std::fprintf(stderr, "elapsed: %.3f ms\n", timer.nsecsElapsed() / 1e6);
    return 0;
}

} // namespace

int runCopyBench(const QStringList &args)
{
    return run(Kind::Copy, args);
}

int runMoveBench(const QStringList &args)
{
    return run(Kind::Move, args);
}
