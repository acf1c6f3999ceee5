#include "shell/MainWindowNavigationCommands.h"

#include "logging/ErrorAlertHelper.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/PlatformError.h"
#include "platform/StandardOutput.h"
#include "settings/PreferencesManager.h"
#include "platform/CommandProcess.h"
#include "platform/ui/CommandRunnerView.h"
#include "shell/MainWindowController.h"
#include "shell/StatusBarController.h"
#include "settings/TerminalManager.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using StandardOutput::printLine;

struct GroupCommand {
    const char *action;
    GroupBy groupBy;
    const char *line;
};

constexpr GroupCommand groupCommands[] = {
    {"groupByNone:", GroupBy::none, "Group by: None"},
    {"groupBySize:", GroupBy::size, "Group by: Size"},
    {"groupByKind:", GroupBy::kind, "Group by: Kind"},
    {"groupByModified:", GroupBy::modified, "Group by: Modified"},
    {"groupByCreated:", GroupBy::created, "Group by: Created"},
    {"groupByAdded:", GroupBy::added, "Group by: Added"},
};

// A checkable sender (a toolbar toggle) shows the new state.
void setSenderState(QAction *sender, bool on)
{
    if (sender && sender->isCheckable())
        sender->setChecked(on);
}

PaneViewController *localPaneOf(PaneContainerController *side)
{
    return side ? side->paneViewController() : nullptr;
}

} // namespace

MainWindowNavigationCommands::MainWindowNavigationCommands(MainWindowController &window)
    : m_window(window)
{
}

void MainWindowNavigationCommands::registerActions()
{
    const auto plain = [this](void (MainWindowNavigationCommands::*command)()) {
        return [this, command](QAction *) { (this->*command)(); };
    };
    const auto withSender = [this](void (MainWindowNavigationCommands::*command)(QAction *)) {
        return [this, command](QAction *sender) { (this->*command)(sender); };
    };
    MainWindowController &w = m_window;
    w.setActionHandler("navigateBack:", plain(&MainWindowNavigationCommands::navigateBack));
    w.setActionHandler("navigateForward:", plain(&MainWindowNavigationCommands::navigateForward));
    w.setActionHandler("navigateUp:", plain(&MainWindowNavigationCommands::navigateUp));
    w.setActionHandler("goToFolder:", plain(&MainWindowNavigationCommands::goToFolder));
    w.setActionHandler("toggleSyncBrowsing:", withSender(&MainWindowNavigationCommands::toggleSyncBrowsing));
    // The toolbar's "Sync" item is Sync Browsing under another name.
    w.setActionHandler("syncFiles:", withSender(&MainWindowNavigationCommands::toggleSyncBrowsing));
    w.setActionHandler("clonePane:", plain(&MainWindowNavigationCommands::clonePane));
    w.setActionHandler("swapPanes:", plain(&MainWindowNavigationCommands::swapPanes));
    w.setActionHandler("setViewModeIcons:", [this](QAction *) { setViewMode(ViewMode::icon); });
    w.setActionHandler("setViewModeList:", [this](QAction *) { setViewMode(ViewMode::list); });
    w.setActionHandler("setViewModeColumns:", [this](QAction *) { setViewMode(ViewMode::column); });
    w.setActionHandler("changeViewMode:", withSender(&MainWindowNavigationCommands::changeViewMode));
    w.setActionHandler("sortBy:", withSender(&MainWindowNavigationCommands::sortBy));
    for (const GroupCommand &command : groupCommands) {
        const GroupBy value = command.groupBy;
        const QString line = QString::fromLatin1(command.line);
        w.setActionHandler(command.action, [this, value, line](QAction *sender) {
            printLine(line);
            groupBy(value, sender);
        });
    }
    w.setActionHandler("toggleFavorites:", withSender(&MainWindowNavigationCommands::toggleFavorites));
    w.setActionHandler("togglePreview:", withSender(&MainWindowNavigationCommands::togglePreview));
    w.setActionHandler("toggleHiddenFiles:", plain(&MainWindowNavigationCommands::toggleHiddenFiles));
    w.setActionHandler("showFilter:", plain(&MainWindowNavigationCommands::showFilter));
    w.setActionHandler("quickLook:", plain(&MainWindowNavigationCommands::quickLook));
    w.setActionHandler("refreshContents:", plain(&MainWindowNavigationCommands::refreshPane));
    w.setActionHandler("refreshPane:", plain(&MainWindowNavigationCommands::refreshPane));
    w.setActionHandler("navigateToRecentDirectory:",
                       withSender(&MainWindowNavigationCommands::navigateToRecentDirectory));
    w.setActionHandler("openInTerminal:", plain(&MainWindowNavigationCommands::openInTerminal));
    w.setActionHandler("showCommandRunner:", plain(&MainWindowNavigationCommands::showCommandRunner));
    // Kept for the items that still name them; the toolbar's view control sends the command above.
    w.setActionHandler("changeView:", [](QAction *) { printLine(QStringLiteral("Change view")); });
    w.setActionHandler("changeLayout:", plain(&MainWindowNavigationCommands::changeLayout));
    // The View menu's "Group by" items carry the grouping's name.
    w.setActionHandler("groupBy:", [this](QAction *sender) {
        printLine(QStringLiteral("Group by"));
        if (!sender || sender->data().typeId() != QMetaType::QString)
            return;
        if (const std::optional<GroupBy> value = groupByForName(sender->data().toString()))
            groupBy(*value, sender);
    });
}

