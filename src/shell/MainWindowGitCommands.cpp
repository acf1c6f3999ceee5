#include "shell/MainWindowGitCommands.h"

#include "git/DescribedError.h"
#include "git/GitError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "gitviews/BranchViewController.h"
#include "gitviews/GitChangesPanel.h"
#include "gitviews/GitCloneViewController.h"
#include "gitviews/GitCredentialViewController.h"
#include "gitviews/GitResetViewController.h"
#include "gitviews/GitStatusViewController.h"
#include "gitviews/GitSubmoduleViewController.h"
#include "gitviews/GitSyncViewController.h"
#include "gitviews/GitBlameViewController.h"
#include "gitviews/CommitDiffViewController.h"
#include "gitviews/GitFetchViewController.h"
#include "gitviews/GitInteractiveRebaseViewController.h"
#include "gitviews/GitMergeViewController.h"
#include "gitviews/GitPullViewController.h"
#include "gitviews/GitPushViewController.h"
#include "gitviews/GitRebaseViewController.h"
#include "gitviews/GitReflogViewController.h"
#include "gitviews/GitStashViewController.h"
#include "gitviews/GitTagViewController.h"
#include "gitviews/HistoryViewController.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/BlankTrimming.h"
#include "platform/DesktopApplications.h"
#include "platform/HandBack.h"
#include "platform/PlatformError.h"
#include "platform/SerialQueue.h"
#include "platform/ui/ToolWindow.h"
#include "shell/MainWindowController.h"
#include "shell/StatusBarController.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

const QString gitErrorDomain = QStringLiteral("GitErrorDomain");

// How long a transient status message stays.
constexpr int transientMessageMilliseconds = 2000;

void showMessage(AlertPresenter::Style style, const QString &title, const QString &text,
                 std::function<void()> then = {})
{
    AlertPresenter::Alert alert;
    alert.style = style;
    alert.title = title;
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert, [then](const AlertPresenter::Response &) {
        if (then)
            then();
    });
}

void showInformation(const QString &title, const QString &text, std::function<void()> then = {})
{
    showMessage(AlertPresenter::Style::Informational, title, text, std::move(then));
}

// The one floating Git Changes panel of the program, whichever window opened it.
QPointer<GitChangesPanel> &openChangesPanel()
{
    static QPointer<GitChangesPanel> panel;
    return panel;
}

bool openWithInstalledGitClient(const QUrl &folder)
{
    for (const MainWindowGitCommands::GitClient &client : MainWindowGitCommands::gitClients()) {
        for (const QString &id : client.desktopIds) {
            if (const std::optional<DesktopEntry> entry = DesktopApplications::findById(id)) {
                DesktopApplications::launch(*entry, {folder}, folder.toLocalFile());
                return true;
            }
        }
    }
    return false;
}

} // namespace

const QList<MainWindowGitCommands::GitClient> &MainWindowGitCommands::gitClients()
{
    // Desktop-entry ids of each client as Linux packages and Flatpak install them.
    static const QList<GitClient> clients{
        {QStringLiteral("GitHub Desktop"), {QStringLiteral("github-desktop"), QStringLiteral("io.github.shiftey.Desktop")}},
        {QStringLiteral("SourceTree"), {QStringLiteral("sourcetree")}},
        {QStringLiteral("Sublime Merge"), {QStringLiteral("sublime_merge"), QStringLiteral("com.sublimemerge.App")}},
        {QStringLiteral("Tower"), {QStringLiteral("tower")}},
        {QStringLiteral("GitKraken"), {QStringLiteral("gitkraken"), QStringLiteral("com.axosoft.GitKraken")}},
    };
    return clients;
}

MainWindowGitCommands::MainWindowGitCommands(MainWindowController &window)
    : gitClientOpener(openWithInstalledGitClient)
    , m_window(window)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.velmora.mainwindow.git")))
{
}

// The queue goes first: a running step finishes, queued ones are dropped.
MainWindowGitCommands::~MainWindowGitCommands()
{
    m_queue.reset();
}

