#include "SftpBench.h"

#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserListModel.h"
#include "sftp/ui/SFTPBrowserViewController.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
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

// Connects as the program does: the password from VELMORA_BENCH_PASSWORD, the host key
// checked against ~/.ssh/known_hosts.
std::optional<SFTPConnection> connectServer(const QStringList &args)
{
    SFTPConnection connection =
        SFTPConnection::make(QStringLiteral("bench"), args[0], args[1].toLongLong(), args[2], SFTPAuthMethod::password());
    const QString password = qEnvironmentVariable("VELMORA_BENCH_PASSWORD");
    const SFTPResult<> connected = await(SFTPManager::shared().connect(connection, password));
    if (!connected) {
        std::fprintf(stderr, "%s\n", qPrintable(connected.errorDescription()));
        return std::nullopt;
    }
    return connection;
}

void disconnectServer(const SFTPConnection &connection)
{
    await(SFTPManager::shared().disconnect(connection.id).then([] { return 0; }));
}

// Bytes and files of a local file or tree, links not followed (as a folder upload sends them).
std::pair<qint64, qint64> localSize(const QString &path)
{
    const QFileInfo top(path);
    if (!top.isDir())
        return {top.size(), 1};
    qint64 bytes = 0;
    qint64 files = 0;
    QDirIterator it(path, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    return {bytes, files};
}

int run(const QStringList &args, bool download)
{
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: velmora-bench %s HOST PORT USER %s\n", download ? "sftp-get" : "sftp-put",
                     download ? "REMOTE LOCAL" : "LOCAL REMOTE");
        return 2;
    }
    const std::optional<SFTPConnection> connection = connectServer(args);
    if (!connection)
        return 1;
    SFTPManager &manager = SFTPManager::shared();
    // A remote folder comes down as the browser fetches one, which knows it from the listing:
    // one folder transfer of the whole tree.
    bool remoteFolder = false;
    if (download) {
        const SFTPResult<std::optional<SFTPFileItem>> entry = await(manager.entryAt(args[3], connection->id));
        remoteFolder = entry && entry.value() && entry.value()->isDirectory;
    }
    QElapsedTimer timer;
    timer.start();
    const QString local = download ? args[4] : args[3];
    SFTPResult<> done;
    if (download) {
        done = remoteFolder ? await(manager.downloadDirectory(args[3], QUrl::fromLocalFile(local), connection->id))
                      : await(manager.downloadFile(args[3], QUrl::fromLocalFile(local), connection->id));
    } else if (QFileInfo(local).isDir()) {
        // A folder goes up as the browser sends one: one folder transfer of the whole tree.
        done = await(manager.uploadDirectory(QUrl::fromLocalFile(local), args[4], connection->id));
    } else {
        done = await(manager.uploadFile(QUrl::fromLocalFile(local), args[4], connection->id));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    disconnectServer(*connection);
    if (!done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.errorDescription()));
        return 1;
    }
    const auto [bytes, files] = localSize(local);
    std::printf("files: %lld\nbytes: %lld\nseconds: %.3f\nMB/s: %.1f\n", static_cast<long long>(files),
                static_cast<long long>(bytes), seconds, bytes / seconds / 1e6);
    return 0;
}

} // namespace

int runSftpGetBench(const QStringList &args) { return run(args, true); }
int runSftpPutBench(const QStringList &args) { return run(args, false); }

int runSftpListBench(const QStringList &args)
{
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: velmora-bench sftp-list HOST PORT USER REMOTE_DIR\n");
        return 2;
    }
    const std::optional<SFTPConnection> connection = connectServer(args);
    if (!connection)
        return 1;
    // As the browser lists a folder: the listing, the sort with each name's key made once, the
    // rows handed to the table's model and the first screenful of cells made.
    QElapsedTimer timer;
    timer.start();
    const SFTPResult<QList<SFTPFileItem>> listed = await(SFTPManager::shared().listDirectory(args[3], connection->id));
    const double listedAt = timer.nsecsElapsed() / 1e9;
    if (!listed) {
        std::fprintf(stderr, "%s\n", qPrintable(listed.errorDescription()));
        disconnectServer(*connection);
        return 1;
    }
    QList<SFTPFileItem> items = listed.value();
    SFTPBrowserListModel::sortItems(items, SFTPBrowserListModel::SortKey::name, Qt::AscendingOrder);
    const double sortedAt = timer.nsecsElapsed() / 1e9;
    SFTPBrowserListModel model;
    model.setItems(std::move(items));
    qsizetype cells = 0;
    for (int row = 0; row < std::min(40, model.rowCount()); ++row) {
        for (int column = 0; column < SFTPBrowserListModel::ColumnCount; ++column)
            cells += model.data(model.index(row, column)).toString().size();
    }
    const double shownAt = timer.nsecsElapsed() / 1e9;
    disconnectServer(*connection);
    std::printf("entries: %lld\nlisted: %.3f s\nsorted: %.3f s\nshown: %.3f s\n",
                static_cast<long long>(model.rowCount()), listedAt, sortedAt - listedAt, shownAt);
    return cells >= 0 ? 0 : 1;
}
