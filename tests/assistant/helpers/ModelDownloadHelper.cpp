// A small program for the model catalogue's tests: downloads one model through the shared
// catalogue the way the application does, with the application's handling of SIGTERM, and reads
// commands from its standard input:
//   quit    quits the application (as the Quit command does)
//   fill    fills the volume of the model cache, leaving no free space, and says "filled"
// Its standard output reports "downloading" once the download runs and, when it ends,
// "finished STATE MESSAGE" followed by "file NAME SIZE" for every file below the model cache.
//
// With --disk-bytes N the model cache (HF_HUB_CACHE) is a file system of its own of N bytes,
// made in a private user and mount namespace, so a full disk can be met for real.
// With --chat TEXT the downloaded model is chosen and loaded by the shared assistant, which is
// sent TEXT in a new chat: the output says "replying" at the first piece of the reply and
// "replied" if the reply ends, and the program stays until it is told to quit.
#include "assistant/AIAssistantManager.h"
#include "assistant/AIAssistantError.h"
#include "assistant/HubClient.h"
#include "assistant/MLXModelManager.h"
#include "platform/HandBack.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeText(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Before any thread exists: a user namespace may only be entered by a single-threaded process.
bool mountSmallCache(const QByteArray &cache, qint64 bytes)
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    writeText("/proc/self/setgroups", "deny");
    if (!writeText("/proc/self/uid_map", "0 " + uid + " 1") || !writeText("/proc/self/gid_map", "0 " + gid + " 1"))
        return false;
    QDir().mkpath(QString::fromLocal8Bit(cache));
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("velmora-test", cache.constData(), "tmpfs", 0, options.constData()) == 0;
}

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fill(const QString &cache)
{
    QFile filler(cache + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

QString stateText(const MLXModelDownloadState &state)
{
    switch (state.kind) {
    case MLXModelDownloadState::Kind::NotDownloaded:
        return QStringLiteral("notDownloaded");
    case MLXModelDownloadState::Kind::Downloading:
        return QStringLiteral("downloading");
    case MLXModelDownloadState::Kind::Downloaded:
        return QStringLiteral("downloaded");
    case MLXModelDownloadState::Kind::Error:
        return QStringLiteral("error ") + state.message;
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[2], "--disk-bytes") == 0) {
        if (!mountSmallCache(qgetenv("HF_HUB_CACHE"), QByteArray(argv[3]).toLongLong())) {
            std::perror("small cache");
            return 3;
        }
    }
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    TerminationSignals::quitApplicationOnSignal();
    const QString modelId = QString::fromLocal8Bit(argv[1]);
    const QString cache = HubClient::defaultCacheFolder();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray commands(buffer, int(n));
        if (commands.contains("fill")) {
            fill(cache);
            say(QStringLiteral("filled"));
        }
        if (commands.contains("quit"))
            QCoreApplication::quit();
    });

    const bool chat = argc >= 4 && qstrcmp(argv[2], "--chat") == 0;
    MLXModelManager &manager = MLXModelManager::shared();
    bool announced = false;
    QObject::connect(&manager, &MLXModelManager::downloadStatesChanged, &app, [&] {
        if (!announced && manager.stateOf(modelId).kind == MLXModelDownloadState::Kind::Downloading &&
            manager.stateOf(modelId).progress > 0) {
            announced = true;
            say(QStringLiteral("downloading"));
        }
    });
    HandBack::whenFinished(&app, manager.downloadModel(modelId), [&](QFuture<void>) {
        say(QStringLiteral("finished ") + stateText(manager.stateOf(modelId)));
        QDirIterator it(cache, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            say(QStringLiteral("file %1 %2").arg(QDir(cache).relativeFilePath(path)).arg(QFileInfo(path).size()));
        }
        if (!chat) {
            QCoreApplication::quit();
            return;
        }
        manager.selectModel(modelId);
        AIAssistantManager &assistant = AIAssistantManager::shared();
        HandBack::whenFinished(&app, assistant.loadModel(ModelProviderKind::MLX), [&, text = QString::fromLocal8Bit(argv[3])](QFuture<void>) {
            assistant.newSession();
            auto first = std::make_shared<bool>(true);
            const QFuture<AIMessage> reply = assistant.sendMessage(text, [first](const QString &) {
                if (std::exchange(*first, false))
                    say(QStringLiteral("replying"));
            });
            HandBack::whenFinished(&app, reply, [](QFuture<AIMessage>) { say(QStringLiteral("replied")); });
        });
    });
    return app.exec();
}
