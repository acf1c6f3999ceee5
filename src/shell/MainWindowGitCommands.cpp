#include "shell/MainWindowGitCommands.h"

#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "platform/DesktopApplications.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/GitToolbarMenus.h"
#include "shell/GitWindowOpener.h"
#include "shell/InteractiveRebaseBasePicker.h"
#include "shell/MainWindowController.h"

#include <QAction>

namespace {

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
    , m_queue(std::make_unique<GitRepositoryQueue>(window))
    , m_windows(std::make_unique<GitWindowOpener>(window, *m_queue))
    , m_menus(std::make_unique<GitToolbarMenus>(window, *m_queue))
    , m_rebasePicker(std::make_unique<InteractiveRebaseBasePicker>(window, *m_queue))
{
}

// The queue goes first: a running step finishes, queued ones are dropped; the parts that use it
// go after it.
MainWindowGitCommands::~MainWindowGitCommands()
{
    m_queue.reset();
}

void MainWindowGitCommands::registerActions()
{
    MainWindowController &w = m_window;
    const auto on = [&w]<typename Part>(const char *action, Part *part, void (Part::*command)()) {
        w.setActionHandler(action, [part, command](QAction *) { (part->*command)(); });
    };
    GitRepositoryQueue *queue = m_queue.get();
    GitWindowOpener *windows = m_windows.get();
    on("gitPush:", windows, &GitWindowOpener::gitPush);
    on("gitPull:", windows, &GitWindowOpener::gitPull);
    on("gitFetch:", windows, &GitWindowOpener::gitFetch);
    on("gitMerge:", windows, &GitWindowOpener::gitMerge);
    on("gitRebase:", windows, &GitWindowOpener::gitRebase);
    on("gitInteractiveRebase:", m_rebasePicker.get(), &InteractiveRebaseBasePicker::start);
    on("showReflog:", windows, &GitWindowOpener::showReflog);
    on("showTagManager:", windows, &GitWindowOpener::showTagManager);
    on("gitBlame:", windows, &GitWindowOpener::gitBlame);
    on("showStashManager:", windows, &GitWindowOpener::showStashManager);
    on("showGitStatus:", windows, &GitWindowOpener::showGitStatus);
    on("toggleGitChangesPanel:", windows, &GitWindowOpener::toggleGitChangesPanel);
    on("gitClone:", windows, &GitWindowOpener::gitClone);
    on("gitSync:", windows, &GitWindowOpener::gitSync);
    on("gitReset:", windows, &GitWindowOpener::gitReset);
    on("showSubmoduleManager:", windows, &GitWindowOpener::showSubmoduleManager);
    on("showCredentialManager:", windows, &GitWindowOpener::showCredentialManager);
    on("gitStageAll:", queue, &GitRepositoryQueue::stageAll);
    on("gitUnstageAll:", queue, &GitRepositoryQueue::unstageAll);
    on("gitStashChanges:", queue, &GitRepositoryQueue::stashChanges);
    on("gitPopStash:", queue, &GitRepositoryQueue::popStash);
    on("showGitBranches:", windows, &GitWindowOpener::showBranches);
    on("showGitHistory:", windows, &GitWindowOpener::showHistory);
    on("gitResolveConflicts:", windows, &GitWindowOpener::resolveConflicts);
    on("gitContinueOperation:", windows, &GitWindowOpener::continueOperation);
    on("gitAbortOperation:", windows, &GitWindowOpener::abortOperation);
    on("openInGitClient:", this, &MainWindowGitCommands::openInGitClient);
    GitToolbarMenus *menus = m_menus.get();
    w.setActionHandler("showSCM:", [menus](QAction *sender) { menus->showSCM(sender); });
    w.setActionHandler("showActions:", [menus](QAction *sender) { menus->showActions(sender); });
    w.setActionHandler("showActivities:", [menus](QAction *sender) { menus->showActivities(sender); });
}

void MainWindowGitCommands::connectPane(PaneViewController *pane, QObject *context)
{
    if (!pane || !context)
        return;
    GitWindowOpener *windows = m_windows.get();
    QObject::connect(pane, &PaneViewController::gitViewDiffRequested, context,
                     [windows](const FileItem &item) { windows->showFileDiffWindow(item.url(), std::nullopt); });
    QObject::connect(pane, &PaneViewController::gitViewDiffForStagingRequested, context,
                     [windows](const FileItem &item, DiffSourceType source) {
                         windows->showFileDiffWindow(item.url(), source == DiffSourceType::staged
                                                                   ? DiffView::DiffSourceType::staged
                                                                   : DiffView::DiffSourceType::workingTree);
                     });
    QObject::connect(pane, &PaneViewController::gitViewHistoryRequested, context,
                     [windows](const FileItem &item) { windows->showFileHistoryWindow(item.url()); });
    QObject::connect(pane, &PaneViewController::gitViewRepoHistoryRequested, context,
                     [windows] { windows->showRepositoryHistoryWindow(); });
    QObject::connect(pane, &PaneViewController::gitCommitRequested, context,
                     [this] { m_window.performAction("showGitStatus:", nullptr); });
    // The pane's Git bar: the pane has made itself the active one by now.
    QObject::connect(pane, &PaneViewController::gitWindowCommandRequested, context,
                     [this](const QByteArray &action) { m_window.performAction(action, nullptr); });
    GitRepositoryQueue *queue = m_queue.get();
    QObject::connect(pane, &PaneViewController::gitNestedRepositoryMet, context,
                     [queue, pane](const GitRepositoryPtr &repository, const QByteArray &relativePath,
                                   const std::function<void()> &added) {
                         if (pane->isViewLoaded())
                             queue->askToAddSubmodule(pane->view(), repository, relativePath, added);
                     });
    QObject::connect(pane, &PaneViewController::gitCloneRequested, context,
                     [windows, pane](const QUrl &folder) { windows->gitCloneInto(folder, pane); });
}

QList<GitBranch> MainWindowGitCommands::branchesForQuickSwitch() const
{
    return m_window.gitMenus().branches;
}

QList<GitCommit> MainWindowGitCommands::recentCommitsForStatusBar() const
{
    return m_window.gitMenus().recentCommits;
}

void MainWindowGitCommands::openInGitClient()
{
    const std::optional<QString> folder = m_queue->activeFolder();
    if (!folder)
        return;
    if (gitClientOpener && gitClientOpener(QUrl::fromLocalFile(*folder)))
        return;
    GitRepositoryQueue::showInformation(QStringLiteral("No Git Client Found"),
                                        QStringLiteral("No supported Git client application was found on your system."));
}
