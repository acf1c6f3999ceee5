/*
 * Runs the Locations sidebar: it holds the servers, cloud folders, search text and open sections
 * and groups, flattens them into one list of rows and fills the table from it. A change updates
 * this state, then calls rebuildItems and reloadTable, in that order. A table row and its entry in
 * m_items share one index, so the two calls belong together. Clicks and menus look up the row in
 * m_items, then change a store, start a connection or emit a signal. Callbacks from sheets, alerts
 * and connection attempts can come late, so they check that the sidebar still exists before using
 * it.
 */
#include "sidebar/LocationsSidebarController.h"

#include "sidebar/HeaderRowDelegate.h"

#include "platform/AlertPresenter.h"
#include "platform/FileReveal.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "settings/CloudStorageDetector.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPConnectProcedure.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "sidebar/LocationsRowViews.h"
#include "platform/BlankTrimming.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <map>

// These texts are menu titles and also the values handed to the store as tags. Each one, in lower
// case, has to be a name that LocationsRowViews::colorForTag knows, or the row shows no dot.
const QStringList LocationsSidebarController::colorTagNames = {
    QStringLiteral("Red"),  QStringLiteral("Orange"), QStringLiteral("Yellow"), QStringLiteral("Green"),
    QStringLiteral("Blue"), QStringLiteral("Purple"), QStringLiteral("Gray"),
};

namespace {

// Stored as an array of strings. INI files keep a one-element array as a plain text and an
// empty one as an invalid value. None when the value is missing or of another kind.
std::optional<QStringList> storedNames(const QString &key)
{
    // This test has to come first. A missing key also reads as an invalid value, which the switch
    // below would take for a saved empty list.
    if (!SettingsStore::contains(key))
        return std::nullopt;
    const QVariant stored = SettingsStore::value(key);
    switch (stored.typeId()) {
    case QMetaType::UnknownType:
        return QStringList();
    case QMetaType::QStringList:
        return stored.toStringList();
    case QMetaType::QString:
        return QStringList{stored.toString()};
    default:
        return std::nullopt;
    }
}

// Opens a closed section or group, closes an open one.
template <typename T>
void toggleMember(QSet<T> &set, const T &member)
{
    // remove() returns false when the member was not there, so one call both tests and closes.
    if (!set.remove(member))
        set.insert(member);
}

// Shows a group alert; `chosen` gets the typed text when its first button is chosen while
// `sidebar` is still there.
void presentForFirstButton(QObject *sidebar, const AlertPresenter::Alert &alert,
                           std::function<void(const QString &text)> chosen)
{
    // An alert can outlive the sidebar. Because this pointer is checked before `chosen` runs,
    // callers may capture a plain `this` in it.
    QPointer<QObject> alive(sidebar);
    AlertPresenter::shared().present(alert, [alive, chosen = std::move(chosen)](const AlertPresenter::Response &response) {
        if (alive && response.buttonIndex == 0)
            chosen(response.text);
    });
}

} // namespace

LocationsSidebarController::LocationsSidebarController(QObject *parent)
    : QObject(parent)
{
}

LocationsSidebarController::~LocationsSidebarController()
{
    // setupViews creates the view without a parent, so it is deleted here. If view() was never
    // called the pointer is null and the delete does nothing.
    delete m_view.data();
}

QWidget *LocationsSidebarController::view()
{
    // The view is built on the first call and returned as it is on later ones. The order matters:
    // the open sections must be known before the first rows are built, the table must exist before
    // reloadLocations can fill it, and the observers come last so that they act on a finished
    // view.
    if (!m_view) {
        loadExpandedState();
        setupViews();
        reloadLocations();
        setupObservers();
    }
    return m_view;
}