void MainWindowGitCommands::registerActions()
{
    const auto plain = [this](void (MainWindowGitCommands::*command)()) {
        return [this, command](QAction *) { (this->*command)(); };
    };
    const auto withSender = [this](void (MainWindowGitCommands::*command)(QAction *)) {
        return [this, command](QAction *sender) { (this->*command)(sender); };
    };
    MainWindowController &w = m_window;
    w.setActionHandler("gitPush:", plain(&MainWindowGitCommands::gitPush));
    w.setActionHandler("gitPull:", plain(&MainWindowGitCommands::gitPull));
    w.setActionHandler("gitFetch:", plain(&MainWindowGitCommands::gitFetch));
    w.setActionHandler("gitMerge:", plain(&MainWindowGitCommands::gitMerge));
    w.setActionHandler("gitRebase:", plain(&MainWindowGitCommands::gitRebase));
    w.setActionHandler("gitInteractiveRebase:", plain(&MainWindowGitCommands::gitInteractiveRebase));
    w.setActionHandler("showReflog:", plain(&MainWindowGitCommands::showReflog));
    w.setActionHandler("showTagManager:", plain(&MainWindowGitCommands::showTagManager));
    w.setActionHandler("gitBlame:", plain(&MainWindowGitCommands::gitBlame));
    w.setActionHandler("showStashManager:", plain(&MainWindowGitCommands::showStashManager));
    w.setActionHandler("showGitStatus:", plain(&MainWindowGitCommands::showGitStatus));
    w.setActionHandler("toggleGitChangesPanel:", plain(&MainWindowGitCommands::toggleGitChangesPanel));
    w.setActionHandler("gitClone:", plain(&MainWindowGitCommands::gitClone));
    w.setActionHandler("gitSync:", plain(&MainWindowGitCommands::gitSync));
    w.setActionHandler("gitReset:", plain(&MainWindowGitCommands::gitReset));
    w.setActionHandler("showSubmoduleManager:", plain(&MainWindowGitCommands::showSubmoduleManager));
    w.setActionHandler("showCredentialManager:", plain(&MainWindowGitCommands::showCredentialManager));
    w.setActionHandler("gitStageAll:", plain(&MainWindowGitCommands::stageAll));
    w.setActionHandler("gitUnstageAll:", plain(&MainWindowGitCommands::unstageAll));
    w.setActionHandler("gitStashChanges:", plain(&MainWindowGitCommands::stashChanges));
    w.setActionHandler("gitPopStash:", plain(&MainWindowGitCommands::popStash));
    w.setActionHandler("showGitBranches:", plain(&MainWindowGitCommands::showBranches));
    w.setActionHandler("showGitHistory:", plain(&MainWindowGitCommands::showHistory));
    w.setActionHandler("openInGitClient:", plain(&MainWindowGitCommands::openInGitClient));
    w.setActionHandler("showSCM:", withSender(&MainWindowGitCommands::showSCM));
    w.setActionHandler("showActions:", withSender(&MainWindowGitCommands::showActions));
    w.setActionHandler("showActivities:", withSender(&MainWindowGitCommands::showActivities));
}

void MainWindowGitCommands::connectPane(PaneViewController *pane, QObject *context)
{
    if (!pane || !context)
        return;
    QObject::connect(pane, &PaneViewController::gitViewDiffRequested, context,
                     [this](const FileItem &item) { showFileDiffWindow(item.url, std::nullopt); });
    QObject::connect(pane, &PaneViewController::gitViewDiffForStagingRequested, context,
                     [this](const FileItem &item, DiffSourceType source) {
                         showFileDiffWindow(item.url, source == DiffSourceType::staged
                                                          ? DiffViewController::DiffSourceType::staged
                                                          : DiffViewController::DiffSourceType::workingTree);
                     });
    QObject::connect(pane, &PaneViewController::gitViewHistoryRequested, context,
                     [this](const FileItem &item) { showFileHistoryWindow(item.url); });
    QObject::connect(pane, &PaneViewController::gitViewRepoHistoryRequested, context,
                     [this] { showRepositoryHistoryWindow(); });
    QObject::connect(pane, &PaneViewController::gitCommitRequested, context,
                     [this] { m_window.performAction("showGitStatus:", nullptr); });
    // The pane's Git bar: the pane has made itself the active one by now.
    QObject::connect(pane, &PaneViewController::gitWindowCommandRequested, context,
                     [this](const QByteArray &action) { m_window.performAction(action, nullptr); });
    QPointer<PaneViewController> asking(pane);
    QObject::connect(pane, &PaneViewController::gitCloneRequested, context, [this, asking](const QUrl &folder) {
        QPointer<MainWindowController> guard(&m_window);
        GitCloneViewController::present(folder.toLocalFile(), window(),
                                        [guard, asking](const std::optional<QString> &cloned) {
                                            if (guard && asking && cloned)
                                                asking->refresh();
                                        });
    });
}

// Busy state and the queue

void MainWindowGitCommands::beginBusy()
{
    if (m_busyCount++ == 0 && window())
        window()->setCursor(Qt::BusyCursor);
}

void MainWindowGitCommands::endBusy()
{
    if (m_busyCount > 0 && --m_busyCount == 0 && window())
        window()->unsetCursor();
}

void MainWindowGitCommands::runInBackground(std::function<GuiStep()> work)
{
    beginBusy();
    // In order on the window's own queue; the step is dropped with the window, and the commands
    // object goes with it.
    const QPointer<QObject> guard(&m_window);
    m_queue->async([this, guard, work = std::move(work)] {
        GuiStep step;
        try {
            step = work();
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            step = [this, description] { reportError(description, openRepositoryContext); };
        }
        HandBack::post(guard, [this](const GuiStep &step) {
            endBusy();
            if (step)
                step();
        }, std::move(step));
    });
}

std::optional<QString> MainWindowGitCommands::activeFolder() const
{
    const PaneViewController *pane = m_window.activeLocalPane();
    if (!pane || !pane->currentDirectory() || !pane->currentDirectory()->isLocalFile())
        return std::nullopt;
    return pane->currentDirectory()->toLocalFile();
}

void MainWindowGitCommands::withActiveRepository(const QString &context, RepositoryWork work)
{
    const std::optional<QString> folder = activeFolder();
    if (!folder)
        return;
    withRepositoryFrom({*folder}, context, std::move(work));
}

