#include "sidebar/FavoritesSidebarController.h"

#include "logging/ErrorAlertHelper.h"
#include "logging/ui/LogViewerFileActions.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/NotificationHub.h"
#include "platform/SerialQueue.h"
#include "platform/VolumeEjector.h"
#include "platform/VolumeMonitor.h"
#include "settings/FavoritesStore.h"
#include "sidebar/SidebarRowViews.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const char *const RowProperty = "sidebarRow";

QString trimmed(const QString &text) { return text.trimmed(); }

// Whether two rows stand for the same record, wherever the rebuild put them.
bool sameRecord(const SidebarItem &a, const SidebarItem &b)
{
    if (a.kind() != b.kind())
        return false;
    if (const Favorite *favorite = a.favorite())
        return favorite->id == b.favorite()->id;
    if (const RecentLocation *recent = a.recentFolder())
        return FavoritesSidebarModel::standardizedPath(recent->url)
               == FavoritesSidebarModel::standardizedPath(b.recentFolder()->url);
    if (const MountedVolume *volume = a.device())
        return volume->url == b.device()->url;
    if (const FileTag *tag = a.tag())
        return tag->name == b.tag()->name;
    return false;
}

// Whether a row's quick actions, bound to `a`, act on `b` too: a row that shows the same also
// has the same record, down to the device an Eject would act on.
bool sameBoundRecord(const SidebarItem &a, const SidebarItem &b)
{
    if (!sameRecord(a, b))
        return false;
    if (const MountedVolume *volume = a.device())
        return volume->source == b.device()->source;
    return true;
}

// How long quit waits for the queued visits to be stored.
constexpr int RecentDrainMilliseconds = 3000;

} // namespace

FavoritesSidebarController::FavoritesSidebarController(FavoritesStore &store, QObject *parent)
    : QObject(parent)
    , m_model(store)
    , m_recentQueue(std::make_unique<SerialQueue>(QStringLiteral("velmora.sidebar.recent-folders")))
{
    connect(&m_volumeReader, &MountedVolumeReader::volumesChanged, this, [this] {
        m_model.setMountedVolumes(m_volumeReader.volumes());
        refresh();
    });
    m_recentStoreTimer.setSingleShot(true);
    m_recentStoreTimer.setInterval(recentStoreDelayMilliseconds);
    connect(&m_recentStoreTimer, &QTimer::timeout, this, &FavoritesSidebarController::storeRecentChanges);
    // Quit must not lose the last visit, nor wait on a stalled mount for ever.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this,
                [this] { finishRecordingRecentLocations(RecentDrainMilliseconds); });
    }
}

FavoritesSidebarController::~FavoritesSidebarController()
{
    finishRecordingRecentLocations(RecentDrainMilliseconds);
    if (m_favoritesObserver)
        NotificationHub::shared().remove(m_favoritesObserver);
    delete m_view;
}

QWidget *FavoritesSidebarController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void FavoritesSidebarController::buildView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("favoritesSidebar"));
    view->resize(200, 400);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *table = new QListWidget(view);
    table->setObjectName(QStringLiteral("sidebar"));
    table->setAccessibleName(QStringLiteral("Sidebar with favorites, devices, recent locations, and tags"));
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setSpacing(1);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    layout->addWidget(table);
    m_view = view;
    m_tableView = table;
    m_tableViewport = table->viewport();

    connect(table, &QListWidget::itemSelectionChanged, this, [this] { selectionDidChange(selectedRow()); });
    connect(table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // Headers are not selectable; a left click on one folds or unfolds its group. Queued,
        // as the click is still being handled by the rows it would replace.
        const int row = index.row();
        QTimer::singleShot(0, this, [this, row] { shouldSelectRow(row); });
    });
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint &position) {
        QMenu menu;
        buildContextMenu(&menu, table->indexAt(position).row());
        if (!menu.isEmpty())
            menu.exec(table->viewport()->mapToGlobal(position));
    });

    readMountedVolumes();
    // Read on the queue as every update is: checking each stored folder may stall on a mount.
    if (m_recentPending == 0)
        updateRecentLocations([] { return FavoritesSidebarModel::storedRecentLocations(); });
    readFileTags();
    m_model.rebuildItems();
    reloadTable();

    m_volumeMonitor = std::make_unique<VolumeMonitor>();
    connect(m_volumeMonitor.get(), &VolumeMonitor::mountsChanged, this, &FavoritesSidebarController::volumesDidChange);
    QPointer<FavoritesSidebarController> self(this);
    m_favoritesObserver = NotificationHub::shared().observe(
        FavoritesStore::didChangeNotification, this, [self](const NotificationHub::Notification &) {
            if (!self)
                return;
            self->m_model.favoritesStore().loadFavorites();
            self->refresh();
        });
}