// Panes

PaneViewController *MainWindowNavigationCommands::activeLocalPane() const
{
    return localPaneOf(m_window.activePaneController());
}

std::optional<QUrl> MainWindowNavigationCommands::activeFolder() const
{
    const PaneViewController *pane = activeLocalPane();
    return pane ? pane->currentDirectory() : std::nullopt;
}

PaneViewController *MainWindowNavigationCommands::otherLocalPane() const
{
    return localPaneOf(m_window.otherPaneController());
}

// Mappings

std::pair<SortCriterion, SortOrder> MainWindowNavigationCommands::sortChoice(const QString &title)
{
    if (title == QLatin1String("Date Modified"))
        return {SortCriterion::dateModified, SortOrder::descending};
    if (title == QLatin1String("Date Created"))
        return {SortCriterion::dateCreated, SortOrder::descending};
    if (title == QLatin1String("Size"))
        return {SortCriterion::size, SortOrder::descending};
    if (title == QLatin1String("Kind"))
        return {SortCriterion::kind, SortOrder::ascending};
    return {SortCriterion::name, SortOrder::ascending};
}

std::optional<GroupBy> MainWindowNavigationCommands::groupByForName(const QString &name)
{
    static const std::pair<const char *, GroupBy> names[] = {
        {"none", GroupBy::none},
        {"size", GroupBy::size},
        {"kind", GroupBy::kind},
        {"dateModified", GroupBy::modified},
        {"dateCreated", GroupBy::created},
        {"dateAdded", GroupBy::added},
    };
    for (const auto &[text, value] : names) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

std::optional<ViewMode> MainWindowNavigationCommands::viewModeForSegment(int segment)
{
    switch (segment) {
    case 0: return ViewMode::icon;
    case 1: return ViewMode::list;
    case 2: return ViewMode::column;
    default: return std::nullopt;
    }
}

QString MainWindowNavigationCommands::expandedFolderPath(const QString &text)
{
    const QString path = text.trimmed();
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Back, forward, up

void MainWindowNavigationCommands::queueNavigationButtonsUpdate()
{
    QPointer<MainWindowController> window(&m_window);
    const auto update = [window] {
        if (window)
            window->updateNavigationButtons();
    };
    QTimer::singleShot(0, &m_window, update);
    // The pane takes on its new history once the folder is listed: the buttons follow then.
    if (PaneViewController *pane = activeLocalPane(); pane && pane->isListing()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(pane, &PaneViewController::displayedItemsChanged, &m_window,
                                       [update, connection] {
                                           QObject::disconnect(*connection);
                                           update();
                                       });
    }
}

void MainWindowNavigationCommands::navigateBack()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->goBack();
    queueNavigationButtonsUpdate();
}

void MainWindowNavigationCommands::navigateForward()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->goForward();
    queueNavigationButtonsUpdate();
}