void LocationsSidebarController::setupViews()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("locationsSidebar"));
    root->resize(200, 400);
    m_view = root;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);

    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search connections..."));
    m_searchField->setClearButtonEnabled(true);
    // Each change of the text rebuilds the rows, including the one made by the clear button.
    connect(m_searchField, &QLineEdit::textChanged, this, &LocationsSidebarController::setSearchFilter);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(m_searchField);
    layout->addLayout(searchRow);

    m_tableView = new QListWidget;
    m_tableView->setObjectName(QStringLiteral("locationsTable"));
    m_tableView->setItemDelegate(new HeaderRowDelegate(m_tableView));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tableView->viewport()->setAutoFillBackground(false);
    // The handlers work with row numbers, which are also indexes into m_items. The item is turned
    // into its number right away, because a click on a header refills the table and deletes that
    // item.
    connect(m_tableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { handleClick(m_tableView->row(item)); });
    connect(m_tableView, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { handleDoubleClick(m_tableView->row(item)); });
    connect(m_tableView, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = m_tableView->selectedItems();
        // Without a selection the row is -1, for which itemAt finds nothing.
        handleSelectionChange(selected.isEmpty() ? -1 : m_tableView->row(selected.first()));
    });
    connect(m_tableView, &QListWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // A click below the last row gives an invalid index. It is passed on as -1 and leaves the
        // menu empty.
        const QModelIndex index = m_tableView->indexAt(position);
        auto *menu = new QMenu(m_tableView);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        buildContextMenu(menu, index.isValid() ? index.row() : -1);
        // An empty menu is not shown.
        if (menu->isEmpty()) {
            // A menu that is not shown does not close either, so it would stay with the table
            // until that is destroyed.
            delete menu;
            return;
        }
        // For a scrolling view the position is given in viewport coordinates, so the viewport has
        // to map it, not the table.
        menu->popup(m_tableView->viewport()->mapToGlobal(position));
    });
    layout->addWidget(m_tableView, 1);
}

void LocationsSidebarController::setupObservers()
{
    // Each observer refreshes just the data its notification is about, then rebuilds the rows. The
    // search text and the open groups are kept.
    NotificationHub &hub = NotificationHub::shared();
    hub.observe(SFTPConnectionStore::didChangeNotification, this, [this](const NotificationHub::Notification &) {
        loadConnections();
        rebuildItems();
        reloadTable();
    });
    // No list is loaded here: rebuildItems asks the manager for the state of each server it shows.
    hub.observe(SFTPManager::stateChangedNotification, this, [this](const NotificationHub::Notification &) {
        rebuildItems();
        reloadTable();
    });
    hub.observe(CloudStorageDetector::locationsChangedNotification, this, [this](const NotificationHub::Notification &) {
        m_cloudStorageLocations = CloudStorageDetector::shared().detectLocations();
        rebuildItems();
        reloadTable();
    });
}

// Expansion

void LocationsSidebarController::loadExpandedState()
{
    // When nothing usable is stored, the set keeps the value it has. A stored empty list is
    // different: it closes both sections.
    if (const std::optional<QStringList> names = storedNames(expandedSectionsKey)) {
        QSet<LocationSectionType> sections;
        for (const QString &name : *names) {
            // A name that matches no section is skipped, and the others still count.
            if (const std::optional<LocationSectionType> section = LocationSectionTypes::fromRawValue(name))
                sections.insert(*section);
        }
        m_expandedSections = sections;
    }
    // Group names are not compared with the groups that exist. A name without a group simply
    // matches no header in buildItems.
    if (const std::optional<QStringList> names = storedNames(expandedGroupsKey))
        m_expandedGroups = QSet<QString>(names->begin(), names->end());
}

void LocationsSidebarController::saveExpandedState()
{
    QStringList sections;
    // Going through the list of sections instead of the set gives a steady order, as a hash set
    // has none of its own.
    for (LocationSectionType section : LocationSectionTypes::allCases()) {
        if (m_expandedSections.contains(section))
            sections << LocationSectionTypes::rawValue(section);
    }
    QStringList groups(m_expandedGroups.begin(), m_expandedGroups.end());
    // Sorted, so the stored value does not change from run to run.
    groups.sort();
    // Both keys are set on one settings object and committed together.
    std::unique_ptr<QSettings> settings = SettingsStore::open();
    settings->setValue(expandedSectionsKey, sections);
    settings->setValue(expandedGroupsKey, groups);
    SettingsStore::commit(*settings, QStringLiteral("the open sections of the Locations sidebar"));
}

void LocationsSidebarController::toggleSection(LocationSectionType section)
{
    // The set has to change first, since saving, the rows and the chevron all read it.
    toggleMember(m_expandedSections, section);
    saveExpandedState();
    rebuildItems();
    reloadTable();
}