void FavoritesSidebarController::refresh()
{
    m_model.rebuildItems();
    reloadTable();
}

void FavoritesSidebarController::reloadTable()
{
    if (!m_tableView)
        return;
    const QSignalBlocker blocker(m_tableView);
    // The chosen row stays chosen across a rebuild (opening it records a visit, which
    // rebuilds), so Delete still acts on it and a second click on it opens nothing.
    std::optional<SidebarItem> chosen;
    if (const int row = selectedRow(); row >= 0 && row < m_shownItems.size())
        chosen = m_shownItems[row];
    const QList<SidebarItem> &rows = m_model.items();
    if (updateRowsInPlace(chosen))
        return;
    // Every visit of a pane rebuilds the list: keep the user's place in it.
    const int scrolled = m_tableView->verticalScrollBar()->value();
    m_tableView->clear();
    m_shownItems = rows;
    for (int row = 0; row < rows.size(); ++row) {
        const SidebarItem &item = rows[row];
        auto *listItem = new QListWidgetItem(m_tableView);
        const bool header = item.kind() == SidebarItem::Kind::sectionHeader;
        listItem->setFlags(header ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        listItem->setSizeHint(QSize(0, SidebarRowViews::rowHeight(item.kind())));
        const bool expanded = header && m_model.expandedSections().contains(*item.section());
        QWidget *rowView = SidebarRowViews::viewFor(item, expanded);
        addRowActionButtons(rowView, row);
        m_tableView->setItemWidget(listItem, rowView);
        if (chosen && !header && sameRecord(*chosen, item)) {
            // Current too, so the arrow keys go on from it.
            m_tableView->selectionModel()->setCurrentIndex(m_tableView->indexFromItem(listItem),
                                                           QItemSelectionModel::ClearAndSelect);
            chosen.reset();
        }
    }
    m_tableView->doItemsLayout();
    m_tableView->verticalScrollBar()->setValue(scrolled);
}

bool FavoritesSidebarController::updateRowsInPlace(const std::optional<SidebarItem> &chosen)
{
    // Every visit of a folder reorders the recent folders. While each row keeps its kind, its
    // widget is filled anew instead of being built again, which cost more than the visit.
    const QList<SidebarItem> &rows = m_model.items();
    if (m_tableView->count() != rows.size() || m_shownItems.size() != rows.size())
        return false;
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].kind() != m_shownItems[row].kind() || !m_tableView->itemWidget(m_tableView->item(row)))
            return false;
    }
    int chosenRow = -1;
    for (int row = 0; row < rows.size(); ++row) {
        const SidebarItem &item = rows[row];
        QWidget *rowView = m_tableView->itemWidget(m_tableView->item(row));
        const bool showsTheSame = SidebarRowViews::showsTheSame(m_shownItems[row], item);
        if (!showsTheSame) {
            const bool expanded = item.section() && m_model.expandedSections().contains(*item.section());
            SidebarRowViews::updateView(rowView, item, expanded);
        }
        // The quick actions are bound to the record the row shows now.
        if (!showsTheSame || !sameBoundRecord(m_shownItems[row], item))
            addRowActionButtons(rowView, row);
        if (chosen && chosenRow < 0 && item.kind() != SidebarItem::Kind::sectionHeader && sameRecord(*chosen, item))
            chosenRow = row;
    }
    m_shownItems = rows;
    if (chosenRow >= 0)
        m_tableView->selectionModel()->setCurrentIndex(m_tableView->model()->index(chosenRow, 0),
                                                       QItemSelectionModel::ClearAndSelect);
    else
        m_tableView->selectionModel()->clear();
    return true;
}

