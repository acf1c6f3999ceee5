#pragma once

#include "git/GitCommandRunner.h"
#include "git/GitCommit.h"
#include "git/GitReflogEntry.h"
#include "git/GitRepository.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <array>
#include <memory>
#include <optional>

#include <sys/types.h>

// History read by running the git program: pages of the log, one file's history, one commit's
// details and message, and line-by-line blame. Stateless; each call blocks its thread for one
// git run (never call it on the GUI thread). Writes no log entries and posts nothing.
class GitHistoryManager
{
public:
    struct BlameLine {
        qint64 lineNumber = 0;          // in the blamed file, from 1
        QString commitHash;             // 40 hexadecimal characters
        QString author;
        QString authorEmail;            // without the angle brackets
        QDateTime timestamp;            // author time
        QString content;                // the line without its tab and line end
        qint64 originalLineNumber = 0;  // in that commit's version of the file
        std::optional<QString> originalFilename;

        friend bool operator==(const BlameLine &, const BlameLine &) = default;
    };

    // Names and e-mail addresses as they repeat through a history: each text is decoded once and
    // then shared by the commits that carry it, which saves most of a long history's reading time
    // and memory. A small table of recent texts; one thread at a time.
    class NameCache
    {
    public:
        QString text(QByteArrayView bytes);

    private:
        struct Entry {
            QByteArray bytes;
            QString text;
        };
        std::array<Entry, 256> m_entries;
    };

    // A whole history read as git writes it, a batch at a time (in GitHistoryManagerStream.cpp).
    // One git run serves every batch, so the thousandth page costs what the first did instead of
    // walking past everything before it again. While nobody reads, git waits on the full pipe.
    // Blocking; one thread at a time, not necessarily the same one. Destroying it ends git.
    class LogStream
    {
    public:
        ~LogStream();
        LogStream(const LogStream &) = delete;
        LogStream &operator=(const LogStream &) = delete;

        // The next `count` commits, newest first; fewer only at the end of the history.
        QList<GitCommit> read(qsizetype count);
        // Reads past the next `count` commits; false when the history ended first.
        bool skip(qsizetype count);
        // Reads past at most `most` records without looking into them; how many there were (0 at
        // the end). For streams of one commit id a line (streamCommitIds).
        qsizetype countRecords(qsizetype most);
        bool atEnd() const { return m_atEnd && m_start >= m_pending.size(); }

    private:
        friend class GitHistoryManager;
        LogStream(pid_t process, UniqueFd output, UniqueFd errors);
        // One more record from git, or none at the end; valid until the next call.
        std::optional<QByteArrayView> nextRecord();
        void finish();
        // Keeps what git has written to its error output so far (without waiting).
        void drainErrors();
        // Reads git's output, taking in its error output meanwhile; read()'s answer.
        ssize_t readOutput(char *buffer, size_t size);
        // At the end: a damaged repository fails the read instead of ending the history early.
        void throwIfDamaged() const;

        pid_t m_process = -1;
        UniqueFd m_output;
        UniqueFd m_errors;
        QByteArray m_errorText;
        QString m_damage; // "repository damaged: …" when git failed on a damaged repository
        QTimeZone m_zone;
        NameCache m_names;
        QByteArray m_pending;    // read from git; records before m_start are handed out
        qsizetype m_start = 0;
        qsizetype m_scanned = 0; // m_pending up to here holds no record end after m_start
        bool m_atEnd = false;
    };

    explicit GitHistoryManager(GitCommandRunner runner = GitCommandRunner());

    // The history that commitHistory pages through, from its start, as one stream, in
    // topological order (children before parents, lines of history kept together) for the
    // commit graph. Throws
    // GitLaunchError when git cannot be started; a revision that names nothing streams nothing;
    // reading a damaged repository's stream throws operationFailed("log", "repository damaged: …").
    std::unique_ptr<LogStream> streamHistory(const GitRepository &repository,
                                             const std::optional<QString> &revision = std::nullopt) const;
    // The commit ids of the history of streamHistory, one a line, in the order git finds them
    // (by date, not topological: the first come at once). Counting them says how far a walk has
    // got while the topological one has nothing to show yet.
    std::unique_ptr<LogStream> streamCommitIds(const GitRepository &repository,
                                               const std::optional<QString> &revision = std::nullopt) const;
    // The history of fileHistory as one stream.
    std::unique_ptr<LogStream> streamFileHistory(const QByteArray &path, const GitRepository &repository,
                                                 bool follow = true) const;

    // Newest first from `revision` (a branch, a commit or "a..b"; HEAD when absent), leaving out
    // the first `skip` commits and returning at most `limit`. A revision that names nothing, or
    // a repository without commits, gives an empty list; a damaged repository throws
    // operationFailed("log", "repository damaged: …").
    QList<GitCommit> commitHistory(const GitRepository &repository, const std::optional<QString> &revision = std::nullopt,
                                   int limit = 50, int skip = 0) const;
    // The commits that changed `path` (relative to the working folder, the file system's bytes),
    // before renames too when `follow`.
    QList<GitCommit> fileHistory(const QByteArray &path, const GitRepository &repository, int limit = 50,
                                 bool follow = true) const;
    // The commit (its message is the subject line); commitNotFound when `hash` names none,
    // operationFailed("log") when a short hash is ambiguous.
    GitCommit commitDetails(const QString &hash, const GitRepository &repository) const;
    // The whole message without its trailing line break.
    QString fullCommitMessage(const QString &hash, const GitRepository &repository) const;

