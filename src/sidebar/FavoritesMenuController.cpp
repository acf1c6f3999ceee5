/*
 * Fills the Favorites menu from a store of its own and carries out the commands on the window it
 * has been given. A rebuild discards the items and makes new ones; an item standing for a
 * favourite or a workspace carries a copy of it in its data, which the handler reads back from the
 * action passed to it. Commands that ask for a name or a folder finish in callbacks that may run
 * after the handler has returned, so these check that the controller still exists. A change
 * notification reloads the store and rebuilds the menu, while opening the menu just refreshes the
 * two items that depend on the window.
 */
#include "sidebar/FavoritesMenuController.h"

#include "panes/PaneCellText.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationHub.h"
#include "settings/FavoritesStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include <algorithm>

namespace {

// Returns as soon as the dialog is shown; the answer comes through done when the dialog finishes.
// Cancelling and accepting without a selection both give nullopt, so the caller has one case to
// handle. The dialog deletes itself once closed.
void chooseFolderWithDialog(QWidget *parent, std::function<void(const std::optional<QUrl> &)> done)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Choose Favorite Location"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::ReadOnly, true); // no new folders
    dialog->setWindowModality(Qt::NonModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    dialog->show();
}

PaneViewController *localPane(PaneContainerController *container)
{
    return container ? container->paneViewController() : nullptr;
}

} // namespace