void MainWindowGitCommands::withRepositoryFrom(const QStringList &starts, const QString &context, RepositoryWork work)
{
    if (starts.isEmpty())
        return;
    runInBackground([this, starts, context, work = std::move(work)]() -> GuiStep {
        std::optional<RepositoryInfo> info;
        for (const QString &start : starts) {
            if ((info = GitRepository::discover(start)))
                break;
        }
        if (!info)
            return [this] { showNotAGitRepositoryAlert(); };
        GitRepositoryPtr repository;
        try {
            repository = GitRepository::open(info->rootPath);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return work ? work(repository) : GuiStep();
    });
}

void MainWindowGitCommands::showNotAGitRepositoryAlert()
{
    showInformation(QStringLiteral("Not a Git Repository"),
                    QStringLiteral("The current directory is not part of a Git repository."));
}

void MainWindowGitCommands::reportError(const QString &description, const QString &context)
{
    ErrorAlertHelper::shared().handleError(PlatformError::generic(gitErrorDomain, 1, description), context, window());
}

QWidget *MainWindowGitCommands::window() const
{
    return m_window.window();
}

void MainWindowGitCommands::refreshActivePane()
{
    if (PaneViewController *pane = m_window.activeLocalPane())
        pane->refresh();
    m_window.updateGitStatusBar();
}

// Operation sheets

void MainWindowGitCommands::presentRepositorySheet(const QString &context, SheetPresenter present,
                                                   std::function<void(bool changed)> completion)
{
    withActiveRepository(context, [this, present = std::move(present),
                                   completion = std::move(completion)](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository, present, completion] {
            QPointer<MainWindowController> guard(&m_window);
            present(repository, window(), [guard, completion](bool changed) {
                if (guard)
                    completion(changed);
            });
        };
    });
}

void MainWindowGitCommands::gitPush()
{
    presentRepositorySheet(QStringLiteral("Git push"), &GitPushViewController::present, [this](bool changed) {
        if (changed)
            refreshActivePane();
    });
}

void MainWindowGitCommands::gitPull()
{
    presentRepositorySheet(QStringLiteral("Git pull"), &GitPullViewController::present, [this](bool changed) {
        if (changed)
            refreshActivePane();
    });
}

void MainWindowGitCommands::gitFetch()
{
    presentRepositorySheet(QStringLiteral("Git fetch"), &GitFetchViewController::present, [this](bool changed) {
        if (changed)
            refreshActivePane();
    });
}

void MainWindowGitCommands::gitSync()
{
    // Whatever the dialog reports, the pane is read again.
    presentRepositorySheet(QStringLiteral("Git sync"), &GitSyncViewController::present,
                           [this](bool) { refreshActivePane(); });
}

void MainWindowGitCommands::gitClone()
{
    QPointer<MainWindowController> guard(&m_window);
    GitCloneViewController::present(std::nullopt, window(), [guard](const std::optional<QString> &folder) {
        if (!guard || !folder)
            return;
        if (PaneViewController *pane = guard->activeLocalPane())
            pane->navigate(QUrl::fromLocalFile(*folder));
    });
}

void MainWindowGitCommands::gitReset()
{
    const auto present = [](const GitRepositoryPtr &repository, QWidget *parentWindow,
                            std::function<void(bool)> completion) {
        GitResetViewController::present(repository, std::nullopt, parentWindow, std::move(completion));
    };
    presentRepositorySheet(openRepositoryContext, present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void MainWindowGitCommands::gitMerge()
{
    presentRepositorySheet(openRepositoryContext, &GitMergeViewController::present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void MainWindowGitCommands::gitRebase()
{
    presentRepositorySheet(openRepositoryContext, &GitRebaseViewController::present, [this](bool changed) {
        if (changed)
            m_window.performAction("refreshPane:", nullptr);
    });
}

void MainWindowGitCommands::gitInteractiveRebase()
{
    withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] { showInteractiveRebaseBasePicker(repository); };
    });
}

void MainWindowGitCommands::showInteractiveRebaseBasePicker(const GitRepositoryPtr &repository)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Interactive Rebase");
    alert.message = QStringLiteral("Select how many commits to include in the interactive rebase:");
    alert.buttons = {QStringLiteral("Last 5 Commits"), QStringLiteral("Last 10 Commits"), QStringLiteral("Custom..."),
                     QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<MainWindowController> guard(&m_window);
    AlertPresenter::shared().present(alert, [this, guard, repository](const AlertPresenter::Response &response) {
        if (!guard)
            return;
        switch (response.buttonIndex) {
        case 0:
            openInteractiveRebase(QStringLiteral("HEAD~5"), repository, false);
            break;
        case 1:
            openInteractiveRebase(QStringLiteral("HEAD~10"), repository, false);
            break;
        case 2:
            showCustomRebaseBasePrompt(repository);
            break;
        default:
            break;
        }
    });
}

void MainWindowGitCommands::showCustomRebaseBasePrompt(const GitRepositoryPtr &repository)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Custom Base Commit");
    alert.message = QStringLiteral("Enter a commit hash, branch name, or reference (e.g., HEAD~20, origin/main):");
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    alert.textField = QString();
    alert.placeholder = QStringLiteral("HEAD~10");
    alert.parentWindow = window();
    QPointer<MainWindowController> guard(&m_window);
    AlertPresenter::shared().present(alert, [this, guard, repository](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        const QString base = trimSpacesAndTabs(response.text);
        if (base.isEmpty()) {
            showMessage(AlertPresenter::Style::Warning, QStringLiteral("Invalid Base"),
                        QStringLiteral("Please enter a valid commit reference."));
            return;
        }
        openInteractiveRebase(base, repository, true);
    });
}

