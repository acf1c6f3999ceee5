/*
 * Carries out the Git commands of one pane: staging, discarding, ignoring and initialising, while
 * diffs, history, commits and clones are only requested through the pane's signals. Commands
 * arrive through the pane's command table, through perform() for menu entries, or from the
 * action-bar methods at the end. A typical command copies the repository and selection, does its
 * work in the background and reports the outcome in a message. Failures travel from the work as
 * exceptions and reach the message as text, where an empty text means success. Commands that
 * rewrite files themselves also drop the cached status and refresh the pane.
 */
#include "panes/PaneGitCommands.h"

#include "filesystem/FileSystemModel.h"
#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitError.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"
#include "panes/PaneCommandTable.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace {

// Tells whether a status counts for the menu's change flags: everything but Unmodified and Ignored
// does. An ignored file therefore never makes completeMenuState() report a change.
bool isChange(const GitFileStatus &status)
{
    return status.kind() != GitFileStatus::Kind::Unmodified && status.kind() != GitFileStatus::Kind::Ignored;
}

// A failure of our own with the text the user is shown.
class PaneGitFailure : public std::runtime_error
{
public:
    // toStdString() encodes as UTF-8, so the typographic quotes and names in these messages
    // survive the way through what().
    explicit PaneGitFailure(const QString &description) : std::runtime_error(description.toStdString()) {}
};

// The item's path relative to the working tree as the file system's bytes. A path outside the
// working tree stays whole; git then refuses it with its own words.
// An item's name as a message shows it: bytes that are not UTF-8 as visible escapes, so that
// look-alike names can be told apart.
QString visibleNameOf(const FileItem &item)
{
    const QByteArray path = NativePath::fromUrl(item.url());
    return NativePath::visibleName(NativePath::fileName(path));
}

// Both sides are compared as native bytes, hence encodeName() for the working directory. The
// fallback suits the hunk commands, where git can answer for the path; handleGitAddToIgnore()
// calls relativeNativePath() itself because it has to refuse an outside path before anything is
// written.
QByteArray relativeNativePathOf(const QString &workingDirectory, const FileItem &item)
{
    const QByteArray path = NativePath::fromUrl(item.url());
    return GitStatusManager::relativeNativePath(QFile::encodeName(workingDirectory), path).value_or(path);
}

} // namespace

// The pane is both parent and target, so its command table and file commands must exist before
// this object is made. Menu choices come in through gitActionRequested, and the menu's Git flags
// go out through completeGitState.
PaneGitCommands::PaneGitCommands(PaneViewController &pane) : QObject(&pane), m_pane(pane)
{
    pane.commands().add(commandTable());
    PaneFileCommands &menus = pane.fileCommands();
    connect(&menus, &PaneFileCommands::gitActionRequested, this, &PaneGitCommands::perform);
    // The function is stored in another object, which may still hold it when this one is gone; the
    // guarded pointer turns a late call into nothing.
    QPointer<PaneGitCommands> self(this);
    menus.completeGitState = [self](PaneContextMenu::State &state) {
        if (self)
            self->completeMenuState(state);
    };
}

PaneGitCommands::~PaneGitCommands() = default;