void LocationsSidebarController::toggleGroup(const QString &name)
{
    // handleClick passes a reference to a name inside m_items. rebuildItems replaces that list, so
    // the name must not be used after that call.
    toggleMember(m_expandedGroups, name);
    saveExpandedState();
    rebuildItems();
    reloadTable();
}

void LocationsSidebarController::setSearchFilter(const QString &text)
{
    // The text is kept as typed; buildItems lowers it for comparing. A search opens nothing:
    // matches in a closed section stay hidden, and a closed group shows just its header.
    m_searchFilter = text;
    rebuildItems();
    reloadTable();
}

// The rows

void LocationsSidebarController::reloadLocations()
{
    // Reads both sources again before the rows are built. Actions that write to the store end with
    // this call, so the table shows what the store now holds.
    loadConnections();
    m_cloudStorageLocations = CloudStorageDetector::shared().detectLocations();
    rebuildItems();
    reloadTable();
}

void LocationsSidebarController::loadConnections()
{
    m_sftpConnections = SFTPConnectionStore::shared().connections();
    // The most recently used servers come first. The stable sort leaves servers that compare equal
    // in the order the store gave them.
    std::stable_sort(m_sftpConnections.begin(), m_sftpConnections.end(), &SFTPConnectionStore::isMoreRecentlyUsed);
}

// Works from its arguments alone and reads no member, so the same input gives the same rows.
// Example: the SFTP section is open and the cloud section closed, one server is in the closed
// group "Work" and one, "web", has no group. The result is five rows: SFTP header, "Work", "web",
// add button, cloud header.
QList<LocationItem> LocationsSidebarController::buildItems(const QList<SFTPConnection> &connections,
                                                           const QList<CloudStorageLocation> &cloudLocations,
                                                           const QString &searchFilter,
                                                           const QSet<LocationSectionType> &expandedSections,
                                                           const QSet<QString> &expandedGroups,
                                                           const std::function<SFTPConnectionState(const QUuid &)> &stateOf)
{
    QList<LocationItem> items;
    const QString query = searchFilter.toLower();
    // An empty query lets everything through. The text is not trimmed, so a single space does
    // filter, for names that contain a space.
    const bool filtering = !query.isEmpty();
    items.append(LocationItem::sectionHeader(LocationSectionType::sftpServers));
    if (expandedSections.contains(LocationSectionType::sftpServers)) {
        // Group names in plain character order: capitals before small letters.
        std::map<QString, QList<SFTPConnection>> groups;
        QList<SFTPConnection> ungrouped;
        for (const SFTPConnection &connection : connections) {
            if (filtering) {
                // The group name counts as well, so searching for a group keeps all its servers
                // even if their own names do not match.
                const bool matches = connection.name.toLower().contains(query) || connection.host.toLower().contains(query)
                    || (connection.group && connection.group->toLower().contains(query));
                if (!matches)
                    continue;
            }
            // An empty group name is treated like no group, which avoids a header without a title.
            if (connection.group && !connection.group->isEmpty())
                groups[*connection.group].append(connection);
            else
                ungrouped.append(connection);
        }
        // Groups arise from the servers that passed the filter, so a group without a match gets no
        // header. Inside a group the servers keep the order of the input.
        for (const auto &[name, members] : groups) {
            items.append(LocationItem::groupHeader(name));
            // The header has been added already, so a closed group can still be clicked open.
            if (!expandedGroups.contains(name))
                continue;
            for (const SFTPConnection &connection : members)
                items.append(LocationItem::server(connection, stateOf(connection.id)));
        }
        // Servers without a group follow after all groups, whatever their names or last use.
        for (const SFTPConnection &connection : std::as_const(ungrouped))
            items.append(LocationItem::server(connection, stateOf(connection.id)));
        // The add row does not depend on the filter; it is there even when no server matches.
        items.append(LocationItem::addButton());
    }
    items.append(LocationItem::sectionHeader(LocationSectionType::cloudStorage));
    if (expandedSections.contains(LocationSectionType::cloudStorage)) {
        for (const CloudStorageLocation &location : cloudLocations) {
            // Cloud folders are searched by their shown name alone, not by their path.
            if (!filtering || location.displayName.toLower().contains(query))
                items.append(LocationItem::cloud(location));
        }
    }
    return items;
}