    // Blame of the working file (its path relative to the working folder, the file system's
    // bytes); the range is used only when both bounds are given.
    QList<BlameLine> blameRange(const QByteArray &path, const GitRepository &repository,
                                std::optional<int> startLine = std::nullopt, std::optional<int> endLine = std::nullopt) const;
    // Blame of the file as it was at `revision`.
    QList<BlameLine> blameFile(const QByteArray &path, const QString &revision, const GitRepository &repository) const;
    // git's porcelain blame of the working file, or of the file at `revision`, as bytes for
    // GitBlameReader; the errors of blameRange and blameFile. `isCancelled` ends git early
    // (the result is then empty).
    QByteArray blamePorcelain(const QByteArray &path, const std::optional<QString> &revision, const GitRepository &repository,
                              const GitCommandRunner::CancelCheck &isCancelled = {}) const;
    // The same output handed to `onOutput` as git writes it (see GitCommandRunner::runStreaming),
    // with the same errors; false when `isCancelled` ended git.
    bool blamePorcelain(const QByteArray &path, const std::optional<QString> &revision, const GitRepository &repository,
                        const GitCommandRunner::OutputHandler &onOutput,
                        const GitCommandRunner::CancelCheck &isCancelled = {}) const;

    // What a commit changed against its first parent (a root commit against nothing): files,
    // added and removed lines (a binary file counts as a file without lines). Counted by git
    // (`--numstat`), no diff kept. None when `isCancelled` ended git; throws GitError
    // operationFailed("commit statistics", git's message). In GitHistoryManagerStatistics.cpp.
    struct CommitStatistics {
        int files = 0;
        qint64 additions = 0;
        qint64 deletions = 0;
        friend bool operator==(const CommitStatistics &, const CommitStatistics &) = default;
    };
    std::optional<CommitStatistics> commitStatistics(const QString &hash, const GitRepository &repository,
                                                     const GitCommandRunner::CancelCheck &isCancelled = {}) const;
    static GitCommand commitStatisticsCommand(const QString &hash);
    static CommitStatistics parseNumstat(const QByteArray &output);

    // HEAD's reflog, newest first, at most `limit` entries (in GitHistoryManagerReflog.cpp).
    using ReflogEntry = GitReflogEntry;
    using ReflogActionType = GitReflogEntry::ActionType;
    QList<ReflogEntry> loadReflog(const GitRepository &repository, int limit = 200) const;
    // Lines of the reflog format "%H %h %gd %gs %ci %s", each field but the last ended by NUL.
    static QList<ReflogEntry> parseReflogOutput(const QString &output);
    static GitCommand reflogCommand(int limit);

    // One record of the log format: nine fields separated by the unit separator (U+001F).
    static std::optional<GitCommit> parseLogLine(const QString &line);
    // The same record as git wrote it, with the time zone the signatures get; `names`, when
    // given, shares the names and addresses that repeat.
    static std::optional<GitCommit> parseLogRecord(QByteArrayView record, const QTimeZone &zone,
                                                   NameCache *names = nullptr);
    // git's porcelain blame output (read as bytes: each line's text is decoded on its own, so
    // a file in another encoding still blames, with replacement characters).
    static QList<BlameLine> parseBlamePorcelain(const QByteArray &output);

    // The log format: %H %P %an %ae %at %cn %ce %ct %s, each but the last ended by NUL; one line
    // per commit.
    static const QString logFormat;

private:
    static GitCommand historyCommand(const std::optional<QString> &revision);
    static GitCommand fileHistoryCommand(const QByteArray &path, bool follow);
    std::unique_ptr<LogStream> stream(const GitRepository &repository, const GitCommand &command) const;
    QList<GitCommit> readLog(const GitRepository &repository, const GitCommand &command, std::optional<int> limit) const;
    QByteArray blame(const GitRepository &repository, const GitCommand &command, const QByteArray &path,
                     const std::optional<QString> &revision, const GitCommandRunner::CancelCheck &isCancelled = {}) const;
    static GitCommand porcelainBlameCommand(const QByteArray &path, const std::optional<QString> &revision);
    // Throws the error of a failed blame from its result.
    [[noreturn]] static void throwBlameFailure(const GitRepository &repository, const GitCommandResult &result,
                                               const QByteArray &path, const std::optional<QString> &revision);
    // git's output for "log -1 <format> <hash>"; throws for a hash that names no commit.
    QString singleCommit(const GitRepository &repository, const QString &hash, const QString &format) const;

    GitCommandRunner m_runner;
};