void FavoritesSidebarController::addRowActionButtons(QWidget *rowView, int row)
{
    const QList<RowAction> actions = rowActions(row);
    auto *layout = qobject_cast<QHBoxLayout *>(rowView->layout());
    const QList<QToolButton *> made = rowView->findChildren<QToolButton *>(QStringLiteral("rowAction"));
    bool sameButtons = made.size() == actions.size();
    for (qsizetype i = 0; sameButtons && i < made.size(); ++i)
        sameButtons = made[i]->text() == actions[i].title;
    if (sameButtons && !made.isEmpty()) {
        // Kept, with the actions of the row's present record.
        for (qsizetype i = 0; i < made.size(); ++i) {
            disconnect(made[i], &QToolButton::clicked, this, nullptr);
            const std::function<void()> perform = actions[i].perform;
            connect(made[i], &QToolButton::clicked, this, [this, perform] { QTimer::singleShot(0, this, perform); });
        }
        return;
    }
    qDeleteAll(made);
    if (actions.isEmpty() || !layout)
        return;
    // Shown while the pointer is over the row, as quick actions at its trailing edge.
    for (const RowAction &action : actions) {
        auto *button = new QToolButton(rowView);
        button->setObjectName(QStringLiteral("rowAction"));
        button->setText(action.title);
        button->setAutoRaise(true);
        if (action.destructive)
            button->setStyleSheet(QStringLiteral("color: #FF3B30;"));
        else
            button->setStyleSheet(QStringLiteral("color: white; background-color: #FF9500; border-radius: 3px;"));
        button->hide();
        const std::function<void()> perform = action.perform;
        // Queued: the action may rebuild the rows, this button among them.
        connect(button, &QToolButton::clicked, this, [this, perform] { QTimer::singleShot(0, this, perform); });
        layout->addWidget(button);
    }
    rowView->setProperty(RowProperty, row);
    rowView->installEventFilter(this);
}

bool FavoritesSidebarController::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: while the list is being destroyed its views still send events, and
    // the list must not be looked at then.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && watched == m_tableView) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            // Claimed before the menu's "Move to Trash" key can act on the pane's selection.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                deleteSelectedFavorite();
            return true;
        }
    }
    if (m_tableViewport && watched == m_tableViewport
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
            || event->type() == QEvent::MouseButtonRelease)
        && static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) {
        // Only a left click chooses a row; a right click is for the row's context menu, which
        // the list still receives.
        return true;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *rowView = qobject_cast<QWidget *>(watched); rowView && rowView->property(RowProperty).isValid()) {
            for (QToolButton *button : rowView->findChildren<QToolButton *>(QStringLiteral("rowAction")))
                button->setVisible(event->type() == QEvent::Enter);
        }
    }
    return QObject::eventFilter(watched, event);
}

int FavoritesSidebarController::selectedRow() const
{
    if (!m_tableView)
        return -1;
    const QList<QListWidgetItem *> selected = m_tableView->selectedItems();
    return selected.isEmpty() ? -1 : m_tableView->row(selected.first());
}

void FavoritesSidebarController::addRecentLocation(const QUrl &folder)
{
    changeRecentLocations(RecentLocationChange{folder, QDateTime::currentDateTimeUtc()});
    // Not restarted by later visits: a steady stream of them is still stored every delay.
    if (!m_recentStoreTimer.isActive())
        m_recentStoreTimer.start();
}

void FavoritesSidebarController::changeRecentLocations(const RecentLocationChange &change)
{
    // Shown from the list in memory: nothing here touches the file system, which may stall.
    QList<RecentLocation> locations = m_model.recentLocations();
    FavoritesSidebarModel::applyChange(locations, change);
    m_model.setRecentLocations(std::move(locations));
    refresh();
    if (m_recentQueue)
        m_unstoredChanges.append(change);
}

void FavoritesSidebarController::storeRecentChanges()
{
    m_recentStoreTimer.stop();
    if (m_unstoredChanges.isEmpty())
        return;
    QList<RecentLocationChange> changes = std::exchange(m_unstoredChanges, {});
    updateRecentLocations(
        [changes = std::move(changes)] { return FavoritesSidebarModel::storeChanges(changes); });
}

namespace {

bool sameLocations(const QList<RecentLocation> &a, const QList<RecentLocation> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RecentLocation &x, const RecentLocation &y) {
        return x.url == y.url && x.name == y.name && x.lastVisited == y.lastVisited;
    });
}

} // namespace