QList<PaneCommand> PaneGitCommands::commandTable()
{
    // The reasons are worked out when they are asked for, not when the table is built, so they
    // follow the pane from folder to folder. An empty string means that the command can run.
    const auto needsRepository = [this] {
        return repository() ? QString() : QStringLiteral("The folder is not in a Git repository.");
    };
    // The missing repository is named before the missing selection: outside a repository,
    // selecting something would not help. needsRepository is captured by copy since these
    // functions outlive this method.
    const auto needsSelection = [this, needsRepository] {
        const QString reason = needsRepository();
        if (!reason.isEmpty())
            return reason;
        return m_pane.selectionManager().selectedCount() == 0 ? PaneCommandTable::noSelectionReason : QString();
    };
    // The clone and init rows dereference currentDirectory() without a test of their own, so they
    // may run only while this reason is empty.
    const auto needsFolderOutside = [this] {
        if (!m_pane.currentDirectory())
            return PaneCommandTable::noFolderReason;
        return repository() ? QStringLiteral("The folder is in a Git repository already.") : QString();
    };
    const auto row = [](const char *action, std::function<void()> run, std::function<QString()> reason) {
        return PaneCommand{QByteArray(action), {}, std::move(run), std::move(reason)};
    };
    // Each name is the key under which perform() looks a command up, so a renamed row must be
    // renamed wherever its action is sent. handleGitCommitMenu and handleGitViewChanges lead to
    // the same request.
    return {
        row("handleGitStage", [this] { handleGitStage(); }, needsSelection),
        row("handleGitUnstage", [this] { handleGitUnstage(); }, needsSelection),
        row("handleGitStageAllHunks", [this] { handleGitStageAllHunks(); }, needsSelection),
        row("handleGitUnstageAllHunks", [this] { handleGitUnstageAllHunks(); }, needsSelection),
        row("handleGitDiscardChanges", [this] { handleGitDiscardChanges(); }, needsSelection),
        row("handleGitAddToIgnore", [this] { handleGitAddToIgnore(); }, needsSelection),
        row("handleGitViewDiff", [this] { handleGitViewDiff(); }, needsSelection),
        row("handleGitViewHistory", [this] { handleGitViewHistory(); }, needsSelection),
        row("handleGitViewAndStageHunks", [this] { handleGitViewAndStageHunks(); }, needsSelection),
        row("handleGitViewAndUnstageHunks", [this] { handleGitViewAndUnstageHunks(); }, needsSelection),
        row("handleGitStageAll", [this] { handleGitStageAll(); }, needsRepository),
        row("handleGitUnstageAll", [this] { handleGitUnstageAll(); }, needsRepository),
        row("handleGitCommitMenu", [this] { handleGitCommitMenu(); }, needsRepository),
        row("handleGitViewChanges", [this] { handleGitCommitMenu(); }, needsRepository),
        row("handleGitViewHistoryForRepo", [this] { handleGitViewHistoryForRepo(); }, needsRepository),
        row("handleCloneRepositoryInCurrentDir", [this] { presentCloneDialog(*m_pane.currentDirectory()); },
            needsFolderOutside),
        row("handleInitRepositoryInCurrentDir", [this] { initRepository(*m_pane.currentDirectory()); },
            needsFolderOutside),
    };
}

void PaneGitCommands::perform(const QString &action, const QVariant &folder)
{
    // The entries for one selected folder carry it; the others act on the selection or the pane.
    if (action == QLatin1String("handleCloneRepositoryHere:") || action == QLatin1String("handleInitRepositoryHere:")) {
        // A missing or unsuitable variant converts to an empty URL, which is not a local file, so
        // such a call ends here without a message.
        const QUrl url = folder.toUrl();
        if (!url.isLocalFile())
            return;
        if (action == QLatin1String("handleCloneRepositoryHere:"))
            presentCloneDialog(url);
        else
            initRepository(url);
        return;
    }
    // Every other action is looked up by its exact name in the pane's command table, and the
    // folder argument is not used.
    m_pane.commands().perform(action.toUtf8());
}

GitRepositoryPtr PaneGitCommands::repository() const
{
    return m_pane.fileSystemModel().gitRepository();
}

QList<FileItem> PaneGitCommands::selection() const
{
    return m_pane.selectionManager().selectedItems();
}

// Null until the pane's view is loaded. showMessage() then presents without a parent window, while
// handleGitDiscardChanges() does not go ahead at all.
QWidget *PaneGitCommands::paneWindow() const
{
    return m_pane.isViewLoaded() ? m_pane.view()->window() : nullptr;
}

void PaneGitCommands::completeMenuState(PaneContextMenu::State &state) const
{
    const GitRepositoryPtr repo = repository();
    // All three flags are written before the early return, so whatever the caller's state held
    // before cannot leak into the menu.
    state.inRepository = repo != nullptr;
    state.workingChanges = false;
    state.stagedChanges = false;
    if (!repo || state.selection.isEmpty())
        return;
    // The folder's last status read answers every selected item, as its badges show it: a menu
    // never waits for git. Items the read did not list have no change.
    const QHash<QUrl, GitFileStatusEntry> entries = m_pane.fileSystemModel().gitStatusEntries(state.selection);
    // The flags are gathered over the whole selection, and one changed item is enough. With one
    // file changed only in the index and another only in the working tree, both flags end up true.
    for (const GitFileStatusEntry &entry : entries) {
        state.workingChanges = state.workingChanges || isChange(entry.workingStatus);
        state.stagedChanges = state.stagedChanges || isChange(entry.indexStatus);
    }
}

