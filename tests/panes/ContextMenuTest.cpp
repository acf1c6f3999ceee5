/*
 * Checks the pane's context menus by turning a QMenu into text: describe() flattens a whole menu
 * into lines, while find(), status() and trigger() reach one entry through a path of displayed
 * titles. The first tests fill a State by hand and build the menu from it, so selection, clipboard
 * and Git conditions need no real files. The later ones take the state from a live pane, trigger
 * entries and look at what the pane, the Git signal or a started program received. The clipboard
 * and the environment belong to the whole process, so tests that depend on them set them before
 * they build a menu.
 */
#include "PaneTestFixture.h"

#include "panes/PaneContextMenu.h"
#include "panes/PaneFileCommands.h"
#include "platform/FileClipboard.h"

#include <QAction>
#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QItemSelection>
#include <QMenu>
#include <QMimeData>

namespace {

using Menu = PaneContextMenu::Menu;
using State = PaneContextMenu::State;

// The title as the menu shows it: "&&" is an "&", a lone "&" only marks a mnemonic and is not seen.
QString displayed(const QAction *action)
{
    // For example, "&Open" comes out as "Open" and "Save && Quit" as "Save & Quit".
    const QString text = action->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The bound check lets a lone "&" at the very end drop out without a read past the
            // text. Taking the second "&" through ++i keeps it from being seen again as a marker
            // of its own.
            if (i + 1 < text.size() && text[i + 1] == '&')
                shown += text[++i];
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// One line per entry: "---" for separators, "Title >" before a submenu's indented entries,
// " (off)" for disabled and " (on)" for checked entries.
QStringList describe(const QMenu *menu, const QString &indent = {})
{
    QStringList lines;
    // actions() keeps the menu's order, so comparing two descriptions also compares the order of
    // the entries.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + "---";
        } else if (action->menu()) {
            // A submenu's title carries no state suffix, so a disabled submenu reads like an
            // enabled one here; status() tells them apart.
            lines << indent + displayed(action) + " >";
            // Each level adds two blanks. A test that looks for a nested entry in the list has to
            // include them, as in "  Editor".
            lines << describe(action->menu(), indent + "  ");
        } else {
            QString line = indent + displayed(action);
            if (!action->isEnabled())
                line += " (off)";
            // An unchecked entry gets no suffix and reads like one that can't be checked. One that
            // is both disabled and checked gets " (off) (on)", in that order.
            if (action->isCheckable() && action->isChecked())
                line += " (on)";
            lines << line;
        }
    }
    return lines;
}

// The entry at a "/"-separated path of titles, or null.
QAction *find(const QMenu *menu, const QString &path)
{
    // "View Options/Show Hidden Files" becomes two parts, one for each level. A title that itself
    // holds a "/" can't be reached this way.
    const QStringList parts = path.split('/');
    const QMenu *current = menu;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : current->actions()) {
            // The first match wins, so a second entry with the same title on the same level is
            // never found.
            if (!action->isSeparator() && displayed(action) == parts[i]) {
                found = action;
                break;
            }
        }
        // A missing title ends the search at whatever level it occurs. The last part returns its
        // action even when that action opens a submenu, so "Open With" alone yields the entry that
        // holds the list.
        if (!found || i == parts.size() - 1)
            return found;
        // A plain entry in the middle of a path has nothing below it to search.
        if (!found->menu())
            return nullptr;
        current = found->menu();
    }
    return nullptr;
}

// Returns void because ASSERT_NE needs that. On a missing entry it leaves only this helper with a
// recorded failure, and the calling test goes on.
void trigger(const QMenu *menu, const QString &path)
{
    QAction *action = find(menu, path);
    ASSERT_NE(action, nullptr) << qPrintable(path);
    action->trigger();
}

// "absent", "on" (enabled), "off" (disabled) or "checked".
QString status(const QMenu *menu, const QString &path)
{
    const QAction *action = find(menu, path);
    if (!action)
        return "absent";
    // Tested before the enabled state, so a checked entry reads "checked" even when it is
    // disabled.
    if (action->isCheckable() && action->isChecked())
        return "checked";
    return action->isEnabled() ? "on" : "off";
}