void LocationsSidebarController::rebuildItems()
{
    // Each server row stores the state it had at this moment. A later change reaches the rows
    // through the next rebuild.
    m_items = buildItems(m_sftpConnections, m_cloudStorageLocations, m_searchFilter, m_expandedSections, m_expandedGroups,
                         [](const QUuid &id) { return SFTPManager::shared().connectionState(id); });
}

void LocationsSidebarController::reloadTable()
{
    // Without a table there is nothing to fill, but m_items has already been updated by then.
    if (!m_tableView)
        return;
    // Clearing drops the selection. With the signals on, handleSelectionChange could run while the
    // table and m_items do not match. The selection is not restored afterwards.
    const QSignalBlocker blocker(m_tableView);
    m_tableView->clear();
    for (const LocationItem &item : std::as_const(m_items)) {
        // Creating the item with the table as its parent appends it, which keeps table rows and
        // m_items in step. Skipping an item here would shift every row after it.
        auto *row = new QListWidgetItem(m_tableView);
        row->setSizeHint(QSize(0, LocationsRowViews::rowHeight(item.kind)));
        // Headers stay enabled but cannot be selected, so they react to clicks without taking the
        // selection.
        row->setFlags(LocationsRowViews::isSelectable(item.kind) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                                 : Qt::ItemIsEnabled);
        QWidget *view = nullptr;
        switch (item.kind) {
        case LocationItem::Kind::sectionHeader:
            // The chevron reads the same set that decided in buildItems whether the rows below are
            // present.
            view = LocationsRowViews::makeSectionHeaderView(item.section, m_expandedSections.contains(item.section));
            break;
        case LocationItem::Kind::groupHeader:
            view = LocationsRowViews::makeGroupHeaderView(item.groupName, m_expandedGroups.contains(item.groupName));
            break;
        case LocationItem::Kind::sftpConnection:
            view = LocationsRowViews::makeConnectionRowView(item.connection, item.state);
            break;
        case LocationItem::Kind::cloudStorage:
            view = LocationsRowViews::makeCloudStorageRowView(item.location);
            break;
        case LocationItem::Kind::sftpAddButton:
            view = LocationsRowViews::makeAddServerRowView();
            break;
        }
        // The item has to be in the table before it can get a widget. The table then owns the
        // widget and deletes it at the next clear().
        m_tableView->setItemWidget(row, view);
    }
}

const LocationItem *LocationsSidebarController::itemAt(int row) const
{
    // Negative rows and rows past the end give null. The pointer leads into m_items and is valid
    // until the next rebuildItems.
    return row >= 0 && row < m_items.size() ? &m_items.at(row) : nullptr;
}

QWidget *LocationsSidebarController::window() const
{
    // A view that has not been placed in a window yet counts as its own window. Before view() has
    // been called the result is null.
    return m_view ? m_view->window() : nullptr;
}

// Clicks

void LocationsSidebarController::handleClick(int row)
{
    const LocationItem *item = itemAt(row);
    if (!item)
        return;
    // A single click acts on headers alone. Server rows and the add row wait for a double click,
    // and cloud rows answer to being selected.
    if (item->kind == LocationItem::Kind::sectionHeader)
        toggleSection(item->section);
    else if (item->kind == LocationItem::Kind::groupHeader)
        toggleGroup(item->groupName);
}

void LocationsSidebarController::handleSelectionChange(int row)
{
    const LocationItem *item = itemAt(row);
    // Selecting a cloud row is enough to go there, also by keyboard. Selecting a server emits
    // nothing, because opening one may require connecting.
    if (item && item->kind == LocationItem::Kind::cloudStorage)
        emit locationSelected(item->location.url);
}

