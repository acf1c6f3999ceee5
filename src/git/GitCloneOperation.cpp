#include "git/GitCloneOperation.h"

#include "git/CloneProgressRelay.h"
#include "git/GitAskPass.h"
#include "git/GitOperationsManager.h"
#include "git/GitRemote.h"
#include "git/GitRemoteFailure.h"
#include "git/ProgressState.h"
#include "platform/NotificationHub.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString cloneWord = QStringLiteral("clone");

bool parsesAsURL(const QString &text)
{
    return QUrl(text, QUrl::StrictMode).isValid();
}

} // namespace

GitCommand GitCloneOperation::command(const QString &url, const QString &destination, bool recurseSubmodules)
{
    GitCommand command(cloneWord);
    command.remoteAccess().arg(QStringLiteral("--progress"));
    if (recurseSubmodules)
        command.arg(QStringLiteral("--recurse-submodules"));
    return command.revisions({url, destination});
}

bool GitCloneOperation::isValidRepositoryURL(const QString &url)
{
    const QString text = url.trimmed();
    if (text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://")))
        return parsesAsURL(text);
    if (text.startsWith(QLatin1String("git@")))
        return text.contains(QLatin1Char(':'));
    if (text.startsWith(QLatin1String("git://")) || text.startsWith(QLatin1String("ssh://")))
        return parsesAsURL(text);
    // A repository on this machine: a file URL or an absolute path (a user's own bare repository).
    if (text.startsWith(QLatin1String("file://")))
        return QUrl(text).isLocalFile() && QFileInfo(QUrl(text).toLocalFile()).isDir();
    if (text.startsWith(QLatin1Char('/')))
        return QFileInfo(text).isDir();
    return false;
}

std::optional<int> GitCloneOperation::progressPercentage(const QString &line)
{
    static const QRegularExpression percentage(QStringLiteral("(\\d+)%"));
    const QRegularExpressionMatch match = percentage.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString GitCloneOperation::progressText(const QString &line)
{
    struct Rule {
        const char *contains;
        const char *withPercentage; // nullptr: the same text either way
        const char *without;
    };
    static const Rule rules[] = {
        {"Cloning into", nullptr, "Cloning repository..."},
        {"Enumerating objects", nullptr, "Enumerating objects..."},
        {"Counting objects", "Counting objects: ", "Counting objects..."},
        {"Compressing objects", "Compressing: ", "Compressing objects..."},
        {"Receiving objects", "Receiving: ", "Receiving objects..."},
        {"Resolving deltas", "Resolving: ", "Resolving deltas..."},
        {"Updating files", "Updating files: ", "Updating files..."},
        {"Submodule", nullptr, "Cloning submodules..."},
    };
    for (const Rule &rule : rules) {
        if (!line.contains(QLatin1String(rule.contains)))
            continue;
        const std::optional<int> percent = rule.withPercentage ? progressPercentage(line) : std::nullopt;
        if (percent)
            return QLatin1String(rule.withPercentage) + QString::number(*percent) + QLatin1Char('%');
        return QLatin1String(rule.without);
    }
    return QStringLiteral("Cloning...");
}

void GitCloneOperation::run(const QString &url, const QString &destination, bool recurseSubmodules,
                            const ProgressHandler &progress, const CancelCheck &isCancelled) const
{
    // The address is logged, posted and reported without any user:password it carries.
    const QString shownURL = GitRemote::withoutCredentials(url);
    GitOperationLog log(QStringLiteral("Clone"), shownURL);
    if (!isValidRepositoryURL(url))
        throw GitError::operationFailed(cloneWord, QStringLiteral("Invalid repository URL"));
    const QFileInfo target(destination);
    if (target.exists() || target.isSymLink())
        throw GitError::operationFailed(cloneWord, QStringLiteral("Destination folder already exists"));

    GitCommandRunner::ErrorOutputHandler onErrorOutput;
    if (progress) {
        auto state = std::make_shared<ProgressState>();
        auto relay = std::make_shared<CloneProgressRelay>(progress);
        onErrorOutput = [state, relay](const QByteArray &chunk) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder(chunk);
            if (decoder.hasError() || text.isEmpty())
                return;
            for (const QString &line : state->appendAndTakeLines(text)) {
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    relay->push(progressText(trimmed));
            }
        };
    }
    // A password in the address never reaches git's command line or the new .git/config: git
    // clones the address without it and asks for it through a private askpass program. An
    // address without one gets the password the user kept for it, if any.
    QString address = url.trimmed();
    std::unique_ptr<GitAskPass> askPass;
    if (const std::optional<GitAskPass::Credentials> credentials = GitAskPass::forAddress(address)) {
        askPass = std::make_unique<GitAskPass>(*credentials);
        if (!askPass->isReady())
            throw GitError::operationFailed(cloneWord, QStringLiteral("Could not prepare the password for git"));
        address = credentials->address;
    }
    GitCommand cloneCommand = command(address, destination, recurseSubmodules);
    if (askPass)
        askPass->apply(cloneCommand);
    GitCommandResult run;
    try {
        run = m_frame.runner().run(QString(), cloneCommand, onErrorOutput, isCancelled);
    } catch (const GitError &stalled) {
        // The remote stopped answering and git was ended: what it began is no clone.
        if (QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink())
            QDir(destination).removeRecursively();
        log.failed(stalled);
        throw;
    }
    askPass.reset();

    if (run.cancelled) {
        // Git was ended before it finished: what it began is no clone.
        if (QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink())
            QDir(destination).removeRecursively();
        const GitError cancelled = GitError::operationCancelled(cloneWord);
        log.failed(cancelled);
        throw cancelled;
    }
    const QString errorText = run.errorOutput();
    if (run.succeeded()) {
        log.completed();
        NotificationHub::shared().post(GitOperationsManager::repositoryClonedNotification, &m_frame,
                                       {{QStringLiteral("url"), shownURL}, {QStringLiteral("destination"), destination}});
        return;
    }
    // Git removes what it began when it fails, but not when it is killed. The folder did not exist
    // before this run (checked above) and git announced it as its own, so nothing else is lost.
    if (errorText.contains(QLatin1String("Cloning into")) && QFileInfo(destination).isDir()
        && !QFileInfo(destination).isSymLink())
        QDir(destination).removeRecursively();
    if (run.exitCode == GitCommandResult::crashExitCode) {
        // Its last words are progress, not a reason.
        const GitError ended =
            GitError::operationFailed(cloneWord, QStringLiteral("Git was stopped before the clone finished"));
        log.failed(ended);
        throw ended;
    }
    log.failed(GitError::operationFailed(cloneWord, errorText));
    if (GitRemoteFailure::isAuthentication(errorText))
        throw GitError::authenticationFailed(shownURL);
    if (GitRemoteFailure::isConnection(errorText))
        throw GitError::connectionFailed(shownURL, QStringLiteral("Unable to connect to remote"));
    if (errorText.contains(QLatin1String("Repository not found")) || errorText.contains(QLatin1String("does not exist")))
        throw GitError::operationFailed(cloneWord, QStringLiteral("Repository not found"));
    if (errorText.contains(QLatin1String("Permission denied")))
        throw GitError::operationFailed(cloneWord, QStringLiteral("Permission denied. Check your SSH keys or credentials."));
    throw GitOperationsManager::failure(cloneWord, errorText);
}