// The store is created before the first rebuildMenu, which reads it. The folder dialog is the
// initial value of m_folderChooser, and handleNewFavorite goes through that member and not to the
// dialog directly. A null menu is accepted: the title, the connection and the rebuild are then
// skipped.
FavoritesMenuController::FavoritesMenuController(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_favoritesMenu(menu)
    , m_favoritesStore(std::make_unique<FavoritesStore>())
    , m_folderChooser(chooseFolderWithDialog)
{
    if (m_favoritesMenu)
        m_favoritesMenu->setTitle(QStringLiteral("Favorites"));
    // Favourites also change through the windows' stores: list what is stored, and never
    // write an outdated list back.
    m_observer = NotificationHub::shared().observe(FavoritesStore::didChangeNotification, this,
                                                   [this](const NotificationHub::Notification &) {
                                                       // The reload has to come first, because rebuildMenu
                                                       // lists what m_favoritesStore holds at that moment.
                                                       m_favoritesStore->loadFavorites();
                                                       rebuildMenu();
                                                   });
    // The selection and the sidebar change without a rebuild: the two items that depend on
    // them are brought up to date whenever the menu opens.
    if (m_favoritesMenu)
        connect(m_favoritesMenu, &QMenu::aboutToShow, this, &FavoritesMenuController::updateItemStates);
    rebuildMenu();
}

FavoritesMenuController::~FavoritesMenuController()
{
    // The callback captures this and uses the store, so it is taken off the hub here, before the
    // members are destroyed.
    NotificationHub::shared().remove(m_observer);
}

void FavoritesMenuController::setMainWindowController(FavoritesMenuWindow *window)
{
    m_window = window;
    // The window's QObject is stored beside the interface pointer, and a null window clears both.
    // The rebuild that follows also brings the item states in line with the new window.
    m_windowObject = window ? window->windowObject() : nullptr;
    rebuildMenu();
}

// One handler can serve many items, since it receives the action that was triggered and can read
// that action's data. The controller is the context of the connection, so the connection ends with
// it even if the menu lives on.
QAction *FavoritesMenuController::addCommand(QMenu *menu, const QString &title,
                                             void (FavoritesMenuController::*handler)(QAction *))
{
    QAction *action = menu->addAction(title);
    connect(action, &QAction::triggered, this, [this, action, handler] { (this->*handler)(action); });
    return action;
}

void FavoritesMenuController::rebuildMenu()
{
    QMenu *menu = m_favoritesMenu;
    if (!menu)
        return;
    // Later, not now: the item being handled may be one of those replaced.
    for (QAction *action : menu->actions()) {
        // actions() returned a list of its own, so removing from the menu does not disturb the
        // loop. Removal takes effect at once, which keeps old items from standing beside the new
        // ones while their deletion waits for the event loop.
        menu->removeAction(action);
        // A submenu's action belongs to the submenu and goes with it. Other actions are deleted if
        // this menu is their parent; one that somebody else owns is just taken out.
        if (QMenu *submenu = action->menu())
            submenu->deleteLater();
        else if (action->parent() == menu)
            action->deleteLater();
    }

    QAction *show = addCommand(menu, QStringLiteral("Show Favorites"), &FavoritesMenuController::handleShowFavorites);
    show->setObjectName(QStringLiteral("showFavorites"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    show->setCheckable(true);
    m_showFavoritesItem = show;
    menu->addSeparator();
    addCommand(menu, QStringLiteral("Add to Favorites..."), &FavoritesMenuController::handleAddToFavorites)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));

    // addMenu does not take ownership of a submenu, so the parent given here is what ties its
    // lifetime to the menu.
    auto *addPath = new QMenu(QStringLiteral("Add Path to Favorite"), menu);
    populateAddPathSubmenu(addPath);
    m_addPathItem = menu->addMenu(addPath);
    // Called once both remembered items point at the new actions; any earlier and it would set the
    // state of an item that is being discarded.
    updateItemStates();

    addCommand(menu, QStringLiteral("New Favorite..."), &FavoritesMenuController::handleNewFavorite);
    addCommand(menu, QStringLiteral("New Favorite Group..."), &FavoritesMenuController::handleNewFavoriteGroup);
    menu->addSeparator();
    addCommand(menu, QStringLiteral("Save Workspace..."), &FavoritesMenuController::handleSaveWorkspace)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    addCommand(menu, QStringLiteral("Update Workspace"), &FavoritesMenuController::handleUpdateWorkspace)->setEnabled(false);
    menu->addSeparator();

    auto *favorites = new QMenu(QStringLiteral("Favorites"), menu);
    buildFavoritesSubmenu(favorites);
    menu->addMenu(favorites);
    auto *workspaces = new QMenu(QStringLiteral("Workspaces"), menu);
    buildWorkspacesSubmenu(workspaces);
    menu->addMenu(workspaces);
}

void FavoritesMenuController::updateItemStates()
{
    FavoritesMenuWindow *window = mainWindowController();
    // setChecked does not emit triggered, so bringing the mark up to date does not run
    // handleShowFavorites.
    if (m_showFavoritesItem)
        m_showFavoritesItem->setChecked(window && window->sidebarVisible());
    // Both halves are needed: a favourite whose group the folder can join, and a selected folder.
    // With three favourites stored and only files selected, the item is greyed.
    if (m_addPathItem)
        m_addPathItem->setEnabled(!m_favoritesStore->favorites().isEmpty() && selectedFolder().has_value());
}

void FavoritesMenuController::buildFavoritesSubmenu(QMenu *submenu)
{
    // Groups come first, in the store's order, then the favourites without a group. With an empty
    // group A, a group B holding one favourite and one ungrouped favourite, the submenu shows B
    // greyed, its favourite indented, a separator and the ungrouped favourite; A is left out.
    const QList<Favorite> &favorites = m_favoritesStore->favorites();
    if (favorites.isEmpty()) {
        submenu->addAction(QStringLiteral("No Favorites"))->setEnabled(false);
        return;
    }
    auto addEntry = [this, submenu](const Favorite &favorite, const QString &title) {
        // The item holds the whole favourite and not its position in the list, so a reload that
        // reorders the store cannot make it point at another one.
        addCommand(submenu, title, &FavoritesMenuController::handleFavoriteNavigation)->setData(QVariant::fromValue(favorite));
    };
    for (const FavoriteGroup &group : m_favoritesStore->favoriteGroups()) {
        QList<Favorite> members;
        for (const Favorite &favorite : favorites) {
            if (favorite.groupId == group.id)
                members.append(favorite);
        }
        if (members.isEmpty())
            continue;
        // Disabled, so that the group's name serves as a heading that cannot be chosen.
        submenu->addAction(group.name)->setEnabled(false);
        for (const Favorite &favorite : members)
            addEntry(favorite, QStringLiteral("  ") + favorite.name);
        submenu->addSeparator();
    }
    // A favourite whose group no longer exists is listed under no group here.
    for (const Favorite &favorite : favorites) {
        if (!favorite.groupId)
            addEntry(favorite, favorite.name);
    }
}

void FavoritesMenuController::buildWorkspacesSubmenu(QMenu *submenu)
{
    const QList<Workspace> &workspaces = m_favoritesStore->workspaces();
    if (workspaces.isEmpty()) {
        submenu->addAction(QStringLiteral("No Workspaces"))->setEnabled(false);
        return;
    }
    // The saved state travels with the item, so handleLoadWorkspace needs no lookup in the store.
    for (const Workspace &workspace : workspaces)
        addCommand(submenu, workspace.name, &FavoritesMenuController::handleLoadWorkspace)->setData(QVariant::fromValue(workspace));
}

void FavoritesMenuController::populateAddPathSubmenu(QMenu *submenu)
{
    submenu->clear();
    const QList<Favorite> &favorites = m_favoritesStore->favorites();
    if (favorites.isEmpty()) {
        submenu->addAction(QStringLiteral("No Favorites"))->setEnabled(false);
        return;
    }
    // One flat list without group headings, grouped favourites included. The chosen entry matters
    // for its group and its name, as handleAddPathToFavorite shows.
    for (const Favorite &favorite : favorites)
        addCommand(submenu, favorite.name, &FavoritesMenuController::handleAddPathToFavorite)->setData(QVariant::fromValue(favorite));
}

PaneViewController *FavoritesMenuController::activeLocalPane() const
{
    // Looked up at each call and not kept, because the window and its active pane can change
    // between two commands.
    FavoritesMenuWindow *window = mainWindowController();
    return window ? localPane(window->activePaneController()) : nullptr;
}

std::optional<QUrl> FavoritesMenuController::selectedFolder() const
{
    const PaneViewController *pane = activeLocalPane();
    if (!pane)
        return std::nullopt;
    // The selection has no order of its own: take the first folder by path, so that the same
    // selection always adds the same folder.
    std::optional<QUrl> chosen;
    // Files are passed over, so a selection without folders gives nullopt. Paths compare as text
    // by character code: of /a/alpha and /a/Zeta the second is taken, since capitals sort before
    // small letters.
    for (const FileItem &item : pane->selectionManager().selectedItems()) {
        if (item.isDirectory && (!chosen || item.url().path() < chosen->path()))
            chosen = item.url();
    }
    return chosen;
}

void FavoritesMenuController::refreshSidebar()
{
    FavoritesMenuWindow *window = mainWindowController();
    SidebarContainerController *container = window ? window->sidebarContainer() : nullptr;
    // The window, its sidebar container or the files sidebar may be missing, and then there is
    // nothing to refresh. The items are rebuilt before the table is reloaded to show them.
    if (FavoritesSidebarController *sidebar = container ? container->filesSidebarController() : nullptr) {
        sidebar->rebuildItems();
        sidebar->reloadTable();
    }
}

void FavoritesMenuController::askForName(const QString &title, const QString &message, const QString &initial,
                                         const QString &placeholder, const QString &confirm,
                                         std::function<void(const QString &)> accepted)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = title;
    alert.message = message;
    // The order matters: the callback below takes button 0 as the confirmation, so the confirming
    // button must stay first.
    alert.buttons = {confirm, QStringLiteral("Cancel")};
    alert.textField = initial;
    alert.placeholder = placeholder;
    AlertPresenter::shared().present(alert, [accepted](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 0)
            return;
        // "  Work " is passed on as "Work". A name of nothing but spaces ends the command
        // silently, just as Cancel does, so the callers need not check for an empty name.
        const QString name = response.text.trimmed();
        if (!name.isEmpty())
            accepted(name);
    });
}

