// velmora-bench list DIR | search DIR TEXT | size DIR | sort DIR [GROUP] | copy SRC DST | move SRC DST
//               | move-within SRC | highlight FILE [LANGUAGE] | hostile DIR [KB] | markdown FILE
//               | preview-stall FILE [source]
//               | sftp-get HOST PORT USER REMOTE LOCAL | sftp-put HOST PORT USER LOCAL REMOTE
//               | sftp-list HOST PORT USER REMOTE_DIR
//               | folder-memory DIR [EMPTY_DIR] | navigate-window REPO [COUNT] | git-status REPO [RUNS] | git-stage-all REPO [RUNS] | git-history REPO | tokenize TOKENIZER [TEXT]
//               | make-model FAMILY DIR SIZE | generate MODEL_DIR [PROMPT_TOKENS] [NEW_TOKENS]
//               | chat-stream CHARS [PIECES_PER_SECOND]
//               | blame-window REPO FILE | diff-window REPO FILE [anyway] | commit-diff-window REPO COMMIT
//               | branches-window REPO | history-details REPO
// Prints the result on stdout and the elapsed time on stderr.
#include "ChatStreamBench.h"
#include "CopyBench.h"
#include "FolderMemoryBench.h"
#include "GitBench.h"
#include "GitStageBench.h"
#include "GitHistoryBench.h"
#include "GitViewsBench.h"
#include "HighlightBench.h"
#include "LanguageModelBench.h"
#include "NavigationBench.h"
#include "PreviewStallBench.h"
#include "SftpBench.h"
#include "SortBench.h"
#include "TokenizerBench.h"
#include "filesystem/FileSystemModel.h"
#include "filesystem/IconCacheManager.h"
#include "git/LibGit2Library.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: velmora-bench list DIR | search DIR TEXT | size DIR | sort DIR [GROUP] | copy SRC DST | move SRC DST | move-within SRC | highlight FILE [LANGUAGE] | hostile DIR [KB] | markdown FILE | preview-stall FILE [source] | sftp-get HOST PORT USER REMOTE LOCAL | sftp-put HOST PORT USER LOCAL REMOTE | sftp-list HOST PORT USER REMOTE_DIR | folder-memory DIR [EMPTY_DIR] | navigate-window REPO [COUNT] | git-status REPO [RUNS] | git-stage-all REPO [RUNS] | git-history REPO | tokenize TOKENIZER [TEXT] | make-model FAMILY DIR SIZE | generate MODEL_DIR [PROMPT_TOKENS] [NEW_TOKENS] | blame-window REPO FILE | diff-window REPO FILE [anyway] | git-diff REPO COMMIT | commit-diff-window REPO COMMIT | branches-window REPO | history-details REPO | chat-stream CHARS [PIECES_PER_SECOND]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the Git views benches open windows
    const LibGit2Library libgit2;  // as the program keeps it
    if (argc < 3)
        return usage();

    const QString command = QString::fromLocal8Bit(argv[1]);
    QStringList rest;
    for (int i = 2; i < argc; ++i)
        rest.append(QString::fromLocal8Bit(argv[i]));
    if (command == QLatin1String("chat-stream"))
        return runChatStreamBench(rest);
    if (command == QLatin1String("sort"))
        return runSortBench(rest);
    if (command == QLatin1String("copy"))
        return runCopyBench(rest);
    if (command == QLatin1String("move"))
        return runMoveBench(rest);
    if (command == QLatin1String("move-within"))
        return runMoveWithinBench(rest);
    if (command == QLatin1String("highlight"))
        return runHighlightBench(rest);
    if (command == QLatin1String("markdown"))
        return runMarkdownBench(rest);
    if (command == QLatin1String("preview-stall"))
        return runPreviewStallBench(rest);
    if (command == QLatin1String("hostile"))
        return runHostileHighlightBench(rest);
    if (command == QLatin1String("sftp-get"))
        return runSftpGetBench(rest);
    if (command == QLatin1String("sftp-put"))
        return runSftpPutBench(rest);
    if (command == QLatin1String("sftp-list"))
        return runSftpListBench(rest);
    if (command == QLatin1String("navigate-window"))
        return runNavigateWindowBench(rest);
    if (command == QLatin1String("folder-memory"))
        return runFolderMemoryBench(rest);
    if (command == QLatin1String("git-status"))
        return runGitStatusBench(rest);
    if (command == QLatin1String("make-model"))
        return runMakeModelBench(rest);
    if (command == QLatin1String("generate"))
        return runGenerateBench(rest);
    if (command == QLatin1String("tokenize"))
        return runTokenizerBench(rest);
    if (command == QLatin1String("git-diff"))
        return runGitDiffBench(rest);
    if (command == QLatin1String("git-stage-all"))
        return runGitStageAllBench(rest);
    if (command == QLatin1String("git-history"))
        return runGitHistoryBench(rest);
    if (command == QLatin1String("blame-window"))
        return runBlameWindowBench(rest);
    if (command == QLatin1String("diff-window"))
        return runDiffWindowBench(rest);
    if (command == QLatin1String("commit-diff-window"))
        return runCommitDiffWindowBench(rest);
    if (command == QLatin1String("branches-window"))
        return runBranchesWindowBench(rest);
    if (command == QLatin1String("history-details"))
        return runHistoryDetailsBench(rest);
    const QUrl folder = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    // The shared icon cache is made at program start, not per listing.
    IconCacheManager::shared();

    QElapsedTimer timer;
    timer.start();
    if (command == QLatin1String("list")) {
        FileSystemModel model;
        const DirectoryListingResult result = model.loadDirectory(folder);
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error().errorMessage()));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(result.items().size()));
    } else if (command == QLatin1String("search") && argc >= 4) {
        const QList<FileItem> hits = FileSystemModel::searchItems(QString::fromLocal8Bit(argv[3]), folder);
        std::printf("%lld\n", static_cast<long long>(hits.size()));
    } else if (command == QLatin1String("size")) {
        std::printf("%lld\n", static_cast<long long>(FileSystemModel::folderSize(folder)));
    } else {
        return usage();
    }
    std::fprintf(stderr, "elapsed: %.3f ms\n", timer.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    return 0;
}
