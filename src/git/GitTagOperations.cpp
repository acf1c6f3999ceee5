/*
 * Runs git's tag and push commands and turns what they print into GitTag values or GitError
 * exceptions. The static functions build the command lines and parse the listing; the member
 * functions run them through the manager in m_frame, which also posts the notifications. Creating
 * a tag validates the name, checks that it is free, runs git and then reads the new tag back from
 * a fresh listing. Both remote operations end in one shared function that judges the result.
 * Nothing is cached between calls, and m_frame is a reference, so the manager must outlive this
 * object.
 */
#include "git/GitTagOperations.h"

#include "git/GitOperationsManager.h"
#include "git/GitRefNameText.h"
#include "git/GitRemoteFailure.h"
#include "git/GitRemoteOperations.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace {

const QString tagWord = QStringLiteral("tag");
// Fields end in NUL and records in a line break: a ref name may hold "|" (and any character but
// a few), a subject anything but a line break. The full ref name: the short one may be ambiguous.
const QString listFormat = QStringLiteral("--format=%(refname)%00%(objecttype)%00%(objectname)%00%(*objectname)%00"
                                          "%(taggername)%00%(taggeremail)%00%(taggerdate:unix)%00%(contents:subject)");
const QString tagsPrefix = QStringLiteral("refs/tags/");

// Works on its own copy and takes off angle brackets of either kind at both ends, so "<x@y>"
// becomes "x@y"; text without them comes back unchanged, and brackets inside stay.
QString stripAngles(QString email)
{
    while (email.startsWith(QLatin1Char('<')) || email.startsWith(QLatin1Char('>')))
        email.remove(0, 1);
    while (email.endsWith(QLatin1Char('<')) || email.endsWith(QLatin1Char('>')))
        email.chop(1);
    return email;
}

} // namespace

void GitTagOperations::validateName(const QString &name)
{
    if (name.isEmpty())
        throw GitError::invalidTagName(name, QStringLiteral("Tag name cannot be empty"));
    // The order decides which reason the user sees: "-a..b" breaks two rules and is reported for
    // its consecutive dots, because that rule stands before the one for a leading "-". The list is
    // static, so the patterns are built on the first call only.
    static const QList<QPair<QRegularExpression, QString>> rules{
        {QRegularExpression(QStringLiteral("^\\.")), QStringLiteral("Cannot start with '.'")},
        {QRegularExpression(QStringLiteral("\\.\\.")), QStringLiteral("Cannot contain consecutive dots '..'")},
        {QRegularExpression(QStringLiteral("^-")), QStringLiteral("Cannot start with '-'")},
        {QRegularExpression(QStringLiteral("/$")), QStringLiteral("Cannot end with '/'")},
        {QRegularExpression(QStringLiteral("\\.lock$")), QStringLiteral("Cannot end with '.lock'")},
        {QRegularExpression(QStringLiteral("@\\{")), QStringLiteral("Cannot contain '@{'")},
        {QRegularExpression(QStringLiteral("\\\\")), QStringLiteral("Cannot contain backslash")},
        {QRegularExpression(QStringLiteral("[ ~^:?*\\[\\]]")),
         QStringLiteral("Cannot contain space, ~, ^, :, ?, *, or brackets")},
        {QRegularExpression(QStringLiteral("//")), QStringLiteral("Cannot contain consecutive slashes '//'")},
    };
    for (const auto &[pattern, reason] : rules)
        if (pattern.isValid() && pattern.match(name).hasMatch())
            throw GitError::invalidTagName(name, reason);
    // Looks at whole code points and refuses 0 to 31 and 127, which covers tab, line break and
    // DEL.
    for (const char32_t c : name.toUcs4())
        if (c < 32 || c == 127)
            throw GitError::invalidTagName(name, QStringLiteral("Cannot contain control characters"));
}

GitCommand GitTagOperations::createCommand(const QString &name, const std::optional<QString> &commit,
                                           const std::optional<QString> &message)
{
    GitCommand command(tagWord);
    // Presence counts, not content: an empty message still makes an annotated tag. Passing "-m"
    // also keeps git from opening an editor and waiting for it.
    if (message)
        command.arg(QStringLiteral("-a")).arg(QStringLiteral("-m")).arg(*message);
    command.revision(name);
    // Without a commit git tags the current HEAD.
    if (commit)
        command.revision(*commit);
    return command;
}