void MainWindowGitCommands::openInteractiveRebase(const QString &base, const GitRepositoryPtr &repository, bool custom)
{
    runInBackground([this, base, repository, custom]() -> GuiStep {
        qint64 count = 0;
        try {
            // Only whether it resolves matters: the editor is given the base as written.
            const GitOperationsManager operations;
            operations.resolveRef(base, repository);
            count = operations.commitCount(base, repository);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description] { reportError(description, QStringLiteral("Interactive rebase")); };
        }
        if (count == 0) {
            return [base, custom] {
                showInformation(QStringLiteral("No Commits"),
                                custom ? QStringLiteral("There are no commits after '%1' to rebase.").arg(base)
                                       : QStringLiteral("There are no commits after %1 to rebase.").arg(base));
            };
        }
        return [this, base, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitInteractiveRebaseViewController::present(repository, base, window(), [guard](bool changed) {
                if (guard && changed)
                    guard->performAction("refreshPane:", nullptr);
            });
        };
    });
}

// Stage, unstage and stash

void MainWindowGitCommands::changeWholeIndex(const QString &context, void (GitStatusManager::*change)(const GitRepositoryPtr &),
                                             const QString &doneTitle, const QString &doneMessage)
{
    withActiveRepository(context, [this, context, change, doneTitle, doneMessage](
                                      const GitRepositoryPtr &repository) -> GuiStep {
        try {
            (GitStatusManager::shared().*change)(repository);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return [this, doneTitle, doneMessage] {
            m_window.updateGitStatusBar();
            showInformation(doneTitle, doneMessage);
        };
    });
}

void MainWindowGitCommands::stageAll()
{
    changeWholeIndex(QStringLiteral("Stage all changes"), &GitStatusManager::stageAll, QStringLiteral("Stage All"),
                     QStringLiteral("All changes have been staged."));
}

void MainWindowGitCommands::unstageAll()
{
    changeWholeIndex(QStringLiteral("Unstage all changes"), &GitStatusManager::unstageAll,
                     QStringLiteral("Unstage All"), QStringLiteral("All changes have been unstaged."));
}

void MainWindowGitCommands::stashChanges()
{
    const QString context = QStringLiteral("Stash changes");
    withActiveRepository(context, [this, context](const GitRepositoryPtr &repository) -> GuiStep {
        GitStash stash;
        try {
            // Untracked files stay where they are.
            stash = GitOperationsManager().createStash(repository, std::nullopt, false);
        } catch (const GitError &error) {
            if (error.kind() == GitError::Case::nothingToStash) {
                return [] {
                    showInformation(QStringLiteral("Nothing to Stash"),
                                    QStringLiteral("There are no local changes to stash."));
                };
            }
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return [this, stash] {
            QPointer<MainWindowController> guard(&m_window);
            showInformation(QStringLiteral("Changes Stashed"),
                            QStringLiteral("Created: stash@{%1}\n%2").arg(stash.index).arg(stash.message),
                            [this, guard] {
                                if (guard)
                                    refreshActivePane();
                            });
        };
    });
}

void MainWindowGitCommands::popStash()
{
    const QString context = QStringLiteral("Pop stash");
    withActiveRepository(context, [this, context](const GitRepositoryPtr &repository) -> GuiStep {
        const GitOperationsManager operations;
        StashApplyResult result;
        try {
            const QList<GitStash> stashes = operations.listStashes(repository);
            if (stashes.isEmpty()) {
                return [] {
                    showInformation(QStringLiteral("No Stashes"), QStringLiteral("There are no stashes to pop."));
                };
            }
            // By its commit: a stash made meanwhile elsewhere does not take its place.
            result = operations.popStash(stashes.first(), repository);
        } catch (const GitError &error) {
            // The stash was applied with conflicts (and stays in the list, as git keeps it).
            if (error.kind() == GitError::Case::stashConflicts) {
                result.kind = StashApplyResult::Kind::conflicts;
                result.files = error.files();
            } else {
                const QString description = describeError(error);
                return [this, description, context] { reportError(description, context); };
            }
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        return [this, result] {
            QPointer<MainWindowController> guard(&m_window);
            const auto refresh = [this, guard] {
                if (guard)
                    refreshActivePane();
            };
            if (result.kind == StashApplyResult::Kind::conflicts) {
                showMessage(AlertPresenter::Style::Warning, QStringLiteral("Conflicts Detected"),
                            QStringLiteral("The stash was applied but caused conflicts in %1 file(s).")
                                .arg(result.files.size()),
                            refresh);
            } else {
                showInformation(QStringLiteral("Stash Popped"),
                                QStringLiteral("The most recent stash has been applied and removed."), refresh);
            }
        };
    });
}

void MainWindowGitCommands::showStashManager()
{
    withActiveRepository(QStringLiteral("Open stash manager"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitStashViewController::showWindow(repository, window(), [this, guard] {
                if (guard)
                    refreshActivePane();
            });
        };
    });
}

void MainWindowGitCommands::gitBlame()
{
    const std::optional<QString> folder = activeFolder();
    if (!folder)
        return;
    const QList<FileItem> selected = m_window.activeLocalPane()->selectionManager().selectedItems();
    if (selected.isEmpty() || selected.first().isDirectory) {
        showInformation(QStringLiteral("No File Selected"),
                        QStringLiteral("Please select a file to view its blame information."));
        return;
    }
    const QString filePath = selected.first().url.toLocalFile();
    // The repository of the folder shown, which holds the selected file.
    withRepositoryFrom({*folder}, QStringLiteral("Git blame"), [this, filePath](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, filePath, repository] { GitBlameViewController::showWindow(filePath, repository, window()); };
    });
}

void MainWindowGitCommands::showGitStatus()
{
    withActiveRepository(QStringLiteral("Git status"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitStatusViewController::present(
                repository, window(),
                [this, guard, repository](const GitFileStatusEntry &entry) {
                    // The window's own repository, not whatever the panes show by now.
                    if (guard)
                        showDiffWindow(entry, repository);
                },
                [this, guard] {
                    if (guard)
                        refreshActivePane();
                });
        };
    });
}

