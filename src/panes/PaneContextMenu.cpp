/*
 * Turns a table of rows into a file pane's right-click menu. The table is made once and holds no
 * state of its own: titles, rules and data are functions that build() calls with the State it is
 * given. build() walks the rows in order, drops those of the other menu or whose shown rule fails,
 * and adds an action, a separator, a submenu or a run of entries for the rest. Triggering an entry
 * calls a PaneFileCommands method directly, while Git entries go through performGitAction() and
 * leave as a signal carrying the action's name. A submenu's row has to come before the rows that
 * name it as parent.
 */
#include "panes/PaneContextMenu.h"

#include "panes/PaneFileCommands.h"

#include <QAction>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace {

using Menu = PaneContextMenu::Menu;
using Kind = PaneContextMenu::Kind;
using Row = PaneContextMenu::Row;
using State = PaneContextMenu::State;
using C = PaneFileCommands;

// Submenu ids, matched by equality in build() and in the Git pass at the end of makeRows(). That
// pass looks at the parent id alone and not at the menu, so an id must stay distinct across both
// menus.
const QString itemGit = QStringLiteral("item.git");
const QString itemViewOptions = QStringLiteral("item.viewOptions");
const QString itemOpenWith = QStringLiteral("item.openWith");
const QString itemStageChanges = QStringLiteral("item.git.stageChanges");
const QString itemUnstageChanges = QStringLiteral("item.git.unstageChanges");
const QString backgroundTerminal = QStringLiteral("background.terminal");
const QString backgroundView = QStringLiteral("background.view");
const QString backgroundSort = QStringLiteral("background.sort");
const QString backgroundGit = QStringLiteral("background.git");

// Wraps a fixed title in the function form that Row::title needs. The title is captured by value
// because the table outlives the call that made it.
std::function<QString(const State &)> text(const QString &title)
{
    return [title](const State &) { return title; };
}

// Adapts a command without arguments to the Action signature and drops the entry's data. The table
// stores only the member pointer; the object to call it on arrives when the entry is triggered, so
// one table serves any pane.
PaneContextMenu::Action call(void (C::*method)())
{
    return [method](C &commands, const QVariant &) { (commands.*method)(); };
}

// Like call(), but hands the entry's data on. Used for the application and terminal rows, where
// one row yields several entries that differ only in their data.
PaneContextMenu::Action callWith(void (C::*method)(const QVariant &))
{
    return [method](C &commands, const QVariant &data) { (commands.*method)(data); };
}

// The name is passed on exactly as written, including a trailing colon where there is one, so
// changing a name here also changes what the receivers of the signal get.
PaneContextMenu::Action git(const QString &name)
{
    return [name](C &commands, const QVariant &data) { PaneContextMenu::performGitAction(commands, name, data); };
}

// Qt maps Qt::CTRL to the Command key on macOS and to Ctrl elsewhere.
QKeySequence command(Qt::Key key)
{
    return QKeySequence(Qt::CTRL | key);
}

// These two are exact opposites, so rows split between them never appear together.
bool withRepository(const State &state) { return state.inRepository; }
bool withoutRepository(const State &state) { return !state.inRepository; }

// Row is filled by position here and in the helpers below, so a field added or moved in the struct
// has to be matched in each of them. A rule left out stays an empty function, which build() takes
// as shown, enabled and not checkable. The data field is left empty; rows that need it set it
// afterwards.
Row entry(Menu menu, const QString &parent, const QString &title, PaneContextMenu::Action action,
          QKeySequence key = {}, PaneContextMenu::Rule shown = {}, PaneContextMenu::Rule enabled = {},
          PaneContextMenu::Rule checked = {})
{
    return Row{menu, parent, Kind::action, {}, text(title), key, shown, enabled, checked, std::move(action), {}};
}

// A separator takes a shown rule of its own because build() does not look at its neighbours: one
// between repository entries needs the same rule as they have.
Row separator(Menu menu, const QString &parent = {}, PaneContextMenu::Rule shown = {})
{
    return Row{menu, parent, Kind::separator, {}, {}, {}, shown, {}, {}, {}, {}};
}

// The id is what child rows give as their parent. The children need not repeat the shown rule
// given here.
Row submenu(Menu menu, const QString &parent, const QString &id, const QString &title, PaneContextMenu::Rule shown = {})
{
    return Row{menu, parent, Kind::submenu, id, text(title), {}, shown, {}, {}, {}, {}};
}