GitCommand GitTagOperations::pushCommand(const QString &remote, bool allTags, const QString &tagName)
{
    GitCommand command(QStringLiteral("push"));
    command.remoteAccess();
    // With `allTags` the tag name is ignored, so callers may pass an empty one.
    if (allTags)
        return command.arg(QStringLiteral("--tags")).revision(remote);
    // The full ref name keeps a branch that shares the tag's name from being pushed instead or
    // making the name ambiguous.
    return command.revisions({remote, QStringLiteral("refs/tags/") + tagName});
}

GitCommand GitTagOperations::deleteOnRemoteCommand(const QString &remote, const QString &tagName)
{
    return GitCommand(QStringLiteral("push"))
        .remoteAccess()
        .arg(QStringLiteral("--delete"))
        .revisions({remote, QStringLiteral("refs/tags/") + tagName});
}

// Expects the output of listFormat: one line per tag, eight fields separated by NUL. Empty output
// gives an empty list.
QList<GitTag> GitTagOperations::parseList(const QByteArray &output)
{
    QList<GitTag> tags;
    for (const QByteArray &line : output.split('\n')) {
        QStringList pieces;
        // Only the first piece, the ref name, is decoded by GitRefNameText, since a ref name need
        // not be UTF-8; `pieces` is empty just while that one is read.
        for (const QByteArray &piece : line.split('\0'))
            pieces.append(pieces.isEmpty() ? GitRefNameText::fromBytes(piece) : QString::fromUtf8(piece));
        // Also drops the empty piece that split leaves after the last line break.
        if (pieces.size() < 4)
            continue;
        // "refs/tags/v1" becomes "v1", the short form that find compares with.
        if (pieces[0].startsWith(tagsPrefix))
            pieces[0].remove(0, tagsPrefix.size());
        GitTag tag;
        tag.name = pieces[0];
        tag.isAnnotated = pieces[1] == QLatin1String("tag");
        // For an annotated tag the third field is the hash of the tag object and the fourth that
        // of the object it points to, which is wanted here. A lightweight tag leaves the fourth
        // empty, and its third is already the target.
        tag.commitHash = pieces[3].isEmpty() ? pieces[2] : pieces[3];
        if (tag.isAnnotated && pieces.size() >= 8) {
            tag.message = pieces[7];
            // A tag object may lack a tagger; the field then stays unset while the message is
            // kept.
            if (!pieces[4].isEmpty()) {
                bool ok = false;
                const double seconds = pieces[6].toDouble(&ok);
                // Seconds become milliseconds: "1700000000" gives 1700000000000. A date that is
                // not a number falls back to the epoch. The unix format carries no offset, so the
                // system's time zone is used rather than the tagger's.
                tag.tagger = GitSignature{pieces[4], stripAngles(pieces[5]),
                                          QDateTime::fromMSecsSinceEpoch(ok ? qint64(seconds * 1000) : 0),
                                          QTimeZone::systemTimeZone()};
            }
        }
        tags.append(tag);
    }
    // QString's operator< compares UTF-16 code units: character codes, capitals first.
    std::stable_sort(tags.begin(), tags.end(), [](const GitTag &a, const GitTag &b) { return a.name < b.name; });
    return tags;
}

QList<GitTag> GitTagOperations::list(const GitRepository &repository) const
{
    return parseList(m_frame.runGit(repository, GitCommand(tagWord).arg(QStringLiteral("-l")).arg(listFormat)).standardOutput);
}