GitChangesPanel *MainWindowGitCommands::gitChangesPanel()
{
    if (!m_changesPanel && window()) {
        m_changesPanel = new GitChangesPanel(window());
        m_changesPanel->hide();
        QPointer<MainWindowController> guard(&m_window);
        const auto send = [guard](const char *action) {
            return [guard, action] {
                if (guard)
                    guard->performAction(action, nullptr);
            };
        };
        m_changesPanel->onCommitRequested = send("showGitStatus:");
        m_changesPanel->onShowFullStatus = send("showGitStatus:");
        QPointer<GitChangesPanel> panel(m_changesPanel);
        // The entry as the panel listed it (its real state) in the panel's own repository.
        m_changesPanel->onViewDiff = [this, guard, panel](const GitFileStatusEntry &entry) {
            if (guard && panel)
                showDiffWindow(entry, panel->repository());
        };
        m_changesPanel->onClose = [this, guard] {
            if (guard)
                m_changesPanelVisible = false;
        };
    }
    return m_changesPanel;
}

void MainWindowGitCommands::toggleGitChangesPanel()
{
    const bool wasVisible = m_changesPanelVisible;
    m_changesPanelVisible = !m_changesPanelVisible;
    if (!wasVisible) {
        showGitChangesPanel();
        return;
    }
    if (QPointer<GitChangesPanel> open = openChangesPanel()) {
        openChangesPanel() = nullptr;
        m_changesPanelVisible = false;
        open->closePanelWindow();
    }
}

void MainWindowGitCommands::showGitChangesPanel()
{
    if (!window())
        return;
    if (GitChangesPanel *open = openChangesPanel(); open && open->isPanelWindowVisible()) {
        open->panelWindow()->raise();
        open->panelWindow()->activateWindow();
        refreshGitChangesPanel(open);
        return;
    }
    GitChangesPanel *panel = gitChangesPanel();
    refreshGitChangesPanel(panel);
    panel->showPanelWindow(window());
    QPointer<MainWindowController> guard(&m_window);
    QPointer<GitChangesPanel> shown(panel);
    panel->onClose = [this, guard, shown] {
        if (openChangesPanel() == shown)
            openChangesPanel() = nullptr;
        if (guard)
            m_changesPanelVisible = false;
    };
    openChangesPanel() = panel;
}

void MainWindowGitCommands::refreshGitChangesPanel(GitChangesPanel *panel)
{
    QPointer<GitChangesPanel> target(panel);
    const std::optional<QString> folder = activeFolder();
    if (!folder) {
        panel->setRepository(nullptr);
        panel->refreshStatus();
        return;
    }
    // No alert: a folder outside a repository shows an empty list.
    runInBackground([target, folder]() -> GuiStep {
        GitRepositoryPtr repository;
        if (const std::optional<RepositoryInfo> info = GitRepository::discover(*folder)) {
            try {
                repository = GitRepository::open(info->rootPath);
            } catch (const std::exception &) {
            }
        }
        return [target, repository] {
            if (!target)
                return;
            target->setRepository(repository);
            target->refreshStatus();
        };
    });
}

void MainWindowGitCommands::showSubmoduleManager()
{
    withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitSubmoduleViewController::showWindow(repository, window(), [guard] {
                if (guard)
                    guard->performAction("refreshPane:", nullptr);
            });
        };
    });
}

void MainWindowGitCommands::showCredentialManager()
{
    // Credentials belong to no repository: no folder is needed.
    GitCredentialViewController::showWindow(window());
}

void MainWindowGitCommands::showReflog()
{
    withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitReflogViewController::showWindow(repository, window(), [guard] {
                if (guard)
                    guard->performAction("refreshPane:", nullptr);
            });
        };
    });
}

void MainWindowGitCommands::showTagManager()
{
    withActiveRepository(QStringLiteral("Open tag manager"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            QPointer<MainWindowController> guard(&m_window);
            GitTagViewController::showWindow(repository, window(), [this, guard] {
                if (guard)
                    refreshActivePane();
            });
        };
    });
}