// Runs `work` away from the caller and then hands `done` the failure text, empty for success.
// `work` should hold copies of what it needs rather than read the pane, whose folder and selection
// may change meanwhile. Only exceptions derived from std::exception are turned into text.
void PaneGitCommands::runInBackground(std::function<void()> work, std::function<void(const QString &)> done)
{
    HandBack::run<QString>(this, [work = std::move(work)] {
        QString failure;
        try {
            work();
        } catch (const std::exception &error) {
            // An exception without a description must not pass for success, which is what an empty
            // text means to `done`; hence the substitute.
            failure = describeError(error);
            if (failure.isEmpty())
                failure = QStringLiteral("Unknown error");
        }
        return failure;
    }, [done = std::move(done)](QFuture<QString> finished) { done(finished.result()); });
}

void PaneGitCommands::showMessage(const QString &title, const QString &message, bool onWindow, bool warning)
{
    // Every message passes through explainedFailure(), successes included. The style depends on
    // `warning` alone, so a failure shown without it appears as informational.
    AlertPresenter::shared().presentMessage(warning ? AlertPresenter::Style::Warning
                                                    : AlertPresenter::Style::Informational,
                                            title, GitRepository::explainedFailure(message), onWindow ? paneWindow() : nullptr);
}

void PaneGitCommands::statusChanged(const GitRepositoryPtr &repository)
{
    // The cache is dropped before the refresh, so that the new listing does not take up the status
    // from before the change. Without a repository only the refresh remains.
    if (repository)
        GitStatusManager::shared().invalidateCache(*repository);
    m_pane.refresh();
}

// Staging

void PaneGitCommands::handleGitStage()
{
    changeStagingOfSelection(true);
}

void PaneGitCommands::handleGitUnstage()
{
    changeStagingOfSelection(false);
}

void PaneGitCommands::changeStagingOfSelection(bool stage)
{
    // Repository and paths are taken now and captured by value: the work still concerns what was
    // selected here, even if the pane has moved to another folder by the time it runs.
    const GitRepositoryPtr repo = repository();
    const QList<FileItem> items = selection();
    if (!repo || items.isEmpty())
        return;
    QList<QByteArray> paths;
    for (const FileItem &item : items)
        paths.append(NativePath::fromUrl(item.url()));
    // The status manager drops its cache and announces the change; the pane's listing follows it.
    if (stage) {
        runStaging(repo, [repo, paths] { GitStatusManager::shared().stagePaths(paths, repo); },
                   QStringLiteral("Stage Failed"));
        return;
    }
    // Unstaging goes through the plain background path, since only staging has the question about
    // nested repositories that runStaging() handles.
    runInBackground([repo, paths] { GitStatusManager::shared().unstagePaths(paths, repo); },
                    [this](const QString &failure) {
                        if (!failure.isEmpty())
                            showMessage(QStringLiteral("Unstage Failed"), failure);
                    });
}

