#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SortDescriptor.h"
#include "filesystem/ViewMode.h"
#include "platform/DesktopEntry.h"
#include "settings/TerminalApp.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class PaneFileCommands;
class QMenu;

// The two right-click menus of a file pane, built afresh from one table of rows on every
// click. A row names its menu, the submenu that holds it, and the rules that show, enable and
// check it against the state read when the menu is built.
class PaneContextMenu
{
public:
    enum class Menu { item, background };

    // What the menus read, all at build time.
    struct State {
        Menu menu = Menu::item;
        QList<FileItem> selection;
        std::optional<QUrl> currentDirectory;
        ViewMode viewMode = ViewMode::list;
        SortCriterion sortCriterion = SortCriterion::name;
        bool showsHiddenFiles = false;
        bool clipboardHasFiles = false;
        // Git: whether the folder lies in a repository, and the selection's changes.
        bool inRepository = false;
        bool workingChanges = false;
        bool stagedChanges = false;
        // Someone runs the Git entries (the pane's Git actions are connected).
        bool gitAnswered = false;
        // The applications for the first selected item, and the installed terminals.
        QList<DesktopEntry> applications;
        QList<TerminalApp> terminals;
        std::optional<TerminalApp> preferredTerminal;

        bool singleFile() const { return selection.size() == 1 && !selection.first().isDirectory; }
        bool singleFolder() const { return selection.size() == 1 && selection.first().isDirectory; }
        int selectedFolderCount() const;
    };

    enum class Kind {
        action,
        separator,
        submenu,
        // One entry per application of the state (Open With).
        applications,
        // One entry per installed terminal of the state.
        terminals,
    };
    using Rule = std::function<bool(const State &)>;
    // Runs an entry; `data` is the entry's represented object (an application, a terminal, a folder).
    using Action = std::function<void(PaneFileCommands &commands, const QVariant &data)>;

    struct Row {
        Menu menu;
        // The id of the submenu that holds the row; empty at the menu's top level.
        QString parent;
        Kind kind = Kind::action;
        // Submenus: the id their rows name as parent.
        QString id;
        std::function<QString(const State &)> title;
        QKeySequence key;
        Rule shown;
        Rule enabled;
        Rule checked;
        Action action;
        // The represented object, when the row carries one.
        std::function<QVariant(const State &)> data;
    };

    // Every row of both menus, in menu order.
    static const QList<Row> &rows();

    // The menu for `state`; its entries call `commands`.
    static std::unique_ptr<QMenu> build(const State &state, PaneFileCommands &commands);

    // The Git entries hand their action's name and the entry's folder (when it has one) to this.
    static void performGitAction(PaneFileCommands &commands, const QString &action, const QVariant &data);
};