// Windows

void MainWindowGitCommands::openToolWindow(QWidget *view, const QString &title, const QSize &size,
                                           const QSize &minimum)
{
    ToolWindowFrame frame;
    frame.title = title;
    frame.size = size;
    frame.minimum = minimum;
    frame.ownedByOpener = true;
    presentToolWindow(view, window(), frame);
}

void MainWindowGitCommands::openHistoryWindow(const GitRepositoryPtr &repository,
                                              const std::optional<QString> &filePath, const QString &title)
{
    auto *history = new HistoryViewController;
    history->setRepository(repository);
    history->setFilePath(filePath);
    openToolWindow(history, title, {1100, 700}, {660, 420});
    history->loadCommits();
}

void MainWindowGitCommands::showBranches()
{
    withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] {
            auto *branches = new BranchViewController;
            branches->setRepository(repository);
            openToolWindow(branches, QStringLiteral("Branches"), {750, 500}, {450, 300});
        };
    });
}

void MainWindowGitCommands::showHistory()
{
    withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] { openHistoryWindow(repository, std::nullopt, QStringLiteral("Git History")); };
    });
}

QString MainWindowGitCommands::relativePath(const QString &filePath, const QString &workingDirectory)
{
    // Only the leading working folder goes, and only as a whole folder name.
    const QString prefix = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                       : workingDirectory + QLatin1Char('/');
    if (filePath.startsWith(QLatin1Char('/')) && filePath.startsWith(prefix))
        return filePath.mid(prefix.size());
    return filePath;
}

void MainWindowGitCommands::showFileDiffWindow(const QUrl &file, std::optional<DiffViewController::DiffSourceType> source)
{
    const QString context = QStringLiteral("View diff");
    const QString filePath = file.toLocalFile();
    // The file's own repository first, else the one of the folder shown.
    QStringList starts{QFileInfo(filePath).isDir() ? filePath : QFileInfo(filePath).absolutePath()};
    if (const std::optional<QString> folder = activeFolder())
        starts.append(*folder);
    withRepositoryFrom(starts, context, [this, filePath, source, context](const GitRepositoryPtr &repository) -> GuiStep {
        QString workingDirectory;
        try {
            workingDirectory = repository->workingDirectory();
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        // The file's real state decides which diff shows: a file with staged changes only shows
        // those. A file without changes keeps an unmodified entry ("No changes found").
        GitFileStatusEntry entry;
        entry.path = relativePath(filePath, workingDirectory);
        try {
            if (const std::optional<GitFileStatusEntry> found = GitStatusManager::shared().fileStatus(filePath, *repository))
                entry = *found;
        } catch (const std::exception &) {
        }
        entry.url = QUrl::fromLocalFile(workingDirectory + QLatin1Char('/') + entry.path);
        return [this, repository, entry, source] {
            auto *diff = new DiffViewController;
            diff->setRepository(repository);
            diff->clearDiff();
            QString prefix = QStringLiteral("Diff");
            if (!source) {
                // "View Diff" only shows; staging is what the hunk commands open the viewer for.
                diff->setShowStagingControls(false);
                diff->showDiff(entry);
            } else {
                diff->onCommitRequested = commitRequestHandler();
                diff->showDiffFromSource(entry, *source);
                prefix = *source == DiffViewController::DiffSourceType::workingTree ? QStringLiteral("Stage Hunks")
                                                                                     : QStringLiteral("Unstage Hunks");
            }
            openToolWindow(diff, prefix + QStringLiteral(": ") + entry.path, {900, 600}, {540, 360});
        };
    });
}

std::function<void()> MainWindowGitCommands::commitRequestHandler()
{
    QPointer<MainWindowController> guard(&m_window);
    return [guard] {
        QTimer::singleShot(100, guard, [guard] {
            if (guard)
                guard->performAction("showGitStatus:", nullptr);
        });
    };
}

void MainWindowGitCommands::showDiffWindow(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository)
{
    if (!repository)
        return;
    const QString context = QStringLiteral("View diff");
    // The repository the Git Changes window shows, whatever folder the panes show now.
    runInBackground([this, entry, repository, context]() -> GuiStep {
        QString workingDirectory;
        try {
            workingDirectory = repository->workingDirectory();
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        GitFileStatusEntry rebuilt = entry;
        rebuilt.url = QUrl::fromLocalFile(workingDirectory + QLatin1Char('/') + entry.path);
        return [this, repository, rebuilt] {
            // A file chosen among the changes can be staged from its diff, and committed.
            auto *diff = new DiffViewController;
            diff->setRepository(repository);
            diff->onCommitRequested = commitRequestHandler();
            diff->showDiff(rebuilt);
            openToolWindow(diff, QStringLiteral("Diff: ") + rebuilt.path, {900, 600}, {540, 360});
        };
    });
}

void MainWindowGitCommands::showFileHistoryWindow(const QUrl &file)
{
    const QString filePath = file.toLocalFile();
    const QFileInfo info(filePath);
    withRepositoryFrom({info.isDir() ? filePath : info.absolutePath()}, QStringLiteral("View history"),
                       [this, filePath](const GitRepositoryPtr &repository) -> GuiStep {
                           return [this, repository, filePath] {
                               openHistoryWindow(repository, filePath,
                                                 QStringLiteral("Git History: ") + QFileInfo(filePath).fileName());
                           };
                       });
}

void MainWindowGitCommands::showRepositoryHistoryWindow()
{
    withActiveRepository(QStringLiteral("View repository history"), [this](const GitRepositoryPtr &repository) -> GuiStep {
        QString root;
        try {
            root = repository->workingDirectory();
        } catch (const std::exception &) {
            root = QDir::cleanPath(repository->gitDirectory());
        }
        return [this, repository, root] {
            openHistoryWindow(repository, std::nullopt, QStringLiteral("Git History: ") + QFileInfo(root).fileName());
        };
    });
}

void MainWindowGitCommands::showCommitDiffWindow(const GitCommit &commit)
{
    const std::optional<QString> folder = activeFolder();
    if (!folder) {
        showNotAGitRepositoryAlert();
        return;
    }
    withRepositoryFrom({*folder}, QStringLiteral("View commit"), [this, commit](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, commit, repository] {
            CommitDiffViewController::openWindow(commit, repository, CommitDiffViewController::WindowKind::statusBar,
                                                 window());
        };
    });
}

// Status bar

void MainWindowGitCommands::quickSwitchBranch(const QString &branch)
{
    const QString context = QStringLiteral("Switch branch");
    const std::optional<QString> folder = activeFolder();
    if (!folder) {
        showNotAGitRepositoryAlert();
        return;
    }
    withRepositoryFrom({*folder}, context, [this, branch, context](const GitRepositoryPtr &repository) -> GuiStep {
        GitRepositoryStatus status;
        try {
            status = GitStatusManager::shared().freshStatus(*repository);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description, context] { reportError(description, context); };
        }
        const auto checkout = [this, branch, context, repository] {
            runInBackground([this, branch, context, repository]() -> GuiStep {
                try {
                    GitOperationsManager().checkoutBranch(branch, repository);
                } catch (const std::exception &error) {
                    const QString description = describeError(error);
                    return [this, description, context] { reportError(description, context); };
                }
                return [this, branch] {
                    refreshActivePane();
                    showTransientStatusMessage(QStringLiteral("Switched to branch: ") + branch);
                };
            });
        };
        // Untracked and conflicted files do not count.
        if (status.stagedCount == 0 && status.modifiedCount == 0)
            return checkout;
        return [checkout] {
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Style::Warning;
            alert.title = QStringLiteral("Uncommitted Changes");
            alert.message = QStringLiteral("You have uncommitted changes. These may be lost or cause conflicts when "
                                           "switching branches.\n\nWould you like to continue?");
            alert.buttons = {QStringLiteral("Switch Anyway"), QStringLiteral("Cancel")};
            AlertPresenter::shared().present(alert, [checkout](const AlertPresenter::Response &response) {
                if (response.buttonIndex == 0)
                    checkout();
            });
        };
    });
}