// Runs a staging in the background like runInBackground(), but keeps one failure apart: a nested
// repository met on the way. That one is offered to whoever answers the pane's signal, together
// with a function that starts the same staging again. `staging` is therefore copied, not moved,
// into both steps and must bear being run more than once.
void PaneGitCommands::runStaging(const GitRepositoryPtr &repository, std::function<void()> staging,
                                 const QString &failureTitle)
{
    struct Outcome {
        QString failure;
        std::optional<QByteArray> nested;
    };
    HandBack::run<Outcome>(
        this,
        [staging] {
            Outcome outcome;
            try {
                staging();
            } catch (const GitError &error) {
                // Only the first path is kept, so nested repositories are settled one at a time.
                // The failure text is filled in as well, for the case that nobody answers and an
                // ordinary message has to do.
                if (error.kind() == GitError::Case::nestedRepository && !error.nativePaths().isEmpty())
                    outcome.nested = error.nativePaths().first();
                outcome.failure = describeError(error);
            } catch (const std::exception &error) {
                outcome.failure = describeError(error);
                if (outcome.failure.isEmpty())
                    outcome.failure = QStringLiteral("Unknown error");
            }
            return outcome;
        },
        [this, repository, staging, failureTitle](QFuture<Outcome> finished) {
            const Outcome outcome = finished.result();
            // With someone to answer, no message is shown here and the staging stays undone until
            // the passed function is called. That call begins again from the start, so a second
            // nested repository raises the question anew.
            if (outcome.nested && m_pane.answersNestedRepositories()) {
                // The answer may come long after this method has returned, when the pane may be
                // closed.
                QPointer<PaneGitCommands> self(this);
                emit m_pane.gitNestedRepositoryMet(repository, *outcome.nested, [self, repository, staging, failureTitle] {
                    if (self)
                        self->runStaging(repository, staging, failureTitle);
                });
            } else if (!outcome.failure.isEmpty()) {
                showMessage(failureTitle, outcome.failure);
            }
        });
}

void PaneGitCommands::handleGitStageAll()
{
    changeStagingOfEverything(true);
}

void PaneGitCommands::handleGitUnstageAll()
{
    changeStagingOfEverything(false);
}

void PaneGitCommands::changeStagingOfEverything(bool stage)
{
    const GitRepositoryPtr repo = repository();
    if (!repo)
        return;
    // No paths are passed here: the selection plays no part, and the whole repository is staged or
    // unstaged.
    if (stage) {
        runStaging(repo, [repo] { GitStatusManager::shared().stageAll(repo); }, QStringLiteral("Stage All Failed"));
        return;
    }
    runInBackground([repo] { GitStatusManager::shared().unstageAll(repo); },
                    [this](const QString &failure) {
                        if (!failure.isEmpty())
                            showMessage(QStringLiteral("Unstage All Failed"), failure);
                    });
}

void PaneGitCommands::handleGitStageAllHunks()
{
    changeAllHunksOfSelection(true);
}

void PaneGitCommands::handleGitUnstageAllHunks()
{
    changeAllHunksOfSelection(false);
}

void PaneGitCommands::changeAllHunksOfSelection(bool stage)
{
    const GitRepositoryPtr repo = repository();
    const QList<FileItem> items = selection();
    if (!repo || items.isEmpty())
        return;
    // Only the first selected item is treated, however many are selected.
    const FileItem item = items.first();
    // What the work found, for the message afterwards.
    struct Outcome {
        QString noChanges;
        qsizetype hunks = 0;
    };
    // Shared by both functions: the work fills it, and the report reads it once the work is over,
    // so no lock is needed. Finding nothing to do is kept here rather than thrown, because it is
    // shown as "No Changes" and not as a failure.
    auto outcome = std::make_shared<Outcome>();
    runInBackground(
        [repo, item, stage, outcome] {
            const QByteArray relative = relativeNativePathOf(repo->workingDirectory(), item);
            const GitDiffManager diffs;
            // Staging takes its hunks from the difference between working tree and index,
            // unstaging from what is staged already.
            const std::optional<GitFileDiff> file = stage ? diffs.workingDirectoryFileDiff(relative, *repo)
                                                          : diffs.stagedFileDiff(relative, *repo);
            if (!file) {
                outcome->noChanges = stage ? QStringLiteral("No unstaged changes found for this file.")
                                           : QStringLiteral("No staged changes found for this file.");
                return;
            }
            // A file can differ without having hunks, as when only its mode has changed, so this
            // case gets its own text.
            if (file->hunks.isEmpty()) {
                outcome->noChanges = stage ? QStringLiteral("No hunks to stage for this file.")
                                           : QStringLiteral("No hunks to unstage for this file.");
                return;
            }
            if (stage)
                GitStatusManager::shared().stageHunks(file->hunks, *file, repo);
            else
                GitStatusManager::shared().unstageHunks(file->hunks, *file, repo);
            // Counted only after the staging has returned. If that throws, the count stays 0 and
            // the failure is reported instead.
            outcome->hunks = file->hunks.size();
        },
        [this, stage, outcome, name = visibleNameOf(item)](const QString &failure) {
            if (!failure.isEmpty()) {
                showMessage(stage ? QStringLiteral("Stage Failed") : QStringLiteral("Unstage Failed"), failure);
            } else if (!outcome->noChanges.isEmpty()) {
                showMessage(QStringLiteral("No Changes"), outcome->noChanges);
            } else {
                // The name is filled in last because each arg() call searches the text anew: a
                // file called "%3.txt" put in earlier would have its own characters replaced.
                // Three staged hunks of a.txt read "Staged 3 hunk(s) for a.txt".
                showMessage(stage ? QStringLiteral("Staged") : QStringLiteral("Unstaged"),
                            QStringLiteral("%1 %2 hunk(s) for %3")
                                .arg(stage ? QStringLiteral("Staged") : QStringLiteral("Unstaged"))
                                .arg(outcome->hunks)
                                .arg(name));
            }
        });
}