void LocationsSidebarController::handleDoubleClick(int row)
{
    const LocationItem *item = itemAt(row);
    if (!item)
        return;
    switch (item->kind) {
    case LocationItem::Kind::sftpAddButton:
        showAddConnectionSheet();
        break;
    case LocationItem::Kind::cloudStorage:
        // A row that is selected already causes no selection change, so the double click emits the
        // signal itself.
        emit locationSelected(item->location.url);
        break;
    case LocationItem::Kind::sftpConnection:
        switch (item->state.kind()) {
        case SFTPConnectionState::Case::connected:
            openConnectedServer(item->connection, OpenTarget::tab);
            break;
        // An attempt is already running, so a second double click does not start another.
        case SFTPConnectionState::Case::connecting:
            break;
        case SFTPConnectionState::Case::disconnected:
        // A server whose last attempt failed is tried again just like a disconnected one.
        case SFTPConnectionState::Case::error:
            connectAndOpen(item->connection, OpenTarget::tab);
            break;
        }
        break;
    case LocationItem::Kind::sectionHeader:
    case LocationItem::Kind::groupHeader:
        break;
    }
}

void LocationsSidebarController::openFromContextMenu(const SFTPConnection &connection, OpenTarget target)
{
    // Asks the manager instead of using the state in the row, since that may have changed while
    // the menu was open.
    if (SFTPManager::shared().connectionState(connection.id) == SFTPConnectionState::connected())
        openConnectedServer(connection, target);
    else
        connectAndOpen(connection, target);
}

void LocationsSidebarController::showAddConnectionSheet()
{
    // The sheet needs a window to be shown on, so without one nothing happens.
    QWidget *shownOn = window();
    if (!shownOn)
        return;
    QPointer<LocationsSidebarController> self(this);
    SFTPConnectionController::presentSheet(shownOn, std::nullopt,
                                           [self](const SFTPConnection &connection, const std::optional<QString> &password) {
                                               // The sheet may be saved after the sidebar has gone.
                                               // The new server is stored all the same; what is
                                               // dropped is opening its group and reloading the
                                               // rows.
                                               if (self)
                                                   self->connectionSheetSaved(connection, password, true);
                                               else
                                                   SFTPConnectionStore::shared().addConnection(connection, password);
                                           });
}

// Connecting and opening

LocationsSidebarController::ServerSignal LocationsSidebarController::signalFor(OpenTarget target)
{
    // Maps each target to the signal that asks for it. The null at the end is reached just for a
    // value outside the enum, and openConnectedServer then uses its own window.
    switch (target) {
    case OpenTarget::tab:
        return &LocationsSidebarController::openSFTPInTabRequested;
    case OpenTarget::otherPane:
        return &LocationsSidebarController::openSFTPInOtherPaneRequested;
    case OpenTarget::newWindow:
        return &LocationsSidebarController::openSFTPInNewWindowRequested;
    }
    return nullptr;
}

void LocationsSidebarController::connectAndOpen(const SFTPConnection &connection, OpenTarget target)
{
    QPointer<LocationsSidebarController> self(this);
    // The connection is captured as a copy. The one passed in can be part of m_items, and a change
    // of state during the attempt rebuilds that list.
    SFTPConnectProcedure::connectAndOpen(connection, window(), this, [self, connection, target] {
        if (self)
            self->openConnectedServer(connection, target);
    });
}

void LocationsSidebarController::openConnectedServer(const SFTPConnection &connection, OpenTarget target)
{
    const ServerSignal signal = signalFor(target);
    // The signal is used only if something is connected to it. If, for example, just the tab
    // signal is connected, a tab request is emitted, while a request for the other pane opens the
    // window below.
    if (signal && isSignalConnected(QMetaMethod::fromSignal(signal))) {
        emit (this->*signal)(connection);
        return;
    }
    // A window of its own, which owns the browser and goes when it is closed.
    auto *browserWindow = new QWidget(nullptr, Qt::Window);
    browserWindow->setObjectName(QStringLiteral("sftpBrowserWindow"));
    browserWindow->setAttribute(Qt::WA_DeleteOnClose);
    browserWindow->setWindowTitle(connection.name + QStringLiteral(" - SFTP Browser"));
    browserWindow->resize(800, 600);
    auto *browser = new SFTPBrowserViewController(connection, browserWindow);
    auto *layout = new QVBoxLayout(browserWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser->view());
    browserWindow->show();
}

// Menus

