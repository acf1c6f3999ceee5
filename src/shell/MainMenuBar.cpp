#include "shell/MainMenuBar.h"

#include "platform/MenuKeys.h"
#include "settings/TerminalManager.h"
#include "shell/ResponderChain.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

constexpr auto Delegate = MainMenuBar::Target::Delegate;

QKeySequence key(const char *text)
{
    return QKeySequence(QString::fromLatin1(text));
}

void collectItems(const QMenu *menu, QList<QAction *> &into)
{
    for (QAction *item : menu->actions()) {
        if (item->menu())
            collectItems(item->menu(), into);
        else if (!item->isSeparator())
            into.append(item);
    }
}

} // namespace

MainMenuBar::MainMenuBar(QObject *parent)
    : QObject(parent)
{
    build();
    connect(qApp, &QApplication::focusChanged, this, &MainMenuBar::scheduleValidation);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainMenuBar::scheduleValidation);
    validateItems();
}

MainMenuBar::~MainMenuBar() = default;

QMenu *MainMenuBar::addMenu(const QString &title)
{
    auto owned = std::make_unique<QMenu>(title);
    QMenu *menu = owned.get();
    m_ownedMenus.push_back(std::move(owned));
    m_menus.append(menu);
    return menu;
}

QAction *MainMenuBar::addItem(QMenu *menu, const QString &title, const QKeySequence &shortcut,
                              const QByteArray &action, Target target, const QVariant &data)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(shortcut);
    // Menus of a window that is not key still answer their keys, as a menu bar shared by
    // all windows would; unanswered items are disabled, so their keys reach the widgets.
    item->setShortcutContext(Qt::ApplicationShortcut);
    item->setProperty(ActionProperty, action);
    item->setProperty(TargetsDelegateProperty, target == Target::Delegate);
    if (data.isValid())
        item->setData(data);
    connect(item, &QAction::triggered, this, [this, item] { trigger(item); });
    m_items.append(item);
    return item;
}