// No file is created under /data. The menu rules tested with these items work from the name and
// the folder flag, and the remaining fields keep their defaults.
FileItem item(const QString &name, bool folder = false)
{
    FileItem result;
    result.setUrl(QUrl::fromLocalFile("/data/" + name));
    result.name = name;
    result.isDirectory = folder;
    return result;
}

// The program need not be installed, because the menu takes its terminals from the State.
TerminalApp terminal(const QString &id, const QString &name)
{
    return TerminalApp{id, name, id, {}};
}

// The State may be made up, but the commands are those of the live pane, so a triggered entry acts
// on that pane.
class ContextMenuTest : public PaneTest
{
protected:
    PaneFileCommands &commands() { return pane->fileCommands(); }
    // The caller owns the menu. Actions returned by find() belong to it, so a test keeps the
    // pointer in a local variable for as long as it uses them.
    std::unique_ptr<QMenu> build(const State &state) { return PaneContextMenu::build(state, commands()); }
};

// The item menu's entries in order, for one plain file outside a repository.
TEST_F(ContextMenuTest, itemMenuShape)
{
    State state;
    state.selection = {item("notes.txt")};
    DesktopEntry editor;
    editor.name = "Editor";
    editor.filePath = "/apps/editor.desktop";
    state.applications = {editor};
    const auto menu = build(state);
    // Comparing the whole list pins down separators and order as well as titles. Paste and both
    // Git entries are off because neither clipboardHasFiles nor gitAnswered was set.
    EXPECT_EQ(describe(menu.get()), (QStringList{
        "Open", "Open With >", "  Editor", "---",
        "Copy", "Cut", "Paste (off)", "---",
        "Move to Trash", "Duplicate", "Compress…", "---",
        "Get Info", "---",
        "View Options >", "  Show Hidden Files", "  ---", "  Show Filters…", "---",
        "Git >", "  Clone Repository Here... (off)", "  Initialize Repository (off)"}));
    // Shortcuts and data are not part of describe()'s text and need checks of their own.
    EXPECT_EQ(find(menu.get(), "Open")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(find(menu.get(), "Move to Trash")->shortcut(), QKeySequence(Qt::Key_Delete));
    // The entry carries the path of the desktop file, so two applications with the same name could
    // still be told apart.
    EXPECT_EQ(find(menu.get(), "Open With/Editor")->data(), "/apps/editor.desktop");
}

// What the item menu shows, enables and checks, by selection, clipboard and Git state.
TEST_F(ContextMenuTest, itemMenuRules)
{
    // setUp changes a fresh State, and expected maps paths to the words of status(). Paths that
    // are not listed are not checked, so a case names just the entries its rule is about.
    struct Case {
        const char *what;
        std::function<void(State &)> setUp;
        QMap<QString, QString> expected;
    };
    const QList<Case> cases = {
        {"one file, files on the clipboard, hidden files shown",
         [](State &s) {
             s.selection = {item("a.txt")};
             s.clipboardHasFiles = true;
             s.showsHiddenFiles = true;
         },
         {{"Paste", "on"}, {"Protect Archive…", "absent"}, {"Add to Favorites", "absent"},
          {"View Options/Show Hidden Files", "checked"}, {"Open With", "on"}}},
        {"one zip file in capitals",
         [](State &s) { s.selection = {item("Backup.ZIP")}; },
         {{"Protect Archive…", "on"}, {"Paste", "off"}, {"View Options/Show Hidden Files", "on"}}},
        {"one folder named like an archive",
         [](State &s) { s.selection = {item("old.zip", true)}; },
         {{"Protect Archive…", "absent"}, {"Add to Favorites", "on"},
          {"Git/Clone Repository Here...", "off"}, {"Git/Initialize Repository", "off"}, {"Git/Stage", "absent"}}},
        {"one folder, the Git actions answered",
         [](State &s) {
             // With gitAnswered set, the two repository entries turn from "off", as in the folder
             // case above, to "on".
             s.selection = {item("dir", true)};
             s.gitAnswered = true;
         },
         {{"Git/Clone Repository Here...", "on"}, {"Git/Initialize Repository", "on"}}},
        {"three folders and a file",
         [](State &s) { s.selection = {item("A", true), item("B", true), item("C", true), item("d.txt")}; },
         {{"Add 3 Folders to Favorites", "on"}, {"Add to Favorites", "absent"}}},
        {"one modified file in a repository",
         [](State &s) {
             // Working changes enable Stage and, for a single file, add the "Stage Changes"
             // submenu with its hunks. As nothing is staged, Unstage is off and its submenu is
             // left out.
             s.selection = {item("m.txt")};
             s.inRepository = true;
             s.gitAnswered = true;
             s.workingChanges = true;
         },
         {{"Git/View Changes...", "on"}, {"Git/Stage", "on"}, {"Git/Stage Changes/View & Stage Hunks...", "on"},
          {"Git/Stage Changes/Stage All Hunks", "on"}, {"Git/Unstage", "off"}, {"Git/Unstage Changes", "absent"},
          {"Git/Discard Changes", "on"}, {"Git/View Diff", "on"}, {"Git/View History", "on"},
          {"Git/Commit...", "on"}, {"Git/Add to .gitignore", "on"}, {"Git/Clone Repository Here...", "absent"}}},
        {"two changed files in a repository",
         [](State &s) {
             // With two files, staging still works, but the hunk submenu disappears and the diff
             // and history entries are off.
             s.selection = {item("m.txt"), item("n.txt")};
             s.inRepository = true;
             s.gitAnswered = true;
             s.workingChanges = true;
         },
         {{"Git/Stage", "on"}, {"Git/Stage Changes", "absent"}, {"Git/View Diff", "off"},
          {"Git/View History", "off"}}},
        {"one staged file in a repository",
         [](State &s) {
             // The reverse of the working changes above: staged changes enable Unstage and its
             // submenu, while Stage and Discard Changes are off. The diff is on in both cases.
             s.selection = {item("s.txt")};
             s.inRepository = true;
             s.gitAnswered = true;
             s.stagedChanges = true;
         },
         {{"Git/Stage", "off"}, {"Git/Stage Changes", "absent"}, {"Git/Unstage", "on"},
          {"Git/Unstage Changes/Unstage All Hunks", "on"}, {"Git/Discard Changes", "off"}, {"Git/View Diff", "on"}}},
        {"one unchanged folder in a repository",
         [](State &s) {
             // With no changes, only the history has something to show. Being in a repository
             // removes the Initialize entry instead of disabling it.
             s.selection = {item("dir", true)};
             s.inRepository = true;
             s.gitAnswered = true;
         },
         {{"Git/Stage", "off"}, {"Git/Unstage", "off"}, {"Git/View Diff", "off"}, {"Git/View History", "on"},
          {"Git/Initialize Repository", "absent"}}},
    };
    for (const Case &c : cases) {
        // Names the case in each failure message, as all cases share the same check below.
        SCOPED_TRACE(c.what);
        // A new State for each case keeps one case's settings out of the next.
        State state;
        c.setUp(state);
        const auto menu = build(state);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(status(menu.get(), it.key()), it.value()) << qPrintable(it.key());
    }
}

// What the background menu shows and checks, by view, sort, terminals, clipboard and Git state.
TEST_F(ContextMenuTest, backgroundMenuRules)
{
    State base;
    // The default State describes the item menu, so the background has to be chosen explicitly.
    base.menu = Menu::background;
    {
        const auto menu = build(base);
        // With no terminal known, the entry stays a plain "Open in Terminal". List view and
        // sorting by name carry the check marks because the default State holds them.
        EXPECT_EQ(describe(menu.get()), (QStringList{
            "New Folder", "New File", "Paste (off)", "---",
            "Open in File Manager", "Open in Terminal", "Run Command...", "---",
            "Get Info", "Refresh", "---",
            "Show Hidden Files", "Show Filters…", "---",
            "View >", "  as Icons", "  as List (on)", "  as Columns",
            "Sort By >", "  Name (on)", "  Size", "  Date Modified", "  Kind", "---",
            "Git >", "  Clone Repository Here... (off)", "  Initialize Repository (off)"}));
    }

    struct Case {
        const char *what;
        std::function<void(State &)> setUp;
        QMap<QString, QString> expected;
    };
    const QList<Case> cases = {
        {"one terminal",
         [](State &s) {
             // A single terminal puts its own name in the title and needs no submenu.
             s.terminals = {terminal("kitty", "kitty")};
             s.preferredTerminal = s.terminals.first();
         },
         {{"Open in kitty", "on"}, {"Open in Terminal", "absent"}}},
        {"two terminals",
         [](State &s) {
             // Two terminals make a submenu: one "Open in" entry for the preferred terminal, then
             // each terminal by name. The preferred one is the last in the list, which shows that
             // preferredTerminal decides and not the order.
             s.terminals = {terminal("kitty", "kitty"), terminal("terminal", "GNOME Terminal")};
             s.preferredTerminal = s.terminals.last();
         },
         {{"Open in Terminal/Open in GNOME Terminal", "on"}, {"Open in Terminal/kitty", "on"},
          {"Open in Terminal/GNOME Terminal", "on"}, {"Open in GNOME Terminal", "absent"}}},
        {"column view sorted by size, hidden files shown, files on the clipboard",
         [](State &s) {
             // Each group has one check mark, so choosing columns and size also has to take the
             // marks off List and Name.
             s.viewMode = ViewMode::column;
             s.sortCriterion = SortCriterion::size;
             s.showsHiddenFiles = true;
             s.clipboardHasFiles = true;
         },
         {{"View/as Columns", "checked"}, {"View/as List", "on"}, {"Sort By/Size", "checked"},
          {"Sort By/Name", "on"}, {"Show Hidden Files", "checked"}, {"Paste", "on"}}},
        {"sorted by date created",
         [](State &s) { s.sortCriterion = SortCriterion::dateCreated; },
         {{"Sort By/Name", "on"}, {"Sort By/Size", "on"}, {"Sort By/Date Modified", "on"}, {"Sort By/Kind", "on"}}},
        {"in a repository",
         [](State &s) {
             // Stage All and Unstage All are on although neither workingChanges nor stagedChanges
             // is set, unlike Stage and Unstage in the item menu.
             s.inRepository = true;
             s.gitAnswered = true;
         },
         {{"Git/View Changes...", "on"}, {"Git/Stage All", "on"}, {"Git/Unstage All", "on"},
          {"Git/View History", "on"}, {"Git/Commit...", "on"}, {"Git/Clone Repository Here...", "absent"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from base and not from a default State, which would build the item menu.
        State state = base;
        c.setUp(state);
        const auto menu = build(state);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(status(menu.get(), it.key()), it.value()) << qPrintable(it.key());
    }
    State two = base;
    two.terminals = {terminal("kitty", "kitty"), terminal("alacritty", "Alacritty")};
    const auto menu = build(two);
    // The action holds the whole TerminalApp, so the chosen terminal is known without reading it
    // back from the title.
    EXPECT_EQ(find(menu.get(), "Open in Terminal/Alacritty")->data().value<TerminalApp>().id, "alacritty");
}

// A right click: the pane's state reaches the menu that is shown.
TEST_F(ContextMenuTest, rightClickShowsTheMenuForThePane)
{
    write(at("a.txt"));
    write(at("b.txt"));
    QDir().mkpath(at("Sub"));
    ASSERT_TRUE(show(root));
    QStringList shown;
    // Receives the finished menu in place of a popup, so nobody has to close one. The text is
    // taken during the call because the menu need not live on after it.
    commands().menuPresenter = [&](QMenu &menu, const QPoint &) { shown = describe(&menu); };
    // The clipboard is the process's: whatever an earlier test copied would enable Paste.
    QGuiApplication::clipboard()->clear();

    // A right click on an unselected row makes it the selection.
    const PaneItemModel *model = pane->itemModel();
    QItemSelection selection;
    for (const char *name : {"a.txt", "b.txt"})
        selection.select(model->index(rowOf(at(name)), 0), model->index(rowOf(at(name)), 0));
    pane->tableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Two selected rows are the precondition: the drop to one below then shows that the click
    // replaced the selection.
    ASSERT_EQ(pane->selectionManager().selectedCount(), 2);
    // The menu is presented before this call returns, so its text can be checked on the next lines
    // without waiting.
    pane->rightMouseDown(rowOf(at("Sub")), QPoint(10, 10));
    EXPECT_EQ(pane->selectionManager().selectedCount(), 1);
    // This entry appears for folders and not for plain files, so it shows that the menu was built
    // for Sub and not for the two files selected before.
    EXPECT_TRUE(shown.contains("Add to Favorites"));
    EXPECT_TRUE(shown.contains("Paste (off)"));

    // Text on the clipboard is not files; files are.
    QGuiApplication::clipboard()->setText("/etc/passwd");
    shown.clear();
    // Row -1 means that no row was hit, which gives the background menu; "New Folder" below
    // confirms it.
    pane->rightMouseDown(-1, QPoint(10, 10));
    EXPECT_TRUE(shown.contains("Paste (off)"));
    EXPECT_TRUE(shown.contains("New Folder"));
    // The two blanks are the submenu's indent, and the missing " (off)" is what shows that the
    // pane set gitAnswered.
    EXPECT_TRUE(shown.contains("  Initialize Repository")) << "the pane answers the Git entries";
    FileClipboard::write({url(at("a.txt"))}, false);
    pane->rightMouseDown(-1, QPoint(10, 10));
    // contains() compares whole lines, so "Paste (off)" from the menu before would not match.
    EXPECT_TRUE(shown.contains("Paste"));
}

// Entries reach the pane: view, sort, hidden files and the Git actions with their folder.
TEST_F(ContextMenuTest, entriesRunTheirCommands)
{
    QDir().mkpath(at("Sub"));
    ASSERT_TRUE(show(root));
    QList<QPair<QString, QVariant>> gitActions;
    // The recorder answers the Git entries in place of the pane's Git commands.
    QObject::disconnect(&commands(), &PaneFileCommands::gitActionRequested, nullptr, nullptr);
    QObject::connect(&commands(), &PaneFileCommands::gitActionRequested,
                     [&](const QString &action, const QVariant &folder) { gitActions.append({action, folder}); });

    // Unlike the states filled by hand above, this one is read from the pane, so it follows what
    // earlier entries changed.
    State background = commands().menuState(Menu::background);
    auto menu = build(background);
    trigger(menu.get(), "View/as Columns");
    EXPECT_EQ(pane->viewMode(), ViewMode::column);
    trigger(menu.get(), "Sort By/Size");
    // The view mode is read right after its trigger, but the sort gets time to finish first.
    settle();
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::size);
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.order, SortOrder::ascending);
    // The current criterion again turns the order round.
    menu = build(commands().menuState(Menu::background));
    // The menu was built again after the sort changed, so the mark has moved from Name to Size.
    EXPECT_EQ(status(menu.get(), "Sort By/Size"), "checked");
    trigger(menu.get(), "Sort By/Size");
    settle();
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.order, SortOrder::descending);
    // The header has to agree with the descriptor. Asking the model for the column keeps the test
    // independent of the column order.
    const QHeaderView *header = pane->tableView()->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), PaneItemModel::columnForCriterion(SortCriterion::size));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Reading the value first makes the test hold whatever the pane starts with.
    const bool hidden = pane->showsHiddenFiles();
    trigger(menu.get(), "Show Hidden Files");
    EXPECT_EQ(pane->showsHiddenFiles(), !hidden);
    settle();

    trigger(menu.get(), "Git/Initialize Repository");
    // Stops the test here if nothing was recorded, since the next line indexes the list.
    ASSERT_EQ(gitActions.size(), 1);
    EXPECT_EQ(gitActions[0].first, "handleInitRepositoryInCurrentDir");

    // From here on the name hides the item() helper. The selection takes a FileItem the pane
    // really lists, so its URL is that of the folder on disk.
    State item;
    item.selection = {pane->displayedItems().at(rowOf(at("Sub")))};
    // Without this the clone entry would be off, as the rules test shows.
    item.gitAnswered = true;
    menu = build(item);
    trigger(menu.get(), "Git/Clone Repository Here...");
    ASSERT_EQ(gitActions.size(), 2);
    // The colon is part of the action's name. The folder travels beside it and is Sub, the
    // selected item, not the pane's own folder.
    EXPECT_EQ(gitActions[1].first, "handleCloneRepositoryHere:");
    EXPECT_EQ(gitActions[1].second.toUrl(), url(at("Sub")));
}