void FavoritesSidebarController::updateRecentLocations(std::function<QList<RecentLocation>()> update)
{
    if (!m_recentQueue)
        return; // given up at quit
    ++m_recentPending;
    const quint64 issued = ++m_recentIssued;
    const QPointer<QObject> guard(this);
    m_recentQueue->async([guard, gate = m_recentGate, update = std::move(update), issued, this] {
        if (gate)
            gate();
        QList<RecentLocation> locations = update();
        HandBack::post(
            guard,
            [this, issued](QList<RecentLocation> result) {
                --m_recentPending;
                // Only the newest update's list is shown: it holds every change queued before it.
                if (issued != m_recentIssued)
                    return;
                // The stored list, with other windows' visits and without folders that have
                // gone, under the changes made here since.
                for (const RecentLocationChange &change : std::as_const(m_unstoredChanges))
                    FavoritesSidebarModel::applyChange(result, change);
                if (!sameLocations(result, m_model.recentLocations())) {
                    m_model.setRecentLocations(std::move(result));
                    refresh();
                }
                emit recentLocationsUpdated();
            },
            std::move(locations));
    });
}

bool FavoritesSidebarController::finishRecordingRecentLocations(int milliseconds)
{
    if (!m_recentQueue)
        return false;
    storeRecentChanges();
    if (m_recentQueue->waitForIdle(milliseconds))
        return true;
    // The running update is stuck in the file system: leave it behind rather than keep the
    // program from exiting. Later visits are not recorded.
    (void)m_recentQueue.release();
    return false;
}

bool FavoritesSidebarController::shouldSelectRow(int row)
{
    const QList<SidebarItem> &rows = m_model.items();
    if (row < 0 || row >= rows.size())
        return false;
    if (const SectionType *section = rows[row].section()) {
        m_model.toggleSection(*section);
        refresh();
        return false;
    }
    return true;
}