// Judges by whether git printed a name, not by its exit code. An exception from the run counts as
// "no such tag".
bool GitTagOperations::exists(const QString &name, const GitRepository &repository) const
{
    try {
        // The bytes: a name that is not UTF-8 has no text output.
        return !m_frame.runGit(repository, GitCommand(tagWord).arg(QStringLiteral("-l")).revision(name))
                    .standardOutput.trimmed()
                    .isEmpty();
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<GitTag> GitTagOperations::find(const QString &name, const GitRepository &repository) const
{
    for (const GitTag &tag : list(repository))
        if (tag.name == name)
            return tag;
    return std::nullopt;
}

GitTag GitTagOperations::create(const QString &name, const std::optional<QString> &commit,
                                const std::optional<QString> &message, const GitRepositoryPtr &repository) const
{
    // Must come before exists: "git tag -l" reads its argument as a pattern, and a validated name
    // holds no "*", "?" or "[".
    validateName(name);
    if (exists(name, *repository))
        throw GitError::tagAlreadyExists(name);
    GitOperationLog log(QStringLiteral("Create tag"), name);
    const GitCommandResult run = m_frame.runGit(*repository, createCommand(name, commit, message));
    if (!run.succeeded()) {
        const QString errorText = run.errorOutput(QStringLiteral("Unknown error"));
        log.failed(GitError::operationFailed(QStringLiteral("create tag"), errorText));
        // The tag can appear between the check above and this run, or that check may have failed
        // and answered false; either way the caller gets the same error as from the check.
        if (errorText.contains(QLatin1String("already exists")))
            throw GitError::tagAlreadyExists(name);
        throw GitOperationsManager::failure(QStringLiteral("create tag"), errorText);
    }
    log.completed();
    // Read back so that the caller and the notification get the hash and tagger git recorded. If
    // this finds nothing, the tag has been created all the same, but no notification goes out.
    const std::optional<GitTag> tag = find(name, *repository);
    if (!tag)
        throw GitError::operationFailed(QStringLiteral("create tag"), QStringLiteral("Failed to retrieve created tag"));
    m_frame.post(GitOperationsManager::tagCreatedNotification, repository,
                 {{QStringLiteral("tag"), QVariant::fromValue(*tag)}});
    return *tag;
}

void GitTagOperations::remove(const QString &name, const GitRepositoryPtr &repository) const
{
    GitOperationLog log(QStringLiteral("Delete tag"), name);
    // Since exists answers false when its run throws, tagNotFound can also mean that git could not
    // be asked.
    if (!exists(name, *repository))
        throw GitError::tagNotFound(name);
    const GitCommandResult run = m_frame.runGit(*repository, GitCommand(tagWord).arg(QStringLiteral("-d")).revision(name));
    if (!run.succeeded()) {
        const QString errorText = run.errorOutput(QStringLiteral("Unknown error"));
        log.failed(GitError::operationFailed(QStringLiteral("delete tag"), errorText));
        throw GitOperationsManager::failure(QStringLiteral("delete tag"), errorText);
    }
    log.completed();
    m_frame.post(GitOperationsManager::tagDeletedNotification, repository, {{QStringLiteral("tagName"), name}});
}

void GitTagOperations::push(const QString &remote, const GitRepository &repository, bool allTags,
                            const std::optional<QString> &tagName) const
{
    const std::optional<QString> details = allTags ? std::optional<QString>(QStringLiteral("all")) : tagName;
    GitOperationLog log(QStringLiteral("Push tags"), details);
    GitRemoteOperations(m_frame).requireRemote(remote, repository);
    if (!allTags && !tagName)
        throw GitError::operationFailed(QStringLiteral("push tags"), QStringLiteral("No tag specified"));
    // The empty fallback is reached only with `allTags`, where pushCommand does not use it.
    runOnRemote(QStringLiteral("push tags"), remote,
                pushCommand(remote, allTags, tagName.value_or(QString())), repository, log);
}

void GitTagOperations::removeOnRemote(const QString &tagName, const QString &remote,
                                      const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("Delete remote tag"), remote + QLatin1Char('/') + tagName);
    GitRemoteOperations(m_frame).requireRemote(remote, repository);
    runOnRemote(QStringLiteral("delete remote tag"), remote,
                deleteOnRemoteCommand(remote, tagName), repository, log);
}

// `word` names the operation in the logged and the thrown error. The log gets git's own text in
// each failure, even where the caller receives authenticationFailed, which carries just the
// remote's name.
void GitTagOperations::runOnRemote(const QString &word, const QString &remote,
                                   const GitCommand &command, const GitRepository &repository,
                                   const GitOperationLog &log) const
{
    const GitCommandResult run = m_frame.runGitAtRemote(repository, remote, true, command);
    if (run.succeeded()) {
        log.completed();
        return;
    }
    const QString errorText = run.errorOutput(QStringLiteral("Unknown error"));
    log.failed(GitError::operationFailed(word, errorText));
    if (GitRemoteFailure::isAuthentication(errorText))
        throw GitError::authenticationFailed(remote);
    throw GitOperationsManager::failure(word, errorText);
}
