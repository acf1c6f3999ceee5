#include "CopyBench.h"

#include "filesystem/FileOperationsManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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

int runMoveWithinBench(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: velmora-bench move-within SRC\n");
        return 2;
    }
    const QFileInfo source(args[0]);
    const QString folder = source.absoluteFilePath() + QStringLiteral(".moved-into");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    if (!FileOperationsManager::isSameVolume(QUrl::fromLocalFile(source.absoluteFilePath()), QUrl::fromLocalFile(folder))) {
        std::fprintf(stderr, "%s is not on one file system with its folder\n", qPrintable(source.absoluteFilePath()));
        return 1;
    }
    FileOperationsManager manager;
    QElapsedTimer timer;
    try {
        timer.start();
        manager.moveItems({QUrl::fromLocalFile(source.absoluteFilePath())}, QUrl::fromLocalFile(folder));
        const qint64 elapsed = timer.nsecsElapsed();
        // Back where it was, so the bench can run again on the same tree.
        manager.moveItems({QUrl::fromLocalFile(folder + QLatin1Char('/') + source.fileName())},
                          QUrl::fromLocalFile(source.absolutePath()));
        QDir().rmdir(folder);
        std::fprintf(stderr, "elapsed: %.3f ms\n", elapsed / 1e6);
    } catch (const PlatformError &error) {
        std::fprintf(stderr, "move-within failed: %s\n", qPrintable(error.localizedDescription));
        return 1;
    }
    return 0;
}

int runCopyBench(const QStringList &args)
{
    return run(Kind::Copy, args);
}

int runMoveBench(const QStringList &args)
{
    return run(Kind::Move, args);
}