// Open With lists the desktop entries for the file's type and starts the chosen one with
// the file as one argument, whatever its name holds.
TEST_F(ContextMenuTest, openWithStartsTheDesktopEntryWithExactArguments)
{
    const QString data = tempHome.home() + "/share";
    const QString calls = tempHome.home() + "/calls";
    QDir().mkpath(data + "/applications");
    QDir().mkpath(calls);
    const QString script = tempHome.home() + "/record.sh";
    {
        // The block closes the file before anything starts it: its buffer is written out, and
        // Linux refuses to run a file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each run writes to a file of its own and ends every argument with NUL, which can't occur
        // inside an argument, so blanks and quotes survive exactly. The rename to ".done" comes
        // last, so the waiting test never reads a half-written record.
        file.write("#!/bin/sh\nf=$(mktemp '" + calls.toUtf8() + "/call.XXXXXX')\n"
                   "printf '%s\\0' \"$@\" > \"$f\"\nmv \"$f\" \"$f.done\"\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The file is closed when the lambda returns, so each entry is complete on disk before the
    // menu looks for it.
    const auto desktopFile = [&](const QString &name, const QByteArray &body) {
        QFile file(data + "/applications/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + body);
    };
    // Recorder is the one that must appear. Images handles another type and Quiet is marked
    // NoDisplay, so both must stay out.
    desktopFile("recorder.desktop",
                "Name=Recorder\nExec=" + script.toUtf8() + " --open %f\nMimeType=text/plain;\n");
    desktopFile("images.desktop", "Name=Images\nExec=" + script.toUtf8() + " %f\nMimeType=image/png;\n");
    desktopFile("hidden.desktop", "Name=Quiet\nNoDisplay=true\nExec=" + script.toUtf8() + " %f\nMimeType=text/plain;\n");
    // The system folders stay for the MIME database; the test's own folder comes first.
    const QByteArray savedDataDirs = qgetenv("XDG_DATA_DIRS");
    // Set before the menu state is asked for, because the desktop entries are looked up then.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data) + ":/usr/local/share:/usr/share");

    // Each name would go wrong in its own way if a command line were put together as text: blanks
    // split it, quotes unbalance it and "$(...)" would run in a shell.
    const QStringList names = {"plain.txt", "with space.txt", "it's \"quoted\".txt", "-dash.txt", "$(touch x);.txt"};
    for (const QString &name : names)
        write(at(name));
    ASSERT_TRUE(show(root));
    QStringList paths;
    for (const QString &name : names)
        paths << at(name);

    // The first selected item decides the list; each selected item is opened on its own.
    pane->tableView()->selectAll();
    const auto menu = PaneContextMenu::build(commands().menuState(Menu::item), commands());
    const QAction *openWith = find(menu.get(), "Open With");
    // Stops before the submenu is reached through a null pointer.
    ASSERT_NE(openWith, nullptr);
    const QStringList applications = describe(openWith->menu());
    EXPECT_TRUE(applications.contains("Recorder"));
    EXPECT_FALSE(applications.contains("Images"));
    EXPECT_FALSE(applications.contains("Quiet"));
    // The system folders may add applications for text files, so the length has an upper limit and
    // no exact value.
    EXPECT_LE(applications.size(), 10);
    trigger(menu.get(), "Open With/Recorder");

    // The started programs run on their own, one for each of the five names, so the test waits for
    // five finished records.
    ASSERT_TRUE(waitUntil([&] { return QDir(calls).entryList({"*.done"}).size() == names.size(); }));
    // A set, because the programs may finish in any order.
    QSet<QStringList> recorded;
    for (const QString &call : QDir(calls).entryList({"*.done"})) {
        QFile file(calls + "/" + call);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList arguments;
        // A record such as "--open", NUL, path, NUL splits into three parts, the last of them
        // empty.
        for (const QByteArray &argument : file.readAll().split('\0'))
            arguments << QString::fromUtf8(argument);
        arguments.removeLast(); // after the last NUL
        recorded.insert(arguments);
    }
    QSet<QStringList> expected;
    // The fixed argument of the Exec line comes first, and the path follows as one separate
    // argument.
    for (const QString &path : paths)
        expected.insert({"--open", path});
    EXPECT_EQ(recorded, expected);
    // A file of this name would be the trace of a shell having run the last name.
    EXPECT_FALSE(QFileInfo::exists(root + "/x"));
    // A null array means that the variable was not set at all, which differs from set but empty,
    // so it is removed again.
    if (savedDataDirs.isNull())
        qunsetenv("XDG_DATA_DIRS");
    else
        qputenv("XDG_DATA_DIRS", savedDataDirs);
}

} // namespace