// Commands

void FavoritesMenuController::handleShowFavorites(QAction *sender)
{
    FavoritesMenuWindow *window = mainWindowController();
    if (window) {
        // The window is offered the action first. The sidebar is flipped here just when
        // performAction returns false; doing both would toggle it twice and leave it as it was.
        if (!window->performAction("toggleFavorites:", sender))
            window->setSidebarVisible(!window->sidebarVisible());
    }
    window = mainWindowController();
    if (sender) {
        sender->setCheckable(true);
        // A click flips the mark of a checkable item by itself, whether or not the sidebar
        // followed. The mark is therefore set again from the sidebar's actual state, and cleared
        // when there is no window.
        sender->setChecked(window && window->sidebarVisible());
    }
}

void FavoritesMenuController::handleAddToFavorites(QAction *)
{
    const PaneViewController *pane = activeLocalPane();
    if (!pane || !pane->currentDirectory())
        return;
    // Copied before the question is asked: moving to another folder while it is open does not
    // change which folder is stored.
    const QUrl folder = *pane->currentDirectory();
    QString initial = PaneCellText::nameText(folder);
    if (initial.isEmpty())
        initial = folder.path();
    // The callback may be called after the controller is gone. The QPointer turns null in that
    // case, where a captured this would dangle.
    QPointer<FavoritesMenuController> self(this);
    askForName(QStringLiteral("Add to Favorites"), QStringLiteral("Enter a name for this favorite:"), initial, QString(),
               QStringLiteral("Add"), [self, folder](const QString &name) {
                   if (!self)
                       return;
                   self->m_favoritesStore->addFavorite(folder, name);
                   self->refreshSidebar();
                   self->rebuildMenu();
               });
}