void LocationsSidebarController::buildContextMenu(QMenu *menu, int row)
{
    // Starting from an empty menu means that a row without entries leaves it empty, which the
    // caller takes as the sign not to show it.
    menu->clear();
    const LocationItem *item = itemAt(row);
    if (!item)
        return;
    switch (item->kind) {
    case LocationItem::Kind::sftpConnection:
        buildConnectionMenu(menu, item->connection, item->state);
        break;
    case LocationItem::Kind::cloudStorage:
        buildCloudStorageMenu(menu, item->location);
        break;
    case LocationItem::Kind::groupHeader:
        buildGroupMenu(menu, item->groupName);
        break;
    // Section headers and the add row have no menu.
    case LocationItem::Kind::sectionHeader:
    case LocationItem::Kind::sftpAddButton:
        break;
    }
}

void LocationsSidebarController::buildConnectionMenu(QMenu *menu, const SFTPConnection &connection,
                                                     const SFTPConnectionState &state)
{
    QPointer<LocationsSidebarController> self(this);
    // Adds an entry whose action receives the sidebar, and runs it only while the sidebar exists.
    // The action is returned so that callers can add a check mark. The callbacks hold copies of
    // the connection, because the rows may be rebuilt while the menu is open.
    const auto add = [&](QMenu *into, const QString &title, auto action) {
        QAction *item = into->addAction(title);
        connect(item, &QAction::triggered, this, [self, action] {
            if (self)
                action(self.data());
        });
        return item;
    };
    switch (state.kind()) {
    case SFTPConnectionState::Case::connected:
        add(menu, QStringLiteral("Disconnect"), [connection](auto *sidebar) { sidebar->disconnectServer(connection); });
        break;
    case SFTPConnectionState::Case::disconnected:
    case SFTPConnectionState::Case::error:
        add(menu, QStringLiteral("Connect"), [connection](auto *sidebar) { sidebar->connectServer(connection); });
        break;
    // While connecting, neither entry is offered. The separator that then comes first is hidden by
    // QMenu.
    case SFTPConnectionState::Case::connecting:
        break;
    }
    menu->addSeparator();
    // The three open entries are there in any state, since openFromContextMenu connects first
    // where that is needed.
    add(menu, QStringLiteral("Open in New Tab"),
        [connection](auto *sidebar) { sidebar->openFromContextMenu(connection, OpenTarget::tab); });
    add(menu, QStringLiteral("Open in Other Pane"),
        [connection](auto *sidebar) { sidebar->openFromContextMenu(connection, OpenTarget::otherPane); });
    add(menu, QStringLiteral("Open in New Window"),
        [connection](auto *sidebar) { sidebar->openFromContextMenu(connection, OpenTarget::newWindow); });
    menu->addSeparator();

    QMenu *groups = menu->addMenu(QStringLiteral("Move to Group"));
    const QStringList names = SFTPConnectionStore::shared().allGroups();
    for (const QString &name : names) {
        QAction *item = add(groups, name, [connection, name](auto *sidebar) { sidebar->moveToGroup(connection, name); });
        item->setCheckable(true);
        // A connection without a group compares unequal to every name, so no group is checked for
        // it.
        item->setChecked(connection.group == name);
    }
    // Without existing groups the submenu starts directly with "New Group...".
    if (!names.isEmpty())
        groups->addSeparator();
    add(groups, QStringLiteral("New Group..."), [connection](auto *sidebar) { sidebar->newGroup(connection); });
    if (connection.group) {
        groups->addSeparator();
        add(groups, QStringLiteral("Remove from Group"), [connection](auto *sidebar) { sidebar->removeFromGroup(connection); });
    }

    QMenu *colours = menu->addMenu(QStringLiteral("Color Tag"));
    for (const QString &colour : colorTagNames) {
        QAction *item = add(colours, colour, [connection, colour](auto *sidebar) { sidebar->setColorTag(connection, colour); });
        item->setCheckable(true);
        // Compared letter for letter with the menu text, which is also the text handed to the
        // store when a colour is chosen.
        item->setChecked(connection.colorTag == colour);
    }
    colours->addSeparator();
    QAction *none = add(colours, QStringLiteral("None"),
                        [connection](auto *sidebar) { sidebar->setColorTag(connection, std::nullopt); });
    // "None" is an entry with a check mark like the colours, so a connection without a tag shows
    // that as its current choice.
    none->setCheckable(true);
    none->setChecked(!connection.colorTag);

    menu->addSeparator();
    add(menu, QStringLiteral("Edit Connection..."), [connection](auto *sidebar) { sidebar->editConnection(connection); });
    add(menu, QStringLiteral("Delete Connection"), [connection](auto *sidebar) { sidebar->deleteConnection(connection); });
}