void MainMenuBar::build()
{
    // Keys: Command is Ctrl, Option is Alt, Control is Meta. Where two items would share a key,
    // the one earlier in the bar keeps it and the other has a key of its own: Qt fires neither
    // item of an ambiguous shortcut.
    QMenu *app = addMenu(QStringLiteral("Velmora"));
    addItem(app, QStringLiteral("About Velmora"), {}, "showAboutPanel:", Delegate);
    app->addSeparator();
    addItem(app, QStringLiteral("Preferences..."), key("Ctrl+,"), "showPreferences:", Delegate)
        ->setMenuRole(QAction::NoRole);
    app->addSeparator();
    addItem(app, QStringLiteral("Quit Velmora"), key("Ctrl+Q"), "terminate:")->setMenuRole(QAction::NoRole);

    QMenu *file = addMenu(QStringLiteral("File"));
    addItem(file, QStringLiteral("New Window"), key("Ctrl+N"), "newWindow:", Delegate);
    file->addSeparator();
    addItem(file, QStringLiteral("New Folder"), key("Ctrl+Shift+N"), "newFolder:");
    addItem(file, QStringLiteral("New File"), key("Ctrl+Alt+N"), "newFile:");
    file->addSeparator();
    addItem(file, QStringLiteral("Open"), key("Ctrl+O"), "openSelectedFile:");
    addItem(file, QStringLiteral("Open With..."), key("Ctrl+Shift+O"), "openSelectedFileWith:");
    file->addSeparator();
    addItem(file, QStringLiteral("Get Info"), key("Ctrl+I"), "getInfo:");
    file->addSeparator();
    addItem(file, QStringLiteral("Move to Trash"), QKeySequence(Qt::Key_Delete), "moveToTrash:");

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    addItem(edit, QStringLiteral("Undo"), key("Ctrl+Z"), "undo:");
    addItem(edit, QStringLiteral("Redo"), key("Ctrl+Shift+Z"), "redo:");
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), key("Ctrl+X"), "cut:");
    addItem(edit, QStringLiteral("Copy"), key("Ctrl+C"), "copy:");
    addItem(edit, QStringLiteral("Paste"), key("Ctrl+V"), "paste:");
    addItem(edit, QStringLiteral("Paste and Match Style"), key("Ctrl+Alt+Shift+V"), "pasteAsPlainText:");
    addItem(edit, QStringLiteral("Delete"), {}, "delete:");
    addItem(edit, QStringLiteral("Select All"), key("Ctrl+A"), "selectAll:");
    edit->addSeparator();
    QMenu *find = edit->addMenu(QStringLiteral("Find"));
    addItem(find, QStringLiteral("Find..."), key("Ctrl+F"), "performTextFinderAction:", Target::Responder, 1);
    addItem(find, QStringLiteral("Find Next"), key("Ctrl+G"), "performTextFinderAction:", Target::Responder, 2);
    addItem(find, QStringLiteral("Find Previous"), key("Ctrl+Shift+G"), "performTextFinderAction:", Target::Responder, 3);
    addItem(find, QStringLiteral("Use Selection for Find"), key("Ctrl+E"), "performTextFinderAction:",
            Target::Responder, 7);
    edit->addSeparator();
    QMenu *spelling = edit->addMenu(QStringLiteral("Spelling and Grammar"));
    addItem(spelling, QStringLiteral("Show Spelling and Grammar"), key("Ctrl+:"), "showGuessPanel:");
    addItem(spelling, QStringLiteral("Check Spelling"), key("Ctrl+;"), "checkSpelling:");

    // Filled by the favourites menu's controller.
    m_favoritesMenu = addMenu(QStringLiteral("Favorites"));

    QMenu *view = addMenu(QStringLiteral("View"));
    addItem(view, QStringLiteral("as Icons"), key("Ctrl+1"), "setViewModeIcons:");
    addItem(view, QStringLiteral("as List"), key("Ctrl+2"), "setViewModeList:");
    addItem(view, QStringLiteral("as Columns"), key("Ctrl+3"), "setViewModeColumns:");
    view->addSeparator();
    addItem(view, QStringLiteral("Show One Pane"), key("Ctrl+Alt+P"), "toggleDualPane:", Delegate)->setCheckable(true);
    addItem(view, QStringLiteral("Show Horizontal Panes"), {}, "toggleHorizontalPanes:", Delegate)->setCheckable(true);
    view->addSeparator();
    addItem(view, QStringLiteral("Hide Sidebar"), key("Ctrl+Alt+S"), "toggleShowSidebar:", Delegate)->setCheckable(true);
    addItem(view, QStringLiteral("Hide Tab Bar"), key("Ctrl+Shift+T"), "toggleShowTabBar:", Delegate);
    addItem(view, QStringLiteral("Hide Path Bar"), {}, "toggleShowStatusBar:", Delegate)->setCheckable(true);
    addItem(view, QStringLiteral("Show Preview"), key("Ctrl+Shift+P"), "toggleShowPreview:", Delegate)->setCheckable(true);
    view->addSeparator();
    addItem(view, QStringLiteral("Customize Toolbar..."), {}, "customizeToolbar:", Delegate);
    addItem(view, QStringLiteral("Hide Toolbar"), key("Ctrl+Alt+T"), "toggleShowToolbar:", Delegate)->setCheckable(true);
    view->addSeparator();
    addItem(view, QStringLiteral("New Tab"), MenuKeys::sequence(MenuKeys::newTab), "newTab:");
    addItem(view, QStringLiteral("Close Tab"), MenuKeys::sequence(MenuKeys::closeTab), "closeTab:");
    addItem(view, QStringLiteral("Show Next Tab"), key("Ctrl+PgDown"), "selectNextTab:");
    addItem(view, QStringLiteral("Show Previous Tab"), key("Ctrl+PgUp"), "selectPreviousTab:");
    // Ctrl+Shift+T already hides the tab bar.
    addItem(view, QStringLiteral("Reopen Closed Tab"), {}, "reopenLastClosedTab:");
    view->addSeparator();
    // F5 as well, as on every Linux desktop.
    addItem(view, QStringLiteral("Refresh"), key("Ctrl+R"), "refreshContents:")
        ->setShortcuts({key("Ctrl+R"), QKeySequence(Qt::Key_F5)});
    addItem(view, QStringLiteral("Swap Panes"), {}, "swapPanes:");
    addItem(view, QStringLiteral("Clone Pane"), key("Ctrl+Shift+C"), "clonePane:");
    addItem(view, QStringLiteral("Hide Invisible Files"), key("Ctrl+Shift+."), "toggleShowHiddenFiles:", Delegate)
        ->setCheckable(true);
    view->addSeparator();
    QMenu *sortBy = view->addMenu(QStringLiteral("Sort by"));
    for (const char *criterion : {"Name", "Date Modified", "Date Created", "Size", "Kind"})
        addItem(sortBy, QString::fromLatin1(criterion), {}, "sortBy:", Target::Responder, QString::fromLatin1(criterion));
    sortBy->addSeparator();
    addItem(sortBy, QStringLiteral("Mix Folders and Files"), {}, "toggleMixFoldersAndFiles:", Delegate)->setCheckable(true);
    QMenu *groupBy = view->addMenu(QStringLiteral("Group by"));
    const std::pair<const char *, const char *> groups[] = {
        {"None", "none"}, {"Kind", "kind"}, {"Date Modified", "dateModified"}, {"Date Created", "dateCreated"}, {"Size", "size"}};
    for (const auto &[title, represented] : groups)
        addItem(groupBy, QString::fromLatin1(title), {}, "groupBy:", Target::Responder, QString::fromLatin1(represented));
    view->addSeparator();
    addItem(view, QStringLiteral("Open in Terminal"), key("Ctrl+`"), "openInTerminal:");
    addItem(view, QStringLiteral("Run Command..."), key("Ctrl+Shift+`"), "showCommandRunner:");
    // Which installed terminal "Open in Terminal" starts: filled each time it opens.
    m_terminalChooser = view->addMenu(QStringLiteral("Default Terminal"));
    connect(m_terminalChooser, &QMenu::aboutToShow, this, &MainMenuBar::fillTerminalChooser);
    view->addSeparator();
    addItem(view, QStringLiteral("Enter Full Screen"), key("Meta+Ctrl+F"), "toggleFullScreen:");

    QMenu *go = addMenu(QStringLiteral("Go"));
    addItem(go, QStringLiteral("Back"), MenuKeys::sequence(MenuKeys::back), "navigateBack:");
    addItem(go, QStringLiteral("Forward"), MenuKeys::sequence(MenuKeys::forward), "navigateForward:");
    addItem(go, QStringLiteral("Enclosing Folder"), {}, "navigateUp:");
    go->addSeparator();
    addItem(go, QStringLiteral("Computer"), key("Ctrl+Alt+C"), "goToComputer:", Delegate);
    addItem(go, QStringLiteral("Home"), key("Ctrl+Shift+H"), "goToHome:", Delegate);
    addItem(go, QStringLiteral("Desktop"), key("Ctrl+Shift+D"), "goToDesktop:", Delegate);
    addItem(go, QStringLiteral("Documents"), key("Ctrl+Alt+O"), "goToDocuments:", Delegate);
    addItem(go, QStringLiteral("Downloads"), key("Ctrl+Alt+L"), "goToDownloads:", Delegate);
    addItem(go, QStringLiteral("Applications"), key("Ctrl+Shift+A"), "goToApplications:", Delegate);
    go->addSeparator();
    addItem(go, QStringLiteral("Network"), key("Ctrl+Shift+K"), "goToNetwork:", Delegate);
    addItem(go, QStringLiteral("Connect to Server..."), key("Ctrl+K"), "connectServer:");
    go->addSeparator();
    addItem(go, QStringLiteral("Go to Folder..."), key("Ctrl+L"), "goToFolder:");

    QMenu *git = addMenu(QStringLiteral("Git"));
    addItem(git, QStringLiteral("Clone Repository..."), {}, "gitClone:");
    git->addSeparator();
    addItem(git, QStringLiteral("Commit..."), MenuKeys::sequence(MenuKeys::commit), "showGitStatus:");
    addItem(git, QStringLiteral("Push..."), MenuKeys::sequence(MenuKeys::push), "gitPush:");
    addItem(git, QStringLiteral("Pull..."), MenuKeys::sequence(MenuKeys::pull), "gitPull:");
    // Ctrl+Shift+F belongs to "Show Favorites", earlier in the bar.
    addItem(git, QStringLiteral("Fetch..."), key("Ctrl+Alt+Shift+F"), "gitFetch:");
    addItem(git, QStringLiteral("Sync..."), key("Ctrl+Shift+Y"), "gitSync:");
    git->addSeparator();
    addItem(git, QStringLiteral("Blame..."), key("Ctrl+Shift+B"), "gitBlame:");
    git->addSeparator();
    QMenu *stash = git->addMenu(QStringLiteral("Stash"));
    addItem(stash, QStringLiteral("Stash Changes..."), key("Meta+Ctrl+S"), "gitStashChanges:");
    addItem(stash, QStringLiteral("Pop Stash"), {}, "gitPopStash:");
    stash->addSeparator();
    addItem(stash, QStringLiteral("Manage Stashes..."), {}, "showStashManager:");
    addItem(git, QStringLiteral("Tags..."), key("Ctrl+Alt+Shift+T"), "showTagManager:");
    git->addSeparator();
    addItem(git, QStringLiteral("Branches..."), key("Ctrl+B"), "showGitBranches:");
    addItem(git, QStringLiteral("History..."), key("Ctrl+H"), "showGitHistory:");
    addItem(git, QStringLiteral("Changes..."), key("Ctrl+Shift+0"), "showGitStatus:");
    addItem(git, QStringLiteral("Reflog..."), {}, "showReflog:");
    // The floating changes panel has no item of its own in the menu tables; without one it
    // could not be reached at all.
    addItem(git, QStringLiteral("Changes Panel"), {}, "toggleGitChangesPanel:");
    git->addSeparator();
    addItem(git, QStringLiteral("Merge..."), key("Ctrl+Shift+M"), "gitMerge:");
    addItem(git, QStringLiteral("Rebase..."), key("Ctrl+Shift+R"), "gitRebase:");
    addItem(git, QStringLiteral("Interactive Rebase..."), key("Meta+Ctrl+Shift+I"), "gitInteractiveRebase:");
    addItem(git, QStringLiteral("Reset HEAD..."), key("Meta+Ctrl+Shift+R"), "gitReset:");
    // Shown while the repository is in the middle of a merge, rebase, cherry-pick or revert.
    m_operationSeparator = git->addSeparator();
    m_operationTitleItem = git->addAction(QString());
    m_operationTitleItem->setEnabled(false);
    for (QAction *item : {addItem(git, QStringLiteral("Resolve Conflicts..."), {}, "gitResolveConflicts:"),
                          addItem(git, QStringLiteral("Continue"), {}, "gitContinueOperation:"),
                          addItem(git, QStringLiteral("Abort"), {}, "gitAbortOperation:")})
        m_operationItems.append(item);
    git->addSeparator();
    addItem(git, QStringLiteral("Submodules..."), {}, "showSubmoduleManager:");
    addItem(git, QStringLiteral("Manage Credentials..."), {}, "showCredentialManager:");
    git->addSeparator();
    addItem(git, QStringLiteral("Stage All Changes"), key("Ctrl+Alt+Shift+A"), "gitStageAll:");
    addItem(git, QStringLiteral("Unstage All Changes"), key("Ctrl+Shift+U"), "gitUnstageAll:");

    m_windowMenu = addMenu(QStringLiteral("Window"));
    addItem(m_windowMenu, QStringLiteral("Minimize"), key("Ctrl+M"), "miniaturize:");
    addItem(m_windowMenu, QStringLiteral("Zoom"), {}, "zoom:");
    m_windowMenu->addSeparator();
    addItem(m_windowMenu, QStringLiteral("Bring All to Front"), {}, "arrangeInFront:");
    m_windowMenu->addSeparator();
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainMenuBar::refreshWindowList);

    QMenu *help = addMenu(QStringLiteral("Help"));
    addItem(help, QStringLiteral("AI Assistant..."), key("Ctrl+J"), "showAIAssistant:", Delegate);
    help->addSeparator();
    addItem(help, QStringLiteral("View Logs..."), {}, "showLogViewer:", Delegate);
    addItem(help, QStringLiteral("Open Log File Location"), {}, "openLogFileLocation:", Delegate);
    help->addSeparator();
    addItem(help, QStringLiteral("Generate Diagnostic Report..."), {}, "generateDiagnosticReport:", Delegate);
    help->addSeparator();
    addItem(help, QStringLiteral("Reset All Defaults..."), {}, "resetAllDefaults:", Delegate);

    // Every menu, nested ones too, shows its items as they are at that moment.
    QList<QMenu *> all = m_menus;
    for (int i = 0; i < all.size(); ++i) {
        for (QAction *item : all[i]->actions()) {
            if (item->menu())
                all.append(item->menu());
        }
        connect(all[i], &QMenu::aboutToShow, this, &MainMenuBar::validateItems);
    }
}