QString terminalName(const State &state)
{
    return state.preferredTerminal ? state.preferredTerminal->name : QStringLiteral("Terminal");
}

// An icon value starting with a slash is loaded as a file, any other is looked up in the icon
// theme. A terminal that has no desktop entry, no icon in it, or a name the theme does not know
// gets the generic terminal icon.
QIcon terminalIcon(const TerminalApp &terminal)
{
    if (terminal.path.endsWith(QLatin1String(".desktop"))) {
        if (const auto entry = DesktopEntry::parseFile(terminal.path); entry && !entry->icon.isEmpty()) {
            const QIcon icon = entry->icon.startsWith(QLatin1Char('/')) ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
            if (!icon.isNull())
                return icon;
        }
    }
    return QIcon::fromTheme(QStringLiteral("utilities-terminal"));
}

// The order of the appends is the order on screen. Nothing here may depend on a particular click,
// since the result is kept for the life of the program; whatever varies goes into a lambda that
// takes the State.
QList<Row> makeRows()
{
    const Menu item = Menu::item;
    const Menu background = Menu::background;
    const auto pasteEnabled = [](const State &state) { return state.clipboardHasFiles; };
    // Complementary rules that choose the form of the terminal entry: with 0 or 1 terminals a
    // single entry is shown, with 2 or more a submenu.
    const auto fewTerminals = [](const State &state) { return state.terminals.size() < 2; };
    const auto manyTerminals = [](const State &state) { return state.terminals.size() >= 2; };
    const auto openInPreferred = [](const State &state) { return QStringLiteral("Open in ") + terminalName(state); };
    const auto showsHidden = [](const State &state) { return state.showsHiddenFiles; };
    const auto viewIs = [](ViewMode mode) { return [mode](const State &state) { return state.viewMode == mode; }; };
    const auto sortIs = [](SortCriterion criterion) {
        return [criterion](const State &state) { return state.sortCriterion == criterion; };
    };
    // Takes a pointer to one of State's bool fields, so the same rule serves both hunk submenus:
    // workingChanges for staging, stagedChanges for unstaging. Hunks are offered for one file
    // only, so a folder or a multiple selection hides the submenu.
    const auto singleFileWith = [](bool State::*changes) {
        return [changes](const State &state) { return state.inRepository && state.*changes && state.singleFile(); };
    };
    // Outside a repository exactly one of these two rules holds, so one pair of clone and
    // initialize entries is shown: the first for a single selected folder, the second for anything
    // else, such as three files or no selection.
    const auto singleFolderOutside = [](const State &state) { return !state.inRepository && state.singleFolder(); };
    const auto otherOutside = [](const State &state) { return !state.inRepository && !state.singleFolder(); };
    // The check keeps first() from being called on an empty selection. The URL is read while the
    // menu is built, so the entry keeps that folder even if the selection changes before the
    // click.
    const auto selectedFolder = [](const State &state) {
        return state.singleFolder() ? QVariant(state.selection.first().url()) : QVariant();
    };

    QList<Row> rows;

    // The item menu.
    rows << entry(item, {}, QStringLiteral("Open"), call(&C::handleOpenMenuItem), command(Qt::Key_O));
    rows << submenu(item, {}, itemOpenWith, QStringLiteral("Open With"));
    // A placeholder without a title: build() replaces it with the applications of the state, and
    // each entry passes its desktop file path to the command.
    rows << Row{item, itemOpenWith, Kind::applications, {}, {}, {}, {}, {}, {}, callWith(&C::handleOpenWithMenuItem), {}};
    rows << separator(item);
    rows << entry(item, {}, QStringLiteral("Copy"), call(&C::handleCopy), command(Qt::Key_C));
    rows << entry(item, {}, QStringLiteral("Cut"), call(&C::cut), command(Qt::Key_X));
    // Paste stays visible with an empty clipboard and is only greyed out, so the entries around it
    // keep their places.
    rows << entry(item, {}, QStringLiteral("Paste"), call(&C::paste), command(Qt::Key_V), {}, pasteEnabled);
    rows << separator(item);
    rows << entry(item, {}, QStringLiteral("Move to Trash"), call(&C::handleMoveToTrash), QKeySequence(Qt::Key_Delete));
    rows << entry(item, {}, QStringLiteral("Duplicate"), call(&C::handleDuplicate),
                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    rows << entry(item, {}, QStringLiteral("Compress…"), call(&C::handleCompressFiles));
    // suffix() is the part after the last dot and is compared in lower case: "Photos.ZIP" shows
    // the entry, "src.tar.gz" gives "gz" and does not, and a folder named "a.zip" fails
    // singleFile().
    rows << entry(item, {}, QStringLiteral("Protect Archive…"), call(&C::handleProtectArchive), {},
                  [](const State &state) {
                      return state.singleFile()
                          && QFileInfo(state.selection.first().name).suffix().toLower() == QLatin1String("zip");
                  });
    rows << separator(item);
    rows << entry(item, {}, QStringLiteral("Get Info"), call(&C::handleGetInfoMenuItem), command(Qt::Key_I));
    {
        // Made with an empty title that the next statement replaces, because the wording depends
        // on the count. Files in the selection are not counted: two folders and a file read "Add 2
        // Folders to Favorites". The shown rule keeps the count at 1 or more.
        Row favorites = entry(item, {}, {}, call(&C::handleAddSelectedToFavorites), {},
                              [](const State &state) { return state.selectedFolderCount() >= 1; });
        favorites.title = [](const State &state) {
            const int n = state.selectedFolderCount();
            return n == 1 ? QStringLiteral("Add to Favorites") : QStringLiteral("Add %1 Folders to Favorites").arg(n);
        };
        rows << favorites;
    }
    rows << separator(item);
    rows << submenu(item, {}, itemViewOptions, QStringLiteral("View Options"));
    rows << entry(item, itemViewOptions, QStringLiteral("Show Hidden Files"), call(&C::handleToggleHiddenFiles), {}, {},
                  {}, showsHidden);
    rows << separator(item, itemViewOptions);
    rows << entry(item, itemViewOptions, QStringLiteral("Show Filters…"), call(&C::handleShowFilters));
    rows << separator(item);
    // Always shown; its contents differ by whether the pane is in a repository.
    rows << submenu(item, {}, itemGit, QStringLiteral("Git"));
    // Git, inside a repository.
    const auto working = [](const State &state) { return state.workingChanges; };
    // Used as enabled rules, not shown rules: in a repository Stage, Unstage and Discard Changes
    // stay in place and turn grey when there is nothing for them to act on.
    const auto staged = [](const State &state) { return state.stagedChanges; };
    rows << entry(item, itemGit, QStringLiteral("View Changes..."), git(QStringLiteral("handleGitViewChanges")), {},
                  withRepository);
    rows << separator(item, itemGit, withRepository);
    rows << entry(item, itemGit, QStringLiteral("Stage"), git(QStringLiteral("handleGitStage")), {}, withRepository, working);
    // Needs a repository, a single file and working changes. The two rows below carry no rule
    // because they vanish together with this submenu.
    rows << submenu(item, itemGit, itemStageChanges, QStringLiteral("Stage Changes"), singleFileWith(&State::workingChanges));
    rows << entry(item, itemStageChanges, QStringLiteral("View & Stage Hunks..."),
                  git(QStringLiteral("handleGitViewAndStageHunks")));
    rows << entry(item, itemStageChanges, QStringLiteral("Stage All Hunks"), git(QStringLiteral("handleGitStageAllHunks")));
    rows << separator(item, itemGit, withRepository);
    rows << entry(item, itemGit, QStringLiteral("Unstage"), git(QStringLiteral("handleGitUnstage")), {}, withRepository,
                  staged);
    rows << submenu(item, itemGit, itemUnstageChanges, QStringLiteral("Unstage Changes"),
                    singleFileWith(&State::stagedChanges));
    rows << entry(item, itemUnstageChanges, QStringLiteral("View & Unstage Hunks..."),
                  git(QStringLiteral("handleGitViewAndUnstageHunks")));
    rows << entry(item, itemUnstageChanges, QStringLiteral("Unstage All Hunks"),
                  git(QStringLiteral("handleGitUnstageAllHunks")));
    rows << separator(item, itemGit, withRepository);
    rows << entry(item, itemGit, QStringLiteral("Discard Changes"), git(QStringLiteral("handleGitDiscardChanges")), {},
                  withRepository, working);
    rows << separator(item, itemGit, withRepository);
    // Needs exactly one file, with changes on either side; View History below accepts a single
    // folder too.
    rows << entry(item, itemGit, QStringLiteral("View Diff"), git(QStringLiteral("handleGitViewDiff")), {}, withRepository,
                  [](const State &state) { return state.singleFile() && (state.workingChanges || state.stagedChanges); });
    rows << entry(item, itemGit, QStringLiteral("View History"), git(QStringLiteral("handleGitViewHistory")), {},
                  withRepository, [](const State &state) { return state.selection.size() == 1; });
    rows << separator(item, itemGit, withRepository);
    rows << entry(item, itemGit, QStringLiteral("Commit..."), git(QStringLiteral("handleGitCommitMenu")), {}, withRepository);
    rows << separator(item, itemGit, withRepository);
    rows << entry(item, itemGit, QStringLiteral("Add to .gitignore"), git(QStringLiteral("handleGitAddToIgnore")), {},
                  withRepository);
    // Git, outside a repository: for the one selected folder, else for the pane's folder.
    {
        Row clone = entry(item, itemGit, QStringLiteral("Clone Repository Here..."),
                          git(QStringLiteral("handleCloneRepositoryHere:")), {}, singleFolderOutside);
        // Carries the folder to the receiver, since the action's name alone does not say where to
        // clone.
        clone.data = selectedFolder;
        Row init = entry(item, itemGit, QStringLiteral("Initialize Repository"),
                         git(QStringLiteral("handleInitRepositoryHere:")), {}, singleFolderOutside);
        init.data = selectedFolder;
        rows << clone << init;
    }
    // Same titles as the pair above but other action names, and no data: the target is the pane's
    // own folder.
    rows << entry(item, itemGit, QStringLiteral("Clone Repository Here..."),
                  git(QStringLiteral("handleCloneRepositoryInCurrentDir")), {}, otherOutside);
    rows << entry(item, itemGit, QStringLiteral("Initialize Repository"),
                  git(QStringLiteral("handleInitRepositoryInCurrentDir")), {}, otherOutside);

    // The background menu.
    rows << entry(background, {}, QStringLiteral("New Folder"), call(&C::handleNewFolder));
    rows << entry(background, {}, QStringLiteral("New File"), call(&C::handleNewFile));
    rows << entry(background, {}, QStringLiteral("Paste"), call(&C::paste), command(Qt::Key_V), {}, pasteEnabled);
    rows << separator(background);
    rows << entry(background, {}, QStringLiteral("Open in File Manager"), call(&C::handleOpenCurrentDirInFinder));
    {
        // The title names the preferred terminal, or plain "Terminal" if there is none. With
        // several terminals the same command comes first in the submenu, followed by a separator
        // and the installed terminals.
        Row single = entry(background, {}, {}, call(&C::handleOpenCurrentDirInTerminal), {}, fewTerminals);
        single.title = openInPreferred;
        rows << single;
        rows << submenu(background, {}, backgroundTerminal, QStringLiteral("Open in Terminal"), manyTerminals);
        Row preferred = entry(background, backgroundTerminal, {}, call(&C::handleOpenCurrentDirInTerminal));
        preferred.title = openInPreferred;
        rows << preferred;
        rows << separator(background, backgroundTerminal);
        // Expanded by build() into one entry per terminal, with the whole TerminalApp as its data.
        rows << Row{background, backgroundTerminal, Kind::terminals, {}, {}, {}, {}, {}, {},
                    callWith(&C::handleOpenInSpecificTerminal), {}};
    }
    rows << entry(background, {}, QStringLiteral("Run Command..."), call(&C::handleRunCommand));
    rows << separator(background);
    rows << entry(background, {}, QStringLiteral("Get Info"), call(&C::handleGetInfoForCurrentDir));
    rows << entry(background, {}, QStringLiteral("Refresh"), call(&C::handleRefresh));
    rows << separator(background);
    rows << entry(background, {}, QStringLiteral("Show Hidden Files"), call(&C::handleToggleHiddenFiles), {}, {}, {},
                  showsHidden);
    rows << entry(background, {}, QStringLiteral("Show Filters…"), call(&C::handleShowFilters));
    rows << separator(background);
    rows << submenu(background, {}, backgroundView, QStringLiteral("View"));
    // The three view entries are plain checkable actions without an action group. One mark at most
    // appears because each rule compares the same viewMode with a different value; the sort
    // entries work alike.
    rows << entry(background, backgroundView, QStringLiteral("as Icons"), call(&C::handleSwitchToIconView), {}, {}, {},
                  viewIs(ViewMode::icon));
    rows << entry(background, backgroundView, QStringLiteral("as List"), call(&C::handleSwitchToListView), {}, {}, {},
                  viewIs(ViewMode::list));
    rows << entry(background, backgroundView, QStringLiteral("as Columns"), call(&C::handleSwitchToColumnView), {}, {},
                  {}, viewIs(ViewMode::column));
    rows << submenu(background, {}, backgroundSort, QStringLiteral("Sort By"));
    rows << entry(background, backgroundSort, QStringLiteral("Name"), call(&C::handleSortByName), {}, {}, {},
                  sortIs(SortCriterion::name));
    rows << entry(background, backgroundSort, QStringLiteral("Size"), call(&C::handleSortBySize), {}, {}, {},
                  sortIs(SortCriterion::size));
    rows << entry(background, backgroundSort, QStringLiteral("Date Modified"), call(&C::handleSortByDateModified), {},
                  {}, {}, sortIs(SortCriterion::dateModified));
    rows << entry(background, backgroundSort, QStringLiteral("Kind"), call(&C::handleSortByKind), {}, {}, {},
                  sortIs(SortCriterion::kind));
    rows << separator(background);
    rows << submenu(background, {}, backgroundGit, QStringLiteral("Git"));
    rows << entry(background, backgroundGit, QStringLiteral("View Changes..."), git(QStringLiteral("handleGitViewChanges")),
                  {}, withRepository);
    rows << separator(background, backgroundGit, withRepository);
    // Unlike Stage in the item menu, this has no rule about existing changes, so in a repository
    // it is enabled whenever the Git actions are answered.
    rows << entry(background, backgroundGit, QStringLiteral("Stage All"), git(QStringLiteral("handleGitStageAll")), {},
                  withRepository);
    rows << entry(background, backgroundGit, QStringLiteral("Unstage All"), git(QStringLiteral("handleGitUnstageAll")),
                  {}, withRepository);
    rows << separator(background, backgroundGit, withRepository);
    rows << entry(background, backgroundGit, QStringLiteral("View History"),
                  git(QStringLiteral("handleGitViewHistoryForRepo")), {}, withRepository);
    rows << separator(background, backgroundGit, withRepository);
    rows << entry(background, backgroundGit, QStringLiteral("Commit..."), git(QStringLiteral("handleGitCommitMenu")), {},
                  withRepository);
    rows << entry(background, backgroundGit, QStringLiteral("Clone Repository Here..."),
                  git(QStringLiteral("handleCloneRepositoryInCurrentDir")), {}, withoutRepository);
    rows << entry(background, backgroundGit, QStringLiteral("Initialize Repository"),
                  git(QStringLiteral("handleInitRepositoryInCurrentDir")), {}, withoutRepository);

    // A Git entry is enabled only while someone answers the Git actions, as the menu bar's
    // Git items are: an entry that does nothing is never shown as if it worked.
    for (Row &row : rows) {
        // Rows are picked by their parent, so a new Git submenu has to be added to this test or
        // its entries miss the gitAnswered check.
        const bool gitRow = row.parent == itemGit || row.parent == backgroundGit || row.parent == itemStageChanges
            || row.parent == itemUnstageChanges;
        // Submenus and separators inside the Git menus are left alone; only entries that can be
        // triggered get the extra condition.
        if (!gitRow || row.kind != Kind::action)
            continue;
        // The old rule is moved into the new closure before the assignment replaces it, so the two
        // conditions combine. Stage with working changes but gitAnswered false is disabled;
        // Commit..., which had no rule, depends on gitAnswered alone.
        row.enabled = [rule = std::move(row.enabled)](const State &state) {
            return state.gitAnswered && (!rule || rule(state));
        };
    }
    return rows;
}

// Menu titles are shown as they stand: an "&" (in "View & Stage Hunks..." or an application's name) is
// text, not the mark of a keyboard mnemonic.
QString shownAsIs(QString title)
{
    // Qt reads a doubled ampersand as one literal character: "View & Stage Hunks..." is passed as
    // "View && Stage Hunks...". Apply it once only, or the title shows two.
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The menu owns the new action, so the returned pointer is valid only as long as the menu. The
// handler keeps copies of the action and data and needs neither the Row nor the State after
// build() returns.
QAction *addEntry(QMenu *menu, const QString &title, const QVariant &data, const PaneContextMenu::Action &action,
                  PaneFileCommands &commands)
{
    QAction *added = menu->addAction(shownAsIs(title));
    added->setData(data);
    // The commands object may be destroyed while the menu still exists. The guarded pointer then
    // turns null and a click does nothing, where a plain reference would dangle.
    QPointer<PaneFileCommands> target(&commands);
    QObject::connect(added, &QAction::triggered, menu, [target, action, data] {
        if (target && action)
            action(*target, data);
    });
    return added;
}

} // namespace

// Counts folders anywhere in the selection and skips files: folder, file, folder gives 2, an empty
// selection gives 0.
int PaneContextMenu::State::selectedFolderCount() const
{
    int count = 0;
    for (const FileItem &item : selection)
        count += item.isDirectory ? 1 : 0;
    return count;
}

// Filled on the first call and reused afterwards, so the returned reference stays valid and
// repeated clicks do not rebuild the table.
const QList<PaneContextMenu::Row> &PaneContextMenu::rows()
{
    static const QList<Row> table = makeRows();
    return table;
}

// The caller owns the menu, and submenus and actions are its children, so it must be kept alive
// while it is on screen. The state is only read during this call; a later change needs a new menu.
std::unique_ptr<QMenu> PaneContextMenu::build(const State &state, PaneFileCommands &commands)
{
    auto menu = std::make_unique<QMenu>();
    // Holds the submenus added so far, by row id.
    QHash<QString, QMenu *> submenus;
    for (const Row &row : rows()) {
        if (row.menu != state.menu)
            continue;
        // value() gives null for an id that has not been entered, which covers both a hidden
        // submenu and a child row placed ahead of its submenu. Hiding therefore passes down
        // through nested levels: without itemGit there is no itemStageChanges, and so none of its
        // entries.
        QMenu *parent = row.parent.isEmpty() ? menu.get() : submenus.value(row.parent);
        // Rows of a submenu that is not shown are not shown either.
        if (!parent || (row.shown && !row.shown(state)))
            continue;
        switch (row.kind) {
        case Kind::separator:
            parent->addSeparator();
            break;
        case Kind::submenu:
            // The title function is called without a check, so a submenu row must have one, as
            // must an action row.
            submenus.insert(row.id, parent->addMenu(shownAsIs(row.title(state))));
            break;
        case Kind::applications:
            for (const DesktopEntry &application : state.applications) {
                // A desktop entry without a name is listed by its id, so it does not become a
                // blank line in the menu.
                const QString title = application.name.isEmpty() ? application.id : application.name;
                addEntry(parent, title, application.filePath, row.action, commands);
            }
            break;
        case Kind::terminals:
            for (const TerminalApp &terminal : state.terminals) {
                QAction *added = addEntry(parent, terminal.name, QVariant::fromValue(terminal), row.action, commands);
                added->setIcon(terminalIcon(terminal).pixmap(16, 16));
            }
            break;
        case Kind::action: {
            // The data function runs only for rows that passed their shown rule, so it can count
            // on that rule's conditions.
            QAction *added = addEntry(parent, row.title(state), row.data ? row.data(state) : QVariant(), row.action,
                                      commands);
            if (!row.key.isEmpty())
                added->setShortcut(row.key);
            // Without a rule the action keeps Qt's default, which is enabled.
            if (row.enabled)
                added->setEnabled(row.enabled(state));
            // Having a checked rule is what makes an entry checkable, even when the rule yields
            // false. Checkable is set first because an action cannot show a mark before that.
            if (row.checked) {
                added->setCheckable(true);
                added->setChecked(row.checked(state));
            }
            break;
        }
        }
    }
    return menu;
}

// Emits the signal on behalf of the commands object. With nothing connected the emit has no
// effect, which is the case the gitAnswered condition greys out in the menu.
void PaneContextMenu::performGitAction(PaneFileCommands &commands, const QString &action, const QVariant &data)
{
    emit commands.gitActionRequested(action, data);
}