void LocationsSidebarController::buildCloudStorageMenu(QMenu *menu, const CloudStorageLocation &location)
{
    QPointer<LocationsSidebarController> self(this);
    // A copy for the callbacks, as the location belongs to m_items and may be replaced before an
    // entry is chosen.
    const QUrl url = location.url;
    // The entries differ only in the signal they emit, so the signal is passed as a member
    // pointer. Unlike for servers, there is no window to fall back on: if nothing is connected,
    // nothing opens.
    const auto open = [&](const QString &title, void (LocationsSidebarController::*signal)(const QUrl &)) {
        connect(menu->addAction(title), &QAction::triggered, this, [self, signal, url] {
            if (self)
                emit (self.data()->*signal)(url);
        });
    };
    open(QStringLiteral("Open in New Tab"), &LocationsSidebarController::openInNewTabRequested);
    open(QStringLiteral("Open in Other Pane"), &LocationsSidebarController::openInOtherPaneRequested);
    open(QStringLiteral("Open in New Window"), &LocationsSidebarController::openInNewWindowRequested);
    menu->addSeparator();
    // This action uses just the copied URL, so it does not check for the sidebar.
    connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this,
            [url] { FileReveal::showFolder(url); });
}

void LocationsSidebarController::buildGroupMenu(QMenu *menu, const QString &name)
{
    QPointer<LocationsSidebarController> self(this);
    // The group name is captured as a copy, since the given one lies in m_items.
    connect(menu->addAction(QStringLiteral("Rename Group...")), &QAction::triggered, this, [self, name] {
        if (self)
            self->renameGroup(name);
    });
    connect(menu->addAction(QStringLiteral("Delete Group")), &QAction::triggered, this, [self, name] {
        if (self)
            self->deleteGroup(name);
    });
}

// Actions

void LocationsSidebarController::connectServer(const SFTPConnection &connection)
{
    // No password sheet on this path: a server without a kept password is tried without one.
    const std::optional<QString> password = SFTPConnectionStore::shared().getPassword(connection.id);
    // This path only connects and opens no browser. Failed and rejected attempts show an alert,
    // while other outcomes stay silent.
    SFTPConnectProcedure::connect(connection, password, window(), this,
                                  [](SFTPConnectProcedure::Outcome outcome, const QString &error) {
                                      if (outcome == SFTPConnectProcedure::Outcome::failed
                                          || outcome == SFTPConnectProcedure::Outcome::rejected)
                                          SFTPConnectProcedure::showConnectionFailedAlert(error);
                                  });
}

void LocationsSidebarController::disconnectServer(const SFTPConnection &connection)
{
    // Nothing is reloaded here; the rows follow the state notification observed in setupObservers.
    SFTPManager::shared().disconnect(connection.id);
}

void LocationsSidebarController::editConnection(const SFTPConnection &connection)
{
    QWidget *shownOn = window();
    if (!shownOn)
        return;
    QPointer<LocationsSidebarController> self(this);
    // Passing the connection makes this an edit, where showAddConnectionSheet passes none.
    SFTPConnectionController::presentSheet(shownOn, connection,
                                           [self](const SFTPConnection &edited, const std::optional<QString> &password) {
                                               // As when adding, the edited values are stored even
                                               // if the sidebar has gone in the meantime.
                                               if (self)
                                                   self->connectionSheetSaved(edited, password, false);
                                               else
                                                   SFTPConnectionStore::shared().updateConnection(edited, password);
                                           });
}

void LocationsSidebarController::connectionSheetSaved(const SFTPConnection &connection,
                                                      const std::optional<QString> &password, bool isNew)
{
    if (isNew)
        SFTPConnectionStore::shared().addConnection(connection, password);
    else
        SFTPConnectionStore::shared().updateConnection(connection, password);
    // Opens the group of the saved server, so that its row is not hidden under a closed header.
    // The section itself is left as it is.
    if (connection.group && !connection.group->isEmpty()) {
        m_expandedGroups.insert(*connection.group);
        saveExpandedState();
    }
    // Comes after the store has been written, so the saved server is read back in its sorted
    // place.
    reloadLocations();
}