QList<GitBranch> MainWindowGitCommands::branchesForQuickSwitch() const
{
    return m_window.gitMenus().branches;
}

QList<GitCommit> MainWindowGitCommands::recentCommitsForStatusBar() const
{
    return m_window.gitMenus().recentCommits;
}

void MainWindowGitCommands::showTransientStatusMessage(const QString &text)
{
    if (StatusBarController *bar = m_window.statusBar())
        bar->showStatusMessage(text);
    // An earlier message's hide is not cancelled: it may hide a later one early.
    QPointer<MainWindowController> guard(&m_window);
    QTimer::singleShot(transientMessageMilliseconds, &m_window, [guard] {
        if (guard && guard->statusBar())
            guard->statusBar()->hideStatusMessage();
    });
}

// External client

void MainWindowGitCommands::openInGitClient()
{
    const std::optional<QString> folder = activeFolder();
    if (!folder)
        return;
    if (gitClientOpener && gitClientOpener(QUrl::fromLocalFile(*folder)))
        return;
    showInformation(QStringLiteral("No Git Client Found"),
                    QStringLiteral("No supported Git client application was found on your system."));
}

// Toolbar menus

bool MainWindowGitCommands::isInsideGitFolder(const QString &folder)
{
    QString current = QDir::cleanPath(folder);
    if (current.isEmpty())
        return false;
    if (current == QLatin1String("/"))
        return QFileInfo(QStringLiteral("/.git")).isDir();
    while (true) {
        if (QFileInfo(current + QStringLiteral("/.git")).isDir())
            return true;
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent == QLatin1String("/") || parent.isEmpty())
            return false;
        current = parent;
    }
}

QMenu *MainWindowGitCommands::makeSCMMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Git Operations"));
    MainWindowController *target = &m_window;
    const auto add = [menu, target](const QString &title, const char *action) {
        QAction *entry = menu->addAction(title);
        QObject::connect(entry, &QAction::triggered, target, [target, action, entry] {
            target->performAction(action, entry);
        });
    };
    add(QStringLiteral("Show Status"), "showGitStatus:");
    menu->addSeparator();
    add(QStringLiteral("Commit..."), "showGitStatus:");
    add(QStringLiteral("Push"), "gitPush:");
    add(QStringLiteral("Pull"), "gitPull:");
    menu->addSeparator();
    add(QStringLiteral("Open in Git Client"), "openInGitClient:");
    return menu;
}

