#include "SftpBench.h"

#include "sftp/SFTPManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

// Connect completes on the GUI thread, so the loop has to run while waiting; it sleeps until
// the future is done instead of spinning beside the transfer.
template<typename T>
T await(const QFuture<T> &future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

int run(const QStringList &args, bool download)
{
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: velmora-bench %s HOST PORT USER %s\n", download ? "sftp-get" : "sftp-put",
                     download ? "REMOTE LOCAL" : "LOCAL REMOTE");
        return 2;
    }
    SFTPConnection connection =
        SFTPConnection::make(QStringLiteral("bench"), args[0], args[1].toLongLong(), args[2], SFTPAuthMethod::password());
    const QString password = qEnvironmentVariable("VELMORA_BENCH_PASSWORD");
    SFTPManager &manager = SFTPManager::shared();
    const SFTPResult<> connected = await(manager.connect(connection, password));
    if (!connected) {
        std::fprintf(stderr, "%s\n", qPrintable(connected.errorDescription()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const QString local = download ? args[4] : args[3];
    const SFTPResult<> done = download ? await(manager.downloadFile(args[3], QUrl::fromLocalFile(local), connection.id))
                                       : await(manager.uploadFile(QUrl::fromLocalFile(local), args[4], connection.id));
    const double seconds = timer.nsecsElapsed() / 1e9;
    await(manager.disconnect(connection.id).then([] { return 0; }));
    if (!done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.errorDescription()));
        return 1;
    }
    const qint64 bytes = QFileInfo(local).size();
    std::printf("bytes: %lld\nseconds: %.3f\nMB/s: %.1f\n", static_cast<long long>(bytes), seconds,
                bytes / seconds / 1e6);
    return 0;
}

} // namespace

int runSftpGetBench(const QStringList &args) { return run(args, true); }
int runSftpPutBench(const QStringList &args) { return run(args, false); }