void LocationsSidebarController::deleteConnection(const SFTPConnection &connection)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Connection?");
    alert.message = QStringLiteral("Are you sure you want to delete \"%1\"? This cannot be undone.").arg(connection.name);
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    QPointer<LocationsSidebarController> self(this);
    // The id is all the callback needs, so the rest of the connection is not kept while the alert
    // is open.
    const QUuid id = connection.id;
    // Does not use presentForFirstButton, because a confirmed deletion has to be carried out even
    // if the sidebar has gone. Only the reload depends on it.
    AlertPresenter::shared().present(alert, [self, id](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 0)
            return;
        // Disconnects first, while the server is still in the store, so that no connection is left
        // open for a removed entry.
        SFTPManager::shared().disconnect(id);
        // The store deletes the kept password with the server.
        SFTPConnectionStore::shared().removeConnection(id);
        if (self)
            self->reloadLocations();
    });
}

void LocationsSidebarController::moveToGroup(const SFTPConnection &connection, const QString &group)
{
    SFTPConnectionStore::shared().setGroup(group, connection.id);
    // Opens the target group, so the moved server does not vanish under a closed header.
    m_expandedGroups.insert(group);
    saveExpandedState();
    reloadLocations();
}

void LocationsSidebarController::newGroup(const SFTPConnection &connection)
{
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("New Group");
    alert.message = QStringLiteral("Enter a name for the new group:");
    alert.buttons = {QStringLiteral("Create"), QStringLiteral("Cancel")};
    alert.textField = QString();
    alert.placeholder = QStringLiteral("Group name");
    presentForFirstButton(this, alert, [this, connection](const QString &text) {
        // The typed name loses spaces and tabs at its ends, and a name that is blank after that
        // creates nothing. There is no separate step for creating a group: it comes into being
        // when the server is given its name.
        const QString name = trimSpacesAndTabs(text);
        if (!name.isEmpty())
            moveToGroup(connection, name);
    });
}

void LocationsSidebarController::removeFromGroup(const SFTPConnection &connection)
{
    // None, not an empty name, marks a server without a group. The open groups are left alone, as
    // other servers may still be in this one.
    SFTPConnectionStore::shared().setGroup(std::nullopt, connection.id);
    reloadLocations();
}

void LocationsSidebarController::setColorTag(const SFTPConnection &connection, const std::optional<QString> &color)
{
    // None removes the tag; the "None" entry of the menu arrives here that way.
    SFTPConnectionStore::shared().setColorTag(color, connection.id);
    reloadLocations();
}

void LocationsSidebarController::renameGroup(const QString &name)
{
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Rename Group");
    alert.message = QStringLiteral("Enter a new name for the group:");
    alert.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    alert.textField = name;
    // The field starts with the present name, so confirming it unchanged has to do nothing.
    presentForFirstButton(this, alert, [this, name](const QString &text) {
        // Trimmed before comparing: for the group "Work", typing " Work " gives "Work" again and
        // ends here without a write.
        const QString renamed = text.trimmed();
        if (renamed.isEmpty() || renamed == name)
            return;
        // A name another group has already merges both.
        SFTPConnectionStore::shared().renameGroup(name, renamed);
        // The open state is kept by name, so the old name has to go and the new one come in. The
        // renamed group ends up open even if it was closed before.
        m_expandedGroups.remove(name);
        m_expandedGroups.insert(renamed);
        saveExpandedState();
        reloadLocations();
    });
}

void LocationsSidebarController::deleteGroup(const QString &name)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Group?");
    alert.message = QStringLiteral("Are you sure you want to delete the group \"%1\"? The connections will be moved "
                                   "out of the group but not deleted.")
                        .arg(name);
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // The typed text is ignored, as this alert has no field.
    presentForFirstButton(this, alert, [this, name](const QString &) {
        SFTPConnectionStore::shared().deleteGroup(name);
        // Forgets the name, so it does not stay in the saved list and a later group of the same
        // name does not start out open because of it.
        m_expandedGroups.remove(name);
        saveExpandedState();
        reloadLocations();
    });
}