QMenu *MainWindowGitCommands::makeActionsMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Actions"));
    PaneViewController *pane = m_window.activeLocalPane();
    const bool enabled = pane && pane->selectionManager().selectedCount() > 0;
    MainWindowController *target = &m_window;
    QPointer<PaneViewController> paneGuard(pane);
    const auto paneEntry = [menu, paneGuard, enabled](const QString &title, void (PaneFileCommands::*handler)(),
                                                      const QKeySequence &key) {
        QAction *entry = menu->addAction(title);
        entry->setShortcut(key);
        entry->setShortcutVisibleInContextMenu(true);
        entry->setEnabled(enabled);
        QObject::connect(entry, &QAction::triggered, entry, [paneGuard, handler] {
            if (paneGuard)
                (paneGuard->fileCommands().*handler)();
        });
    };
    const auto windowEntry = [menu, target, enabled](const QString &title, const char *action, const QKeySequence &key) {
        QAction *entry = menu->addAction(title);
        entry->setShortcut(key);
        entry->setShortcutVisibleInContextMenu(true);
        entry->setEnabled(enabled);
        QObject::connect(entry, &QAction::triggered, target, [target, action, entry] {
            target->performAction(action, entry);
        });
    };
    paneEntry(QStringLiteral("Copy"), &PaneFileCommands::handleCopy, QKeySequence(QStringLiteral("Ctrl+C")));
    windowEntry(QStringLiteral("Move To..."), "moveTo:", {});
    windowEntry(QStringLiteral("Copy To..."), "copyTo:", {});
    menu->addSeparator();
    paneEntry(QStringLiteral("Move to Trash"), &PaneFileCommands::handleMoveToTrash,
              QKeySequence(QStringLiteral("Ctrl+Backspace")));
    paneEntry(QStringLiteral("Rename"), &PaneFileCommands::handleRename, {});
    paneEntry(QStringLiteral("Duplicate"), &PaneFileCommands::handleDuplicate, QKeySequence(QStringLiteral("Ctrl+D")));
    menu->addSeparator();
    windowEntry(QStringLiteral("Get Info"), "getInfo:", QKeySequence(QStringLiteral("Ctrl+I")));
    windowEntry(QStringLiteral("Compress"), "compressFiles:", {});
    windowEntry(QStringLiteral("Share..."), "shareFile:", {});
    // Shown only: the keys belong to the menu bar and the pane.
    for (QAction *entry : menu->actions())
        entry->setShortcutContext(Qt::WidgetShortcut);
    return menu;
}

QMenu *MainWindowGitCommands::makeActivitiesMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Recent Activities"));
    menu->addAction(QStringLiteral("Recent Directories"))->setEnabled(false);
    if (PaneViewController *pane = m_window.activeLocalPane()) {
        const QList<QUrl> history = pane->navigationManager().backStack();
        if (history.isEmpty()) {
            menu->addAction(QStringLiteral("  No recent directories"))->setEnabled(false);
        } else {
            MainWindowController *target = &m_window;
            for (qsizetype i = history.size() - 1; i >= 0 && i >= history.size() - 10; --i) {
                const QUrl folder = history.at(i);
                QString name = QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
                if (name.isEmpty())
                    name = folder.toLocalFile();
                QAction *entry = menu->addAction(QStringLiteral("  ") + name);
                entry->setData(folder);
                QObject::connect(entry, &QAction::triggered, target, [target, entry] {
                    target->performAction("navigateToRecentDirectory:", entry);
                });
            }
        }
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Recent Operations"))->setEnabled(false);
    menu->addAction(QStringLiteral("  No recent operations"))->setEnabled(false);
    return menu;
}

void MainWindowGitCommands::popUp(QMenu *menu, QAction *sender)
{
    std::unique_ptr<QMenu> owned(menu);
    std::optional<QPoint> position;
    if (sender) {
        for (QObject *owner : sender->associatedObjects()) {
            auto *button = qobject_cast<QToolButton *>(owner);
            if (button && button->isVisible()) {
                position = button->mapToGlobal(QPoint(0, button->height()));
                break;
            }
        }
    }
    if (!position && window() && window()->isVisible()) {
        if (QMainWindow *main = m_window.window(); main && main->centralWidget()) {
            QWidget *content = main->centralWidget();
            position = content->mapToGlobal(content->rect().center());
        }
    }
    if (!position)
        return;
    owned->setParent(window(), owned->windowFlags());
    if (menuPresenter)
        menuPresenter(*owned, *position);
    else
        owned->exec(*position);
}

void MainWindowGitCommands::showSCM(QAction *sender)
{
    const std::optional<QString> folder = activeFolder();
    if (!folder)
        return;
    if (!isInsideGitFolder(*folder)) {
        showNotAGitRepositoryAlert();
        return;
    }
    popUp(makeSCMMenu(), sender);
}

void MainWindowGitCommands::showActions(QAction *sender)
{
    popUp(makeActionsMenu(), sender);
}

void MainWindowGitCommands::showActivities(QAction *sender)
{
    popUp(makeActivitiesMenu(), sender);
}