void MainWindowNavigationCommands::navigateUp()
{
    PaneViewController *pane = activeLocalPane();
    const std::optional<QUrl> folder = activeFolder();
    if (!pane || !folder)
        return;
    const QString path = QDir::cleanPath(folder->toLocalFile());
    const QString parent = QFileInfo(path).path();
    // The root has no enclosing folder.
    if (parent == path)
        return;
    pane->navigate(QUrl::fromLocalFile(parent));
    queueNavigationButtonsUpdate();
}

// Go to Folder

void MainWindowNavigationCommands::goToFolder()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Go to Folder");
    alert.message = QStringLiteral("Enter the path to the folder:");
    alert.textField = QString();
    alert.placeholder = QStringLiteral("/path/to/folder or ~/folder");
    alert.buttons = {QStringLiteral("Go"), QStringLiteral("Cancel")};
    QPointer<MainWindowController> window(&m_window);
    AlertPresenter::shared().present(alert, [this, window](const AlertPresenter::Response &response) {
        if (window && response.buttonIndex == 0)
            goToFolderPath(response.text);
    });
}

void MainWindowNavigationCommands::goToFolderPath(const QString &text)
{
    const QString path = expandedFolderPath(text);
    if (path.isEmpty())
        return;
    // A relative path starts at the folder shown, as a shell would take it there.
    QString absolute = path;
    if (QDir::isRelativePath(absolute)) {
        const std::optional<QUrl> folder = activeFolder();
        absolute = (folder ? folder->toLocalFile() : QDir::homePath()) + QLatin1Char('/') + path;
    }
    PaneViewController *pane = activeLocalPane();
    if (!pane)
        return;
    QPointer<MainWindowController> window(&m_window);
    pane->navigateIfFolder(QFile::encodeName(QDir::cleanPath(absolute)), [window, path] {
        const PlatformError error = PlatformError::file(
            PlatformError::NoSuchFile, QStringLiteral("The folder \"%1\" doesn't exist.").arg(path));
        ErrorAlertHelper::shared().handleError(error, QStringLiteral("Go to Folder"),
                                               window ? window->window() : nullptr);
    });
}

// Both panes

void MainWindowNavigationCommands::changeLayout()
{
    // Through the setting, so that every window and the View menu's check mark follow.
    PreferencesManager &preferences = PreferencesManager::shared();
    preferences.setHorizontalPanes(!preferences.horizontalPanes());
}

void MainWindowNavigationCommands::toggleSyncBrowsing(QAction *sender)
{
    const bool enabled = !m_window.syncBrowsingEnabled();
    m_window.setSyncBrowsingEnabled(enabled);
    setSenderState(sender, enabled);
    StatusBarController *statusBar = m_window.statusBar();
    if (statusBar)
        statusBar->showStatusMessage(enabled ? syncEnabledMessage : syncDisabledMessage);
    if (enabled) {
        // Both panes start out aligned.
        const std::optional<QUrl> folder = activeFolder();
        PaneViewController *other = otherLocalPane();
        if (folder && other)
            other->navigate(*folder);
    }
    QPointer<MainWindowController> window(&m_window);
    QTimer::singleShot(syncMessageDurationMs, &m_window, [window] {
        if (window && window->statusBar())
            window->statusBar()->hideStatusMessage();
    });
}

void MainWindowNavigationCommands::clonePane()
{
    const std::optional<QUrl> folder = activeFolder();
    PaneViewController *other = otherLocalPane();
    if (folder && other)
        other->navigate(*folder);
}

void MainWindowNavigationCommands::swapPanes()
{
    PaneViewController *left = localPaneOf(m_window.leftPaneController());
    PaneViewController *right = localPaneOf(m_window.rightPaneController());
    if (!left || !right || !left->currentDirectory() || !right->currentDirectory())
        return;
    const QUrl leftFolder = *left->currentDirectory();
    const QUrl rightFolder = *right->currentDirectory();
    PaneViewController *active = activeLocalPane();
    if (!m_window.syncBrowsingEnabled() || (active != left && active != right) || leftFolder == rightFolder) {
        left->navigate(rightFolder);
        right->navigate(leftFolder);
        return;
    }
    // Synchronised browsing carries the active pane's new folder over to the other pane once it
    // is listed; only after that does the other pane take the active pane's old folder, so that
    // the two really exchange their folders.
    PaneViewController *other = active == left ? right : left;
    const QUrl activeTarget = *other->currentDirectory();
    const QUrl otherTarget = *active->currentDirectory();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(active, &PaneViewController::displayedItemsChanged, other,
                                   [active, other, activeTarget, otherTarget, connection] {
                                       QObject::disconnect(*connection);
                                       // A failed or overtaken move leaves the other pane alone.
                                       if (active->currentDirectory() == activeTarget)
                                           other->navigate(otherTarget);
                                   });
    active->navigate(activeTarget);
}

