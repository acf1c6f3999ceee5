/*
 * Builds the toolbar's three popup menus afresh from the state of the active local pane and shows
 * them below the pressed toolbar button or, failing that, in the middle of the window. A show
 * method gets a parentless menu from its make method and hands it to popUp, which owns it from
 * then on and destroys it when the popup has been answered. Entries act while they are triggered,
 * by sending an action name to the window or by calling the pane's file command. No menu is kept
 * between two popups.
 */
#include "shell/GitToolbarMenus.h"

#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/MainWindowController.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

GitToolbarMenus::GitToolbarMenus(MainWindowController &window, GitRepositoryQueue &queue)
    : m_window(window)
    , m_queue(queue)
{
}

// Tests the folder and then its ancestors one by one. For "/home/a/src" it looks for .git in
// "/home/a/src", "/home/a" and "/home", then stops, because the next parent is "/".
bool GitToolbarMenus::isInsideGitFolder(const QString &folder)
{
    // Without a trailing slash, path() below steps up by exactly one folder.
    QString current = QDir::cleanPath(folder);
    if (current.isEmpty())
        return false;
    // Handled apart, since the loop would test "//.git" here.
    if (current == QLatin1String("/"))
        return QFileInfo(QStringLiteral("/.git")).isDir();
    while (true) {
        if (QFileInfo(current + QStringLiteral("/.git")).isDir())
            return true;
        const QString parent = QFileInfo(current).path();
        // The first test ends a relative path: "src" leads to ".", whose parent is "." again.
        if (parent == current || parent == QLatin1String("/") || parent.isEmpty())
            return false;
        current = parent;
    }
}

QMenu *GitToolbarMenus::makeSCMMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Git Operations"));
    MainWindowController *target = &m_window;
    // The action name is kept as a bare pointer, so it must be a string literal, which lives as
    // long as the program.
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

QMenu *GitToolbarMenus::makeActionsMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Actions"));
    PaneViewController *pane = m_window.activeLocalPane();
    // Decided once for the whole menu: without a local pane or a selection every entry is shown
    // but disabled.
    const bool enabled = pane && pane->selectionManager().selectedCount() > 0;
    MainWindowController *target = &m_window;
    // The pane may close while the menu is open, so the entries check it again when they are
    // triggered.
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
              QKeySequence(Qt::Key_Delete));
    paneEntry(QStringLiteral("Rename"), &PaneFileCommands::handleRename, {});
    paneEntry(QStringLiteral("Duplicate"), &PaneFileCommands::handleDuplicate, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    menu->addSeparator();
    windowEntry(QStringLiteral("Get Info"), "getInfo:", QKeySequence(QStringLiteral("Ctrl+I")));
    windowEntry(QStringLiteral("Compress"), "compressFiles:", {});
    windowEntry(QStringLiteral("Share..."), "shareFile:", {});
    // Shown only: the keys belong to the menu bar and the pane.
    for (QAction *entry : menu->actions())
        entry->setShortcutContext(Qt::WidgetShortcut);
    return menu;
}

QMenu *GitToolbarMenus::makeActivitiesMenu() const
{
    auto *menu = new QMenu(QStringLiteral("Recent Activities"));
    menu->addAction(QStringLiteral("Recent Directories"))->setEnabled(false);
    if (PaneViewController *pane = m_window.activeLocalPane()) {
        const QList<QUrl> history = pane->navigationManager().backStack();
        if (history.isEmpty()) {
            menu->addAction(QStringLiteral("  No recent directories"))->setEnabled(false);
        } else {
            MainWindowController *target = &m_window;
            // Walks back from the end of the stack and lists ten folders at most: with 25 entries
            // i runs from 24 down to 15, with three from 2 down to 0.
            for (qsizetype i = history.size() - 1; i >= 0 && i >= history.size() - 10; --i) {
                const QUrl folder = history.at(i);
                // "/home/docs/" would have an empty file name without the cleaning. The root still
                // has none, so its whole path is shown instead.
                QString name = QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
                if (name.isEmpty())
                    name = folder.toLocalFile();
                QAction *entry = menu->addAction(QStringLiteral("  ") + name);
                // The URL travels with the entry, which is passed to the window as the sender of
                // the action.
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

void GitToolbarMenus::popUp(QMenu *menu, QAction *sender)
{
    // Destroys the menu on every way out, also when no position is found.
    std::unique_ptr<QMenu> owned(menu);
    std::optional<QPoint> position;
    if (sender) {
        // One action can sit on several widgets; the first visible tool button among them decides
        // the place.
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
    // The flags are passed again because setParent() without them would turn the popup into a
    // plain child widget inside the window.
    owned->setParent(window(), owned->windowFlags());
    // A replacement must be done with the menu when it returns, since the menu is destroyed right
    // after.
    if (menuPresenter)
        menuPresenter(*owned, *position);
    else
        owned->exec(*position);
}

void GitToolbarMenus::showSCM(QAction *sender)
{
    // Only this menu depends on a repository. The check looks for folders on disk and opens
    // nothing, so it runs here directly and not on the Git queue.
    const std::optional<QString> folder = m_queue.activeFolder();
    if (!folder)
        return;
    if (!isInsideGitFolder(*folder)) {
        m_queue.showNotAGitRepositoryAlert();
        return;
    }
    popUp(makeSCMMenu(), sender);
}

void GitToolbarMenus::showActions(QAction *sender)
{
    popUp(makeActionsMenu(), sender);
}

void GitToolbarMenus::showActivities(QAction *sender)
{
    popUp(makeActivitiesMenu(), sender);
}

QWidget *GitToolbarMenus::window() const
{
    return m_window.window();
}
