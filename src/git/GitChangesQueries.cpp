/*
 * Answers questions about a branch and its upstream by running short git commands through one
 * runner and parsing their text. Each method stands alone and keeps no result between calls. A
 * thrown exception or a failing exit code becomes an empty list or an empty optional, so callers
 * handle missing data instead of errors. `@{u}` in the arguments is git's name for the upstream of
 * the current branch.
 */
#include "git/GitChangesQueries.h"

#include "git/GitCommand.h"

QList<QByteArray> GitChangesQueries::unpushedFiles(const GitRepository &repository) const
{
    try {
        const GitCommandResult upstream = m_runner.run(
            repository, GitCommand(QStringLiteral("rev-parse"))
                            .args({QStringLiteral("--abbrev-ref"), QStringLiteral("--symbolic-full-name"), QStringLiteral("@{u}")}));
        const QString name = upstream.output().trimmed();
        if (!upstream.succeeded() || name.isEmpty())
            return {};
        // Three dots: what HEAD changed since it left the upstream. Two would also list the files
        // that only the upstream changed once the branch is behind.
        const GitCommandResult diff = m_runner.run(
            repository, GitCommand(QStringLiteral("diff"))
                            .args({QStringLiteral("--name-only"), QStringLiteral("-z")})
                            .revision(name + QStringLiteral("...HEAD")));
        if (!diff.succeeded())
            return {};
        // With `-z` git ends each path with a NUL, the last one too, so `a\0b\0` splits into `a`,
        // `b` and an empty entry. Empty output also yields one empty entry, which the next line
        // removes.
        QList<QByteArray> paths = diff.standardOutput.split('\0');
        paths.removeAll(QByteArray());
        return paths;
    } catch (const std::exception &) {
        return {};
    }
}

std::optional<QString> GitChangesQueries::unbornBranch(const GitRepository &repository) const
{
    try {
        // `symbolic-ref` reads the name without resolving a commit, so it works before the first
        // commit. On a detached HEAD `-q` makes it exit non-zero without a message.
        const GitCommandResult head = m_runner.run(
            repository, GitCommand(QStringLiteral("symbolic-ref")).args({QStringLiteral("--short"), QStringLiteral("-q"), QStringLiteral("HEAD")}));
        const QString name = head.output().trimmed();
        if (head.succeeded() && !name.isEmpty())
            return name;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> GitChangesQueries::aheadBehind(const GitRepository &repository) const
{
    try {
        const GitCommandResult counts = m_runner.run(
            repository, GitCommand(QStringLiteral("rev-list"))
                            .args({QStringLiteral("--left-right"), QStringLiteral("--count"), QStringLiteral("HEAD...@{u}")}));
        // The left count belongs to HEAD and the right one to the upstream: `2\t5` becomes ahead
        // 2, behind 5.
        const QStringList fields = counts.output().trimmed().split(QLatin1Char('\t'));
        bool aheadOk = false, behindOk = false;
        if (!counts.succeeded() || fields.size() != 2)
            return std::nullopt;
        const qint64 ahead = fields.at(0).toLongLong(&aheadOk);
        const qint64 behind = fields.at(1).toLongLong(&behindOk);
        if (!aheadOk || !behindOk)
            return std::nullopt;
        return std::pair{ahead, behind};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<bool> GitChangesQueries::hasPendingPush(const GitRepository &repository) const
{
    try {
        // Two dots count only commits missing from the upstream: 3 gives true, 0 gives false, even
        // when the branch is behind.
        const GitCommandResult count = m_runner.run(
            repository, GitCommand(QStringLiteral("rev-list")).args({QStringLiteral("--count"), QStringLiteral("@{u}..HEAD")}));
        if (!count.succeeded())
            return std::nullopt;
        bool ok = false;
        const qint64 commits = count.output(QStringLiteral("0")).trimmed().toLongLong(&ok);
        return ok && commits > 0;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QStringList> GitChangesQueries::recentSubjects(const GitRepository &repository, int count,
                                                             bool *launchFailed) const
{
    GitCommandResult log;
    try {
        log = m_runner.run(repository, GitCommand(QStringLiteral("log"))
                                           .args({QStringLiteral("--format=%s"), QStringLiteral("-n"), QString::number(count)}));
    } catch (const std::exception &) {
        // The flag is only ever set to true, so the caller must initialise it to false. A git that
        // ran but failed leaves it untouched.
        if (launchFailed)
            *launchFailed = true;
        return std::nullopt;
    }
    if (!log.succeeded())
        return std::nullopt;
    QStringList subjects;
    for (const QString &line : log.output().split(QLatin1Char('\n'))) {
        // Skips the empty piece after the final newline. Commits with an empty subject vanish too,
        // so the list can be shorter than `count`.
        if (!line.isEmpty())
            subjects << line;
    }
    return subjects;
}