// View

void MainWindowNavigationCommands::setViewMode(ViewMode mode)
{
    if (PaneViewController *pane = activeLocalPane())
        pane->setViewMode(mode);
}

void MainWindowNavigationCommands::changeViewMode(QAction *sender)
{
    if (!sender)
        return;
    bool isNumber = false;
    const int segment = sender->data().toInt(&isNumber);
    if (!isNumber)
        return;
    if (const std::optional<ViewMode> mode = viewModeForSegment(segment))
        setViewMode(*mode);
}

void MainWindowNavigationCommands::sortBy(QAction *sender)
{
    if (!sender || sender->data().typeId() != QMetaType::QString)
        return;
    const auto [criterion, order] = sortChoice(sender->data().toString());
    SortDescriptor descriptor;
    descriptor.criterion = criterion;
    descriptor.order = order;
    descriptor.foldersFirst = !PreferencesManager::shared().mixFoldersAndFiles();
    PaneViewController *pane = activeLocalPane();
    if (!pane)
        return;
    // For the pane as it is now; a folder opened later brings its own settings.
    pane->filterSortManager().sortDescriptor = descriptor;
    pane->updateSortIndicators();
    pane->refresh();
}

void MainWindowNavigationCommands::groupBy(GroupBy groupBy, QAction *sender)
{
    // Radio-style marks in the sender's own menu, whatever the pane shows.
    if (sender) {
        for (QObject *owner : sender->associatedObjects()) {
            auto *menu = qobject_cast<QMenu *>(owner);
            if (!menu)
                continue;
            for (QAction *item : menu->actions()) {
                if (item->isSeparator())
                    continue;
                item->setCheckable(true);
                item->setChecked(false);
            }
            sender->setCheckable(true);
            sender->setChecked(true);
            break;
        }
    }
    if (PaneViewController *pane = activeLocalPane())
        pane->setGroupBy(groupBy);
}

void MainWindowNavigationCommands::toggleFavorites(QAction *sender)
{
    PreferencesManager &preferences = PreferencesManager::shared();
    const bool show = !preferences.showSidebar();
    preferences.setShowSidebar(show);
    setSenderState(sender, show);
}

void MainWindowNavigationCommands::togglePreview(QAction *sender)
{
    PreferencesManager &preferences = PreferencesManager::shared();
    const bool show = !preferences.showPreviewPane();
    preferences.setShowPreviewPane(show);
    setSenderState(sender, show);
}

void MainWindowNavigationCommands::toggleHiddenFiles()
{
    // The pane's own command stores the folder's opposite choice and applies it.
    if (PaneViewController *pane = activeLocalPane(); pane && pane->currentDirectory())
        pane->fileCommands().handleToggleHiddenFiles();
}

void MainWindowNavigationCommands::showFilter()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->fileCommands().handleShowFilters();
}

void MainWindowNavigationCommands::quickLook()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->toggleQuickLook();
}

void MainWindowNavigationCommands::refreshPane()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->refresh();
}

void MainWindowNavigationCommands::navigateToRecentDirectory(QAction *sender)
{
    if (!sender || sender->data().typeId() != QMetaType::QUrl)
        return;
    const QUrl folder = sender->data().toUrl();
    if (!folder.isLocalFile())
        return;
    if (PaneViewController *pane = activeLocalPane())
        pane->navigate(folder);
}

// Tools

void MainWindowNavigationCommands::openInTerminal()
{
    if (const std::optional<QUrl> folder = activeFolder())
        TerminalManager::shared().openTerminal(*folder);
}

void MainWindowNavigationCommands::showCommandRunner()
{
    if (const std::optional<QUrl> folder = activeFolder())
        CommandRunnerView::showCommandRunnerPanel(folder, m_window.window());
}