void FavoritesSidebarController::selectionDidChange(int row)
{
    const QList<SidebarItem> &rows = m_model.items();
    if (row < 0 || row >= rows.size())
        return;
    const SidebarItem &item = rows[row];
    if (const FileTag *tag = item.tag()) {
        std::printf("Tag selected: %s\n", tag->name.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    const std::optional<QUrl> url = item.folderUrl();
    if (!url)
        return;
    // Queued: opening the folder records it among the recent folders, which rebuilds the
    // rows while the list is still reporting its selection.
    const QUrl folder = *url;
    QTimer::singleShot(0, this, [this, folder] { emit favoriteSelected(folder); });
}

void FavoritesSidebarController::deleteSelectedFavorite()
{
    const int row = selectedRow();
    const QList<SidebarItem> &rows = m_model.items();
    if (row < 0 || row >= rows.size())
        return;
    if (const Favorite *favorite = rows[row].favorite())
        deleteFavorite(favorite->id);
}

void FavoritesSidebarController::buildContextMenu(QMenu *menu, int row)
{
    menu->clear();
    const QList<SidebarItem> &rows = m_model.items();
    if (row < 0 || row >= rows.size())
        return;
    const SidebarItem item = rows[row];
    const std::optional<QUrl> folder = item.folderUrl();
    if (!folder)
        return;
    const QUrl url = *folder;
    QPointer<FavoritesSidebarController> self(this);
    auto add = [menu, self](const QString &title, const QVariant &data, std::function<void(FavoritesSidebarController *)> run) {
        QAction *action = menu->addAction(title);
        action->setData(data);
        QObject::connect(action, &QAction::triggered, menu, [self, run] {
            if (self)
                run(self);
        });
    };
    add(QStringLiteral("Open in New Tab"), url, [url](auto *sidebar) { sidebar->openInNewTab(url); });
    add(QStringLiteral("Open in Other Pane"), url, [url](auto *sidebar) { sidebar->openInOtherPane(url); });
    add(QStringLiteral("Open in New Window"), url, [url](auto *sidebar) { sidebar->openInNewWindow(url); });
    add(QStringLiteral("Show in File Manager"), url, [url](auto *sidebar) { sidebar->revealInFileManager(url); });
    menu->addSeparator();
    if (const MountedVolume *volume = item.device()) {
        if (volume->isRemovable) {
            const MountedVolume chosen = *volume;
            add(QStringLiteral("Eject"), chosen.url, [chosen](auto *sidebar) { sidebar->ejectVolume(chosen); });
        }
    } else if (item.recentFolder()) {
        add(QStringLiteral("Remove from Recent"), url, [url](auto *sidebar) { sidebar->removeFromRecent(url); });
    } else if (const Favorite *favorite = item.favorite()) {
        const QUuid id = favorite->id;
        add(QStringLiteral("Edit"), id, [id](auto *sidebar) { sidebar->editFavorite(id); });
        add(QStringLiteral("Delete"), id, [id](auto *sidebar) { sidebar->deleteFavorite(id); });
    }
}

QList<FavoritesSidebarController::RowAction> FavoritesSidebarController::rowActions(int row)
{
    const QList<SidebarItem> &rows = m_model.items();
    if (row < 0 || row >= rows.size())
        return {};
    // Each action keeps the record of the row it was made for, so a list that changed in the
    // meantime never makes it act on another row.
    QPointer<FavoritesSidebarController> self(this);
    const SidebarItem &item = rows[row];
    if (const Favorite *favorite = item.favorite()) {
        const QUuid id = favorite->id;
        return {RowAction{QStringLiteral("Remove"), true, [self, id] {
                              if (self)
                                  self->deleteFavorite(id);
                          }}};
    }
    if (const RecentLocation *recent = item.recentFolder()) {
        const QUrl url = recent->url;
        return {RowAction{QStringLiteral("Remove"), true, [self, url] {
                              if (self)
                                  self->removeFromRecent(url);
                          }}};
    }
    if (const MountedVolume *volume = item.device(); volume && volume->isRemovable) {
        const MountedVolume chosen = *volume;
        return {RowAction{QStringLiteral("Eject"), false, [self, chosen] {
                              if (self)
                                  self->ejectVolume(chosen);
                          }}};
    }
    return {};
}

void FavoritesSidebarController::openInNewTab(const QUrl &url)
{
    emit openInNewTabRequested(url);
}

void FavoritesSidebarController::openInOtherPane(const QUrl &url)
{
    emit openInOtherPaneRequested(url);
}

void FavoritesSidebarController::openInNewWindow(const QUrl &url)
{
    emit openInNewWindowRequested(url);
}

void FavoritesSidebarController::revealInFileManager(const QUrl &url)
{
    LogFileActions::revealFile(url.toLocalFile());
}

void FavoritesSidebarController::editFavorite(const QUuid &id)
{
    const QList<Favorite> &favorites = m_model.favoritesStore().favorites();
    const auto found = std::find_if(favorites.begin(), favorites.end(), [&id](const Favorite &f) { return f.id == id; });
    if (found == favorites.end())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Edit Favorite");
    alert.message = QStringLiteral("Enter a new name for this favorite:");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
    alert.textField = found->name;
    QPointer<FavoritesSidebarController> self(this);
    AlertPresenter::shared().present(alert, [self, id](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        const QString name = trimmed(response.text);
        if (name.isEmpty())
            return;
        self->m_model.favoritesStore().renameFavorite(id, name);
        self->refresh();
    });
}

void FavoritesSidebarController::deleteFavorite(const QUuid &id)
{
    m_model.favoritesStore().removeFavorite(id);
    refresh();
}

void FavoritesSidebarController::removeFromRecent(const QUrl &url)
{
    // Stored at once, with the visits still waiting, in their order.
    changeRecentLocations(RecentLocationChange{url, std::nullopt});
    storeRecentChanges();
}

void FavoritesSidebarController::ejectVolume(const MountedVolume &volume)
{
    MountTable::Volume target;
    target.mountPoint = volume.url.toLocalFile();
    target.name = volume.name;
    target.source = volume.source;
    target.isRemovable = volume.isRemovable;
    QPointer<FavoritesSidebarController> self(this);
    const QUrl url = volume.url;
    VolumeEjector::eject(target, this, [self, url](const std::optional<PlatformError> &error) {
        if (!error)
            return; // the mount monitor removes the row
        QWidget *window = self && self->m_view ? self->m_view->window() : nullptr;
        ErrorAlertHelper::shared().handleFileOperationError(*error, QStringLiteral("Eject"), url, std::nullopt, window);
    });
}

void FavoritesSidebarController::volumesDidChange()
{
    readMountedVolumes();
}

void FavoritesSidebarController::readMountedVolumes()
{
    m_volumeReader.read();
}

void FavoritesSidebarController::readFileTags()
{
    if (!m_tagRead.ask())
        return;
    HandBack::run<QStringList>(
        this,
        [] {
            const HandBack::MayStall mayStall;
            return FavoritesSidebarModel::readFileTagNames();
        },
        [this](QFuture<QStringList> done) {
            m_model.setFileTagNames(done.result());
            refresh();
            if (m_tagRead.end())
                readFileTags();
        });
}