QMenu *MainMenuBar::menu(const QString &title) const
{
    for (QMenu *menu : m_menus) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

QByteArray MainMenuBar::actionName(const QAction *item)
{
    return item ? item->property(ActionProperty).toByteArray() : QByteArray();
}

QAction *MainMenuBar::findAction(const QByteArray &action) const
{
    const QList<QAction *> found = itemsFor(action);
    return found.isEmpty() ? nullptr : found.first();
}

QList<QAction *> MainMenuBar::itemsFor(const QByteArray &action) const
{
    QList<QAction *> items;
    for (QMenu *menu : m_menus)
        collectItems(menu, items);
    QList<QAction *> found;
    for (QAction *item : items) {
        if (actionName(item) == action)
            found.append(item);
    }
    return found;
}

void MainMenuBar::setDelegateHandler(const QByteArray &action, Handler handler, std::function<bool()> enabled)
{
    if (handler)
        m_delegateCommands.insert(action, {std::move(handler), std::move(enabled)});
    else
        m_delegateCommands.remove(action);
    scheduleValidation();
}

QMenuBar *MainMenuBar::installOn(QMainWindow *window)
{
    auto *bar = new QMenuBar(window);
    for (QMenu *menu : m_menus)
        bar->addMenu(menu);
    window->setMenuBar(bar);
    scheduleValidation();
    return bar;
}

bool MainMenuBar::isEnabled(const QAction *item) const
{
    const QByteArray action = actionName(item);
    if (item->property(TargetsDelegateProperty).toBool()) {
        const auto found = m_delegateCommands.constFind(action);
        if (found == m_delegateCommands.cend() || QApplication::activeModalWidget())
            return false;
        return !found->enabled || found->enabled();
    }
    ResponderChain::Context context = ResponderChain::current();
    context.keyMainWindow = keyMainWindow ? keyMainWindow() : nullptr;
    return ResponderChain::responds(context, action);
}

void MainMenuBar::validateItems()
{
    m_validationScheduled = false;
    for (QAction *item : std::as_const(m_items))
        item->setEnabled(isEnabled(item));
    const std::optional<QString> operation = operationInProgressTitle ? operationInProgressTitle() : std::nullopt;
    if (m_operationTitleItem) {
        m_operationTitleItem->setText(operation.value_or(QString()));
        m_operationTitleItem->setVisible(operation.has_value());
        m_operationSeparator->setVisible(operation.has_value());
    }
    for (QAction *item : std::as_const(m_operationItems))
        item->setVisible(operation.has_value());
}

void MainMenuBar::scheduleValidation()
{
    // Focus changes come in bursts, also while windows are being torn down: validate once
    // the event loop is back.
    if (m_validationScheduled)
        return;
    m_validationScheduled = true;
    QTimer::singleShot(0, this, &MainMenuBar::validateItems);
}

bool MainMenuBar::trigger(QAction *item)
{
    const QByteArray action = actionName(item);
    bool answered = false;
    if (item->property(TargetsDelegateProperty).toBool()) {
        const auto found = m_delegateCommands.constFind(action);
        if (found != m_delegateCommands.cend() && (!found->enabled || found->enabled())) {
            const Handler handler = found->handler;
            handler(item);
            answered = true;
        }
    } else {
        ResponderChain::Context context = ResponderChain::current();
        context.keyMainWindow = keyMainWindow ? keyMainWindow() : nullptr;
        answered = ResponderChain::perform(context, action, item);
    }
    scheduleValidation();
    return answered;
}

void MainMenuBar::fillTerminalChooser()
{
    m_terminalChooser->clear();
    const std::optional<TerminalApp> preferred = TerminalManager::shared().preferredTerminal();
    const QList<TerminalApp> terminals = TerminalManager::shared().availableTerminals();
    if (terminals.isEmpty()) {
        m_terminalChooser->addAction(QStringLiteral("No Terminal Found"))->setEnabled(false);
        return;
    }
    for (const TerminalApp &terminal : terminals) {
        QAction *entry = m_terminalHandler.makeChooserAction(terminal, m_terminalChooser);
        entry->setCheckable(true);
        entry->setChecked(preferred && preferred->id == terminal.id);
        m_terminalChooser->addAction(entry);
    }
}

void MainMenuBar::refreshWindowList()
{
    for (QAction *entry : std::as_const(m_windowListItems))
        delete entry;
    m_windowListItems.clear();
    const QWidget *active = QApplication::activeWindow();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const bool listed = window->isVisible() && window->windowType() != Qt::Popup
            && window->windowType() != Qt::ToolTip && !window->testAttribute(Qt::WA_DontShowOnScreen);
        if (!listed || (window->windowFlags() & Qt::FramelessWindowHint))
            continue;
        const QString title = window->windowTitle().isEmpty() ? QStringLiteral("Velmora") : window->windowTitle();
        QAction *entry = m_windowMenu->addAction(title);
        entry->setCheckable(true);
        entry->setChecked(window == active);
        QPointer<QWidget> target(window);
        connect(entry, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowListItems.append(entry);
    }
}