void FavoritesMenuController::handleAddPathToFavorite(QAction *sender)
{
    if (!sender || !sender->data().canConvert<Favorite>())
        return;
    // A copy, because the rebuild below retires the sender while the favourite's name is still
    // needed for the message.
    const Favorite favorite = sender->data().value<Favorite>();
    // Read again here, since the enabled state of the item dates from the last time the states
    // were updated.
    const std::optional<QUrl> folder = selectedFolder();
    if (!folder)
        return;
    // The folder joins the chosen favourite's group as a favourite of its own: the message
    // below is only true once the path is stored.
    QString name = PaneCellText::nameText(*folder);
    if (name.isEmpty())
        name = folder->path();
    // Adding /home/docs to a favourite "Work" in group G stores a second favourite in G, and the
    // call does not alter "Work" itself. If "Work" has no group, the new one has none either.
    m_favoritesStore->addFavorite(*folder, name, favorite.groupId);
    refreshSidebar();
    rebuildMenu();
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Add Path to Favorite");
    alert.message = QStringLiteral("Added ") + name + QStringLiteral(" to favorite \"") + favorite.name + QLatin1Char('"');
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void FavoritesMenuController::handleNewFavorite(QAction *)
{
    // Two questions in a row, first the name and then the folder. The controller may disappear
    // during either, so both callbacks check self, and the second carries its own copy of the
    // name.
    QPointer<FavoritesMenuController> self(this);
    askForName(QStringLiteral("New Favorite"), QStringLiteral("Enter a name for the new favorite:"), QString(),
               QStringLiteral("My Favorite"), QStringLiteral("Choose Location..."), [self](const QString &name) {
                   if (!self)
                       return;
                   FavoritesMenuWindow *window = self->mainWindowController();
                   // The window is looked up when the chooser opens, not when the command started.
                   // Without a window the chooser gets a null parent.
                   self->m_folderChooser(window ? window->dialogParent() : nullptr,
                                         [self, name](const std::optional<QUrl> &folder) {
                                             // Leaving the chooser without a folder drops the name
                                             // as well: nothing is stored until both answers are
                                             // in.
                                             if (!self || !folder)
                                                 return;
                                             self->m_favoritesStore->addFavorite(*folder, name);
                                             self->refreshSidebar();
                                             self->rebuildMenu();
                                         });
               });
}

void FavoritesMenuController::handleNewFavoriteGroup(QAction *)
{
    QPointer<FavoritesMenuController> self(this);
    askForName(QStringLiteral("New Favorite Group"), QStringLiteral("Enter a name for the new group:"), QString(),
               QStringLiteral("My Group"), QStringLiteral("Create"), [self](const QString &name) {
                   if (!self)
                       return;
                   // buildFavoritesSubmenu skips groups without members, so a new group does not
                   // show in the Favorites submenu until a favourite belongs to it.
                   self->m_favoritesStore->createGroup(name);
                   self->refreshSidebar();
                   self->rebuildMenu();
               });
}

void FavoritesMenuController::handleFavoriteNavigation(QAction *sender)
{
    if (!sender || !sender->data().canConvert<Favorite>())
        return;
    // The favourite opens in the pane that is active now, whichever was active when the menu was
    // built. Without a pane the command does nothing.
    if (PaneViewController *pane = activeLocalPane())
        pane->navigate(sender->data().value<Favorite>().url);
}

void FavoritesMenuController::handleSaveWorkspace(QAction *)
{
    QPointer<FavoritesMenuController> self(this);
    askForName(QStringLiteral("Save Workspace"), QStringLiteral("Enter a name for this workspace:"), QString(),
               QStringLiteral("My Workspace"), QStringLiteral("Save"), [self](const QString &name) {
                   if (!self || !self->mainWindowController())
                       return;
                   // Captured after the name is confirmed, so the workspace holds the window as it
                   // stands then and not as it was when the command was chosen. If the window
                   // gives no state, nothing is stored under the name.
                   const std::optional<WorkspaceState> state = self->mainWindowController()->captureWorkspaceState();
                   if (!state)
                       return;
                   self->m_favoritesStore->addWorkspace(name, *state);
                   self->rebuildMenu();
               });
}

void FavoritesMenuController::handleUpdateWorkspace(QAction *)
{
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Update Workspace");
    alert.message = QStringLiteral("Workspace update feature coming soon");
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void FavoritesMenuController::handleLoadWorkspace(QAction *sender)
{
    FavoritesMenuWindow *window = mainWindowController();
    if (!sender || !sender->data().canConvert<Workspace>() || !window)
        return;
    // Applies the state copied into the item at the last rebuild; the store is not read again
    // here.
    window->applyWorkspaceState(sender->data().value<Workspace>().state);
}