// Discarding

void PaneGitCommands::handleGitDiscardChanges()
{
    // A window is required as well, because nothing is discarded without the question that is
    // shown on it.
    const GitRepositoryPtr repo = repository();
    const QList<FileItem> items = selection();
    QWidget *window = paneWindow();
    if (!repo || items.isEmpty() || !window)
        return;
    QStringList names;
    for (const FileItem &item : items)
        names.append(visibleNameOf(item));
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Discard Changes?");
    // The names go in after the count, so that a percent sign followed by a digit in a file name
    // is not taken for a placeholder.
    alert.message = QStringLiteral("This will permanently discard all unstaged changes in %1 file(s):\n\n%2\n\n"
                                   "This cannot be undone.")
                        .arg(items.size())
                        .arg(names.join(QStringLiteral(", ")));
    // The order matters twice: index 0 is what the answer below takes as consent, and index 1 is
    // the default button.
    alert.buttons = {QStringLiteral("Discard"), QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    alert.parentWindow = window;
    QPointer<PaneGitCommands> self(this);
    // Items and repository are captured by value, so consent covers exactly the files the question
    // listed, whatever is selected by the time it is answered.
    AlertPresenter::shared().present(alert, [self, items, repo](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->discardChanges(items, repo);
    });
}

void PaneGitCommands::discardChanges(const QList<FileItem> &items, const GitRepositoryPtr &repo)
{
    // Expects the user's consent to have been given already; it asks nothing itself.
    QList<QByteArray> paths;
    for (const FileItem &item : items)
        paths.append(NativePath::fromUrl(item.url()));
    runInBackground(
        // Exactly the chosen files, by their bytes: git's own checkout from the index, checked after.
        [paths, repo] { GitStatusManager::shared().discardPaths(paths, repo); },
        [this, repo, count = items.size()](const QString &failure) {
            // Files may have been restored before a failure: show the folder as it is.
            statusChanged(repo);
            if (!failure.isEmpty()) {
                showMessage(QStringLiteral("Discard Failed"), failure);
                return;
            }
            showMessage(QStringLiteral("Changes Discarded"), QStringLiteral("Discarded changes in %1 file(s).").arg(count));
        });
}

// .gitignore

std::optional<QByteArray> PaneGitCommands::gitignoreEntry(const QByteArray &relativePath, bool isFolder)
{
    // Bytes, not text: a name that is not UTF-8 is matched by git byte for byte.
    if (relativePath.isEmpty() || relativePath.contains('\n') || relativePath.contains('\r'))
        return std::nullopt;
    // The leading slash ties the pattern to the folder of .gitignore, so that an item of the same
    // name deeper down is not matched. It also keeps a name starting with "#" or "!" from being
    // read as a comment or a negation.
    QByteArray entry = "/";
    // Escapes what git would read as a wildcard or an escape: "a[1]*.txt" becomes "/a\[1]\*.txt".
    // The closing bracket needs nothing once the opening one is literal.
    for (const char c : relativePath) {
        if (c == '\\' || c == '*' || c == '?' || c == '[')
            entry += '\\';
        entry += c;
    }
    // Trailing spaces are dropped from a pattern unless escaped.
    qsizetype spaces = 0;
    while (spaces < entry.size() && entry.at(entry.size() - 1 - spaces) == ' ')
        ++spaces;
    if (spaces > 0) {
        entry.chop(spaces);
        for (qsizetype i = 0; i < spaces; ++i)
            entry += "\\ ";
    }
    // The closing slash limits the pattern to folders.
    if (isFolder)
        entry += '/';
    return entry;
}

// Adds one line per entry and first ends an unfinished last line, which would otherwise merge with
// the first entry: "*.o" plus "/build/" gives "*.o", then "/build/", each with its line break.
// Empty content gets no blank line in front.
QByteArray PaneGitCommands::appendedGitignore(const QByteArray &existing, const QList<QByteArray> &entries)
{
    QByteArray text = existing;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    for (const QByteArray &entry : entries)
        text += entry + '\n';
    return text;
}

void PaneGitCommands::handleGitAddToIgnore()
{
    const GitRepositoryPtr repo = repository();
    const QList<FileItem> items = selection();
    if (!repo || items.isEmpty())
        return;
    const QString failureTitle = QStringLiteral("Failed to update .gitignore");
    QList<QByteArray> relatives;
    QList<QByteArray> entries;
    const QString workingDirectory = repo->workingDirectory();
    // Every item is checked before anything is written: a single item outside the repository, or
    // with a line break in its path, stops the whole command and leaves .gitignore untouched.
    try {
        for (const FileItem &item : items) {
            const std::optional<QByteArray> relative =
                GitStatusManager::relativeNativePath(QFile::encodeName(workingDirectory), NativePath::fromUrl(item.url()));
            if (!relative)
                throw PaneGitFailure(QStringLiteral("“%1” is not inside the repository.").arg(item.path()));
            // A link to a folder is a file to git: a pattern ending in "/" would not match it.
            const std::optional<QByteArray> entry = gitignoreEntry(*relative, item.isDirectory && !item.isSymbolicLink);
            if (!entry)
                throw PaneGitFailure(QStringLiteral("The name “%1” cannot be written to .gitignore: it holds a line break.")
                                         .arg(visibleNameOf(item)));
            // The same items in two forms: the plain paths serve to ask git afterwards, the
            // escaped patterns are what is written.
            relatives.append(*relative);
            entries.append(*entry);
        }
    } catch (const std::exception &error) {
        showMessage(failureTitle, describeError(error));
        return;
    }
    const qsizetype count = items.size();
    runInBackground(
        [repo, workingDirectory, relatives, entries] {
            // Bytes in, bytes out: whatever the file holds already is kept exactly as it is.
            const QString path = workingDirectory + QStringLiteral("/.gitignore");
            QByteArray existing;
            QFile current(path);
            // A missing .gitignore is no failure: the content stays empty and the file is created
            // below. One that exists but cannot be read must stop here, or its lines would be lost
            // when the file is replaced.
            if (current.exists()) {
                if (!current.open(QIODevice::ReadOnly))
                    throw PaneGitFailure(QStringLiteral("Could not read %1: %2").arg(path, current.errorString()));
                existing = current.readAll();
                current.close();
            }
            // QSaveFile writes to a temporary file and replaces the old one only in commit(), so a
            // failure on the way leaves the existing .gitignore whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw PaneGitFailure(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
            // The result needs no test here: after a failed write, commit() returns false.
            file.write(appendedGitignore(existing, entries));
            if (!file.commit())
                throw PaneGitFailure(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
            // Said to work only when git agrees that the items are ignored now.
            const QList<QByteArray> missed = GitStatusManager::shared().notIgnored(relatives, *repo);
            // By now the new file is in place. The exception reports the first item still not
            // ignored but does not take the lines back, which is why the status is refreshed after
            // a failure too.
            if (!missed.isEmpty())
                throw PaneGitFailure(QStringLiteral("The lines were added to .gitignore, but git still does not ignore “%1”.")
                                         .arg(NativePath::visibleName(missed.first())));
        },
        [this, repo, failureTitle, count](const QString &failure) {
            // The items are ignored now (or some of the lines are written): badges and counts change.
            statusChanged(repo);
            if (!failure.isEmpty()) {
                showMessage(failureTitle, failure);
                return;
            }
            showMessage(QStringLiteral("Added to .gitignore"),
                        QStringLiteral("Successfully added %1 item(s) to .gitignore").arg(count));
        });
}

// Windows of other parts

void PaneGitCommands::handleGitViewDiff()
{
    // The request carries the first selected item only; without a selection nothing is sent.
    const QList<FileItem> items = selection();
    if (!items.isEmpty())
        emit m_pane.gitViewDiffRequested(items.first());
}

void PaneGitCommands::handleGitViewHistory()
{
    const QList<FileItem> items = selection();
    if (!items.isEmpty())
        emit m_pane.gitViewHistoryRequested(items.first());
}

// The source type says which side the hunks come from: the working tree for those to be staged,
// the index for those to be unstaged in the method after this one.
void PaneGitCommands::handleGitViewAndStageHunks()
{
    const QList<FileItem> items = selection();
    if (!items.isEmpty())
        emit m_pane.gitViewDiffForStagingRequested(items.first(), DiffSourceType::workingTree);
}

void PaneGitCommands::handleGitViewAndUnstageHunks()
{
    const QList<FileItem> items = selection();
    if (!items.isEmpty())
        emit m_pane.gitViewDiffForStagingRequested(items.first(), DiffSourceType::staged);
}

void PaneGitCommands::handleGitCommitMenu()
{
    emit m_pane.gitCommitRequested();
}

void PaneGitCommands::handleGitViewHistoryForRepo()
{
    emit m_pane.gitViewRepoHistoryRequested();
}

// Shared by the menu entry for a folder, the command table and the action bar. It only sends the
// request, and a folder that is not local is passed over silently.
void PaneGitCommands::presentCloneDialog(const QUrl &folder)
{
    if (folder.isLocalFile())
        emit m_pane.gitCloneRequested(folder);
}

// Initialising

void PaneGitCommands::initRepository(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    // Git is given folders as text: a folder whose bytes are not UTF-8 would be another one
    // (a look-alike made for the occasion).
    if (!NativePath::isExact(NativePath::fromUrl(folder))) {
        showMessage(QStringLiteral("Initialization Failed"),
                    QStringLiteral("A repository can’t be created in “%1”: its path is not valid UTF-8.")
                        .arg(NativePath::visibleName(NativePath::fromUrl(folder))),
                    true, true);
        return;
    }
    // Brings the path into one form, without a trailing slash or doubled separators: "/home/a//b/"
    // becomes "/home/a/b".
    const QString path = QDir::cleanPath(folder.toLocalFile());
    try {
        // Runs directly on the calling thread, unlike the staging commands, so the folder is
        // refreshed only after the repository has been created.
        GitRepositoryManager::shared().initRepository(path, false);
    } catch (const std::exception &error) {
        showMessage(QStringLiteral("Initialization Failed"), describeError(error), true, true);
        return;
    }
    showMessage(QStringLiteral("Repository Initialized"), QStringLiteral("Git repository initialized at:\n") + path, true);
    m_pane.refresh();
}

// The action bar

void PaneGitCommands::forwardGitCommand(const QByteArray &action)
{
    // Needs both a folder and a repository, as the command is meant for the repository shown in
    // this pane.
    if (!m_pane.currentDirectory() || !repository())
        return;
    // The window makes this pane the active one on a later turn of the event loop; the command
    // follows it there, so that it acts on this pane's folder.
    m_pane.notifyPaneClicked();
    // The timer is bound to this object and the pane is guarded besides, so a pane closed before
    // the next turn sends nothing.
    QPointer<PaneViewController> pane(&m_pane);
    QTimer::singleShot(0, this, [pane, action] {
        if (pane)
            emit pane->gitWindowCommandRequested(action);
    });
}

// The action bar calls this directly and not through the command table, so the conditions of
// needsFolderOutside are tested again here, before the folder is dereferenced. gitInitClicked()
// does the same.
void PaneGitCommands::gitCloneClicked()
{
    if (m_pane.currentDirectory() && !repository())
        presentCloneDialog(*m_pane.currentDirectory());
}

void PaneGitCommands::gitInitClicked()
{
    if (m_pane.currentDirectory() && !repository())
        initRepository(*m_pane.currentDirectory());
}
