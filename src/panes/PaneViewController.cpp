#include "panes/PaneViewController.h"

#include "filesystem/FileOperationsManager.h"
#include "filesystem/FileSystemModel.h"
#include "filesystem/ui/FilterDialogController.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/ClickableContainerView.h"
#include "panes/ClickableTableView.h"
#include "panes/HoverPathControl.h"
#include "panes/OpenWithApplications.h"
#include "panes/PaneCellText.h"
#include "panes/PaneDragDrop.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneGitCommands.h"
#include "panes/PaneGitDecorations.h"
#include "panes/PaneGitSupport.h"
#include "panes/PaneHeaderView.h"
#include "panes/PaneIconView.h"
#include "panes/PaneColumnView.h"
#include "panes/QuickLookPanel.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneRowSelection.h"
#include "panes/PaneSftpDropHandler.h"
#include "panes/PaneView.h"
#include "platform/AlertPresenter.h"
#include "platform/FreedMemory.h"
#include "platform/MainThread.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "platform/PlatformError.h"
#include "settings/PreferencesManager.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>
#include <QStackedWidget>
#include <QThreadPool>

#include <algorithm>

#include <sys/stat.h>
#include <climits>
#include <utility>
#include <cerrno>
#include <cstdio>

namespace {

// How long a listing runs before the pane shows that it waits: a local folder is listed sooner.
constexpr int ListingBusyDelayMs = 300;

// The pane's own changes of the table selection are not user input.
class SelectionGuard
{
public:
    explicit SelectionGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~SelectionGuard() { --m_depth; }
    SelectionGuard(const SelectionGuard &) = delete;
    SelectionGuard &operator=(const SelectionGuard &) = delete;

private:
    int &m_depth;
};

QUrl normalizedFolder(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    // The URL's own bytes: a folder whose name is not UTF-8 is not the one its text names.
    return NativePath::toUrl(NativePath::fromUrl(url));
}

PlatformError loadError(const FileSystemError &error)
{
    switch (error.errorCase()) {
    case FileSystemError::Case::NotFound: return PlatformError::fromErrno(ENOENT, error.url().toLocalFile());
    case FileSystemError::Case::InvalidPath: return PlatformError::fromErrno(ENOTDIR, error.url().toLocalFile());
    case FileSystemError::Case::PermissionDenied: return PlatformError::fromErrno(EACCES, error.url().toLocalFile());
    case FileSystemError::Case::Unknown: break;
    }
    return PlatformError::file(PlatformError::UnknownFileError, error.errorMessage());
}

} // namespace

PaneViewController::PaneViewController(QObject *parent)
    : QObject(parent),
      m_fileSystemModel(std::make_unique<FileSystemModel>()),
      m_filterSortManager(SortDescriptor{}, PreferencesManager::shared().defaultShowHiddenFiles()),
      m_fileOperationsManager(std::make_shared<FileOperationsManager>()),
      m_itemModel(new PaneItemModel(this))
{
    m_itemModel->setFolderSizeText([this](const FileItem &item) { return folderSizeText(item); });
    m_dragDrop = std::make_unique<PaneDragDrop>(*this);
    m_commands.add(ownCommands());
    observeNotifications();
    m_fileCommands = new PaneFileCommands(*this);
    m_gitCommands = new PaneGitCommands(*this);
    setGitSupport(std::make_unique<PaneGitDecorations>());
    m_listingBusyTimer.setSingleShot(true);
    m_listingBusyTimer.setInterval(ListingBusyDelayMs);
    connect(&m_listingBusyTimer, &QTimer::timeout, this, [this] {
        if (isListing() && m_view)
            m_view->setCursor(Qt::BusyCursor);
    });
}

PaneViewController::~PaneViewController()
{
    delete m_view.data();
}

// Views

ClickableTableView *PaneViewController::tableView() const
{
    return m_tableView;
}

HoverPathControl *PaneViewController::pathControl() const
{
    return m_pathControl;
}

QWidget *PaneViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void PaneViewController::buildView()
{
    auto *root = new PaneView(m_itemModel, &m_commands, m_dragDrop.get());
    connect(root, &ClickableContainerView::clicked, this, &PaneViewController::notifyPaneClicked);
    root->installEventFilter(this);
    m_view = root;

    HoverPathControl *pathControl = root->pathControl();
    connect(pathControl, &HoverPathControl::clicked, this, &PaneViewController::notifyPaneClicked);
    connect(pathControl, &HoverPathControl::componentClicked, this, &PaneViewController::pathControlClicked);
    m_pathControl = pathControl;
    m_viewIndicatorBar = root->indicatorBar();
    m_actionToolbar = root->actionBar();
    m_viewStack = root->viewStack();

    // The table first: its selection reaches the pane before the other views follow it.
    ClickableTableView *table = root->tableView();
    m_tableView = table;
    connectItemView(table);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_programmaticSelection > 0)
            return;
        // The icon view shares this selection; a change made there does not activate the pane.
        if (m_viewMode == ViewMode::list)
            notifyPaneClicked();
        syncSelectionFromTable();
    });
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, table](int column) {
        sortByColumnClick(column, table->paneHeader()->lastClickModifiers());
    });
    m_views.insert(ViewMode::list, table);

    PaneIconView *icons = root->addIconView();
    connectItemView(icons);
    registerView(ViewMode::icon, icons);

    PaneColumnView::PaneSource source;
    source.folder = [this] { return m_currentDirectory; };
    source.listingSettings = [this] { return m_filterSortManager; };
    PaneColumnView *columns = root->addColumnView(std::move(source));
    connect(columns, &PaneColumnView::clicked, this, &PaneViewController::notifyPaneClicked);
    connect(columns, &PaneColumnView::commandRequested, this, [this](const QByteArray &action) { performAction(action); });
    connect(columns, &PaneColumnView::browsedSelectionChanged, this, &PaneViewController::selectBrowsedItems);
    connect(columns, &PaneColumnView::itemOpened, this, &PaneViewController::handleBrowserDoubleClick);
    connect(this, &PaneViewController::displayedItemsChanged, columns, &PaneColumnView::paneItemsChanged);
    registerView(ViewMode::column, columns);

    setViewMode(m_viewMode);
    updatePathControl();
    updateSortIndicators();
    updateGitToolbar();
    const QList<int> rows = selectedTableRows();
    if (rows.isEmpty() && m_selectionManager.selectedCount() > 0) {
        QList<int> selected;
        for (int row = 0; row < m_displayedItems.size(); ++row) {
            if (m_selectionManager.isSelected(m_displayedItems.at(row)))
                selected.append(row);
        }
        selectTableRows(selected, false);
    }
}

// The list table and the icon grid report the same input.
template <typename View>
void PaneViewController::connectItemView(View *view)
{
    connect(view, &View::clicked, this, &PaneViewController::notifyPaneClicked);
    connect(view, &View::contextMenuRequested, this, &PaneViewController::rightMouseDown);
    connect(view, &View::commandRequested, this, [this](const QByteArray &action) { performAction(action); });
    connect(view, &View::dragStarted, this, [this](const QList<int> &rows) { m_dragDrop->dragBegan(rows); });
    connect(view, &View::dragFinished, this, [this] { m_dragDrop->dragEnded(); });
    connect(view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { handleTableViewDoubleClick(index.row()); });
}

bool PaneViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The pane learns its window as soon as it is placed in one and shown, so that its sheets
    // and alerts open on that window from the first command on, not only after a paste.
    // The type first: the view's own teardown sends it child events while it is no longer a
    // ClickableContainerView, and reading the typed pointer then is undefined.
    if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) && watched == m_view) {
        QWidget *top = m_view->window();
        if (top != m_view)
            m_fileOperationsManager->setParentWindow(top);
    }
    return QObject::eventFilter(watched, event);
}

void PaneViewController::setViewMode(ViewMode mode)
{
    const bool changed = m_viewMode != mode;
    m_viewMode = mode;
    if (m_viewStack) {
        QWidget *shown = m_views.value(mode);
        if (!shown)
            shown = m_views.value(ViewMode::list);
        if (shown)
            m_viewStack->setCurrentWidget(shown);
    }
    if (changed)
        emit viewModeChanged(mode);
}

void PaneViewController::registerView(ViewMode mode, QWidget *widget)
{
    view();
    m_views.insert(mode, widget);
    m_viewStack->addWidget(widget);
    setViewMode(m_viewMode);
}

void PaneViewController::updatePathControl()
{
    if (m_pathControl)
        m_pathControl->setUrl(m_currentDirectory);
}

void PaneViewController::updateSortIndicators()
{
    const SortDescriptor &sort = m_filterSortManager.sortDescriptor;
    int secondary = sort.secondaryCriterion ? PaneItemModel::columnForCriterion(*sort.secondaryCriterion) : -1;
    const int primary = PaneItemModel::columnForCriterion(sort.criterion);
    if (secondary == primary)
        secondary = -1;
    m_itemModel->setSecondarySortColumn(secondary);
    if (!m_tableView)
        return;
    m_tableView->horizontalHeader()->setSortIndicator(
        primary, sort.order == SortOrder::ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void PaneViewController::updateGitToolbar()
{
    if (m_gitSupport)
        m_gitSupport->updateActionBar(*this);
}

QWidget *PaneViewController::window() const
{
    return m_view ? m_view->window() : nullptr;
}

// Settings

void PaneViewController::setGroupBy(GroupBy groupBy)
{
    m_filterSortManager.groupBy = groupBy;
    if (m_currentDirectory)
        PreferencesManager::shared().setGroupBy(m_currentDirectory->toLocalFile(), groupBy);
    refresh();
}

void PaneViewController::setShowHiddenFiles(bool show)
{
    m_filterSortManager.setFilter(FileFilter::showHidden(show));
    refresh();
}

bool PaneViewController::showsHiddenFiles() const
{
    if (!m_currentDirectory)
        return false;
    return PreferencesManager::shared().showHiddenFiles(m_currentDirectory->toLocalFile());
}

void PaneViewController::sortBy(SortCriterion criterion)
{
    SortDescriptor &sort = m_filterSortManager.sortDescriptor;
    if (sort.criterion == criterion) {
        sort.order = sort.order == SortOrder::ascending ? SortOrder::descending : SortOrder::ascending;
    } else {
        sort.criterion = criterion;
        sort.order = SortOrder::ascending;
    }
    // The header's arrow shows the order the list is in, whoever chose it.
    updateSortIndicators();
    refresh();
}

void PaneViewController::sortByColumnClick(int column, Qt::KeyboardModifiers modifiers)
{
    if (column < 0 || column >= PaneItemModel::ColumnCount)
        return;
    const SortCriterion clicked = PaneItemModel::criterionForColumn(column);
    const SortDescriptor current = m_filterSortManager.sortDescriptor;
    // A click on the primary column turns its order round; any other column starts ascending.
    const SortOrder clickedOrder = clicked == current.criterion
        ? (current.order == SortOrder::ascending ? SortOrder::descending : SortOrder::ascending)
        : SortOrder::ascending;

    SortDescriptor sort = current;
    if (modifiers.testFlag(Qt::AltModifier)) {
        if (clicked == current.criterion)
            sort.order = clickedOrder;
        else
            sort.secondaryCriterion = clicked;
    } else {
        sort.criterion = clicked;
        sort.order = clickedOrder;
        sort.secondaryCriterion.reset();
    }
    sort.foldersFirst = !PreferencesManager::shared().mixFoldersAndFiles();
    m_filterSortManager.sortDescriptor = sort;
    updateSortIndicators();
    if (m_currentDirectory)
        PreferencesManager::shared().setSortDescriptor(m_currentDirectory->toLocalFile(), sort);
    refresh();
}

FilterSortManager PaneViewController::settingsForFolder(const QUrl &folder, bool withSortAndGrouping) const
{
    FilterSortManager settings = m_filterSortManager;
    const PreferencesManager &preferences = PreferencesManager::shared();
    const QString path = folder.toLocalFile();
    if (withSortAndGrouping) {
        if (const auto stored = preferences.sortDescriptor(path))
            settings.sortDescriptor = *stored;
        settings.groupBy = preferences.groupBy(path);
    }
    settings.setFilter(FileFilter::showHidden(preferences.showHiddenFiles(path)));
    return settings;
}

// Listing

void PaneViewController::refresh()
{
    if (!m_currentDirectory)
        return;
    // The folder changed (or may have): so may the repository's status.
    if (m_gitSupport)
        m_gitSupport->folderContentsChanged();
    // A pending change of folder comes first; the shown folder is listed again if it fails.
    if (m_listingInFlight
        && (m_pendingListing.kind == ListingKind::navigate || m_pendingListing.kind == ListingKind::history)) {
        m_refreshAfterListing = true;
        return;
    }
    startListing(ListingKind::refresh, *m_currentDirectory, m_navigationManager, m_filterSortManager);
}

void PaneViewController::refilter()
{
    if (!m_currentDirectory || m_listingInFlight)
        return;
    startListing(ListingKind::refilter, *m_currentDirectory, m_navigationManager, m_filterSortManager);
}

NavigationManager PaneViewController::effectiveHistory() const
{
    return m_pendingHistory.value_or(m_navigationManager);
}

void PaneViewController::navigate(const QUrl &url)
{
    const QUrl folder = normalizedFolder(url);
    NavigationManager history = effectiveHistory();
    history.navigate(folder);
    cancelSearch();
    startListing(ListingKind::navigate, folder, history, settingsForFolder(folder, true));
}

void PaneViewController::performInitialNavigation()
{
    std::printf("Velmora PaneViewController: performInitialNavigation called\n");
    m_fileOperationsManager->setParentWindow(window());
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/"));
    std::printf("Velmora PaneViewController: Root directory = %s\n", qPrintable(root.toString()));
    navigate(root);
    std::printf("Velmora PaneViewController: Navigation complete\n");
    std::fflush(stdout);
}

void PaneViewController::goBack()
{
    stepHistory(true);
}

void PaneViewController::goForward()
{
    stepHistory(false);
}

std::optional<QUrl> PaneViewController::enclosingFolder() const
{
    if (!m_currentDirectory || !m_currentDirectory->isLocalFile())
        return std::nullopt;
    const QByteArray path = NativePath::fromUrl(*m_currentDirectory);
    if (path.isEmpty() || path == "/")
        return std::nullopt;
    return NativePath::toUrl(NativePath::parentFolder(path));
}

void PaneViewController::goUp()
{
    if (const std::optional<QUrl> parent = enclosingFolder())
        navigate(*parent);
}

void PaneViewController::stepHistory(bool back)
{
    NavigationManager history = effectiveHistory();
    const std::optional<QUrl> target = back ? history.goBack() : history.goForward();
    if (!target)
        return;
    cancelSearch();
    startListing(ListingKind::history, *target, history, settingsForFolder(*target, false));
}

void PaneViewController::startListing(ListingKind kind, const QUrl &folder, const NavigationManager &history,
                                      const FilterSortManager &settings)
{
    m_listingInFlight = true;
    startWaitingPointer();
    if (kind == ListingKind::navigate || kind == ListingKind::history) {
        m_pendingHistory = history;
        // A change of folder passes over a typed folder still being checked.
        ++m_folderChecks;
        m_folderCheckPending = false;
    }

    FolderLister::Request request;
    request.kind = kind;
    request.folder = folder;
    request.settings = settings;
    // Folders sort by the sizes worked out so far (and again as more arrive).
    request.settings.folderSizes = m_fileSystemModel->folderSizeCache();
    request.previousDisplayed = m_displayedItems;
    request.previousListing = m_listedItems;
    request.previousLeftOut = m_leftOutItems;
    request.selection = m_selectionManager;
    request.selectionGeneration = m_selectionGeneration;
    request.findGitRepository = m_fileSystemModel->gitStatusEnabled();
    // A Git status change brings new values of the model's items for the folder shown; a
    // refresh keeps their newest marks.
    std::optional<quint64> modelItemsVersion;
    if ((kind == ListingKind::refilter || kind == ListingKind::refresh)
        && m_fileSystemModel->currentDirectory() == m_currentDirectory) {
        FileSystemModel::Listing listing = m_fileSystemModel->listing();
        request.previousListing = std::move(listing.items);
        request.previousLeftOut = std::move(listing.leftOut);
        modelItemsVersion = listing.version;
    }

    QPointer<PaneViewController> guard(this);
    const quint64 tag = m_lister.list(std::move(request), [guard](FolderLister::Outcome outcome) {
        if (guard)
            guard->finishListing(std::move(outcome));
    });
    m_pendingListing = PendingListing{tag, kind, folder, history, settings, m_displayGeneration, modelItemsVersion};
}

void PaneViewController::finishListing(FolderLister::Outcome outcome)
{
    if (outcome.tag != m_pendingListing.tag)
        return;
    const PendingListing request = m_pendingListing;
    m_listingInFlight = false;
    endWaitingPointerIfIdle();
    const bool changesFolder = request.kind == ListingKind::navigate || request.kind == ListingKind::history;
    if (changesFolder)
        m_pendingHistory.reset();

    if (outcome.error) {
        handleLoadError(*outcome.error);
        if (m_refreshAfterListing) {
            m_refreshAfterListing = false;
            refresh();
        }
        return;
    }

    if (changesFolder) {
        m_refreshAfterListing = false;
        // The new folder's own contents are shown, not the results of a search in the folder left behind.
        m_isSearchActive = false;
        m_navigationManager = request.history;
        m_currentDirectory = request.folder;
        m_filterSortManager = request.settings;
        m_filterSortManager.folderSizes.clear();
    }
    // The model keeps the listing in the pane's arrangement, so that both share one copy of it.
    if (request.kind != ListingKind::refilter) {
        // A refresh's items carry the marks of the model's items it started from.
        const std::optional<quint64> statusesFrom =
            request.kind == ListingKind::refresh ? request.modelItemsVersion : std::nullopt;
        m_fileSystemModel->setListing(request.folder, outcome.displayed, outcome.leftOut, outcome.repository,
                                      statusesFrom);
    } else if (request.modelItemsVersion
               && !m_fileSystemModel->rearrange(*request.modelItemsVersion, outcome.displayed, outcome.leftOut)) {
        // A status merge came while the model's items were filtered: these rows carry the older
        // marks, and the merge's own refilter found this one running. The newer items are
        // filtered instead.
        startListing(ListingKind::refilter, request.folder, m_navigationManager, m_filterSortManager);
        return;
    }
    PaneItemModel::releaseInBackground(std::exchange(m_listedItems, outcome.displayed));
    PaneItemModel::releaseInBackground(std::exchange(m_leftOutItems, outcome.leftOut));
    if (request.kind == ListingKind::refresh)
        invalidateFolderSizes(outcome.changedFolders);

    // Search results stay on screen while the folder behind them changes: the search field
    // still asks for them.
    if (!m_isSearchActive) {
        const PaneListDiff diff = request.displayGeneration == m_displayGeneration ? outcome.diff : PaneListDiff::makeReset();
        showListing(outcome.displayed, diff, std::move(outcome.selection));
    }

    if (changesFolder) {
        updatePathControl();
        updateSortIndicators();
    }
    updateGitToolbar();
    notifyDirectoryChanged();
    // The listing's sort keys and runs were freed on the lister's threads.
    FreedMemory::giveBackAfterLargeWork(size_t(outcome.displayed.size() + outcome.leftOut.size()));
    if (request.kind == ListingKind::navigate)
        emit navigationOccurred(request.folder);
    if (changesFolder)
        startWatching(request.folder);
    if (std::exchange(m_resortAfterListing, false))
        resortForFolderSizes();
}

void PaneViewController::showListing(const QList<FileItem> &displayed, const PaneListDiff &diff,
                                     std::optional<CarriedSelection> carried)
{
    ++m_displayGeneration;
    PaneItemModel::releaseInBackground(std::exchange(m_displayedItems, displayed));
    {
        SelectionGuard guard(m_programmaticSelection);
        m_itemModel->applyDiff(diff, displayed);
    }
    // Worked out beforehand unless the selection changed meanwhile.
    if (!carried || carried->generation != m_selectionGeneration)
        carried = FolderLister::carrySelection(m_selectionManager, displayed);
    ++m_selectionGeneration;
    releaseInBackground(std::exchange(m_selectionManager, std::move(carried->selection)));
    selectTableRows(carried->rows, false);
    if (carried->changed)
        notifySelectionChanged();
    emit displayedItemsChanged();
    selectPendingReveal();
}

void PaneViewController::setSelection(const QList<FileItem> &items, std::optional<int> lastSelectedIndex)
{
    ++m_selectionGeneration;
    SelectionManager selection;
    selection.setSelectedItems(items);
    selection.setLastSelectedIndex(lastSelectedIndex);
    releaseInBackground(std::exchange(m_selectionManager, std::move(selection)));
}

// Freeing a selection of many items one by one would hold up the GUI thread.
void PaneViewController::releaseInBackground(SelectionManager selection)
{
    if (selection.selectedCount() < 1024)
        return;
    QThreadPool::globalInstance()->start([selection = std::move(selection)]() mutable { selection = {}; });
}

void PaneViewController::startWatching(const QUrl &folder)
{
    QPointer<PaneViewController> guard(this);
    m_fileSystemModel->startWatching(folder, [guard] {
        MainThread::post([guard] {
            if (guard)
                guard->refresh();
        });
    });
}

void PaneViewController::handleLoadError(const FileSystemError &error)
{
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath")) {
        std::printf("PaneViewController: Suppressing error alert during test: %s\n", qPrintable(error.errorMessage()));
        std::fflush(stdout);
        return;
    }
    ErrorAlertHelper &alerts = ErrorAlertHelper::shared();
    switch (error.errorCase()) {
    case FileSystemError::Case::PermissionDenied:
        alerts.handlePermissionDenied(error.url(), window());
        return;
    case FileSystemError::Case::NotFound:
    case FileSystemError::Case::InvalidPath:
        alerts.handleDirectoryLoadError(loadError(error), error.url(), window());
        return;
    case FileSystemError::Case::Unknown:
        if (m_currentDirectory)
            alerts.handleDirectoryLoadError(loadError(error), *m_currentDirectory, window());
        else
            alerts.handleError(loadError(error), QStringLiteral("File operation"), window());
        return;
    }
}

// Go to Folder and opening

void PaneViewController::showGoToFolderDialog()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Go to Folder");
    alert.message = QStringLiteral("Enter the path of the folder you want to open:");
    alert.buttons = QStringList{QStringLiteral("Go"), QStringLiteral("Cancel")};
    const QString prefilled = m_currentDirectory ? m_currentDirectory->toLocalFile() : QString();
    alert.textField = prefilled;
    alert.placeholder = QStringLiteral("/home/username/Documents");
    QPointer<PaneViewController> guard(this);
    AlertPresenter::shared().present(alert, [guard, prefilled](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        // The folder shown, left as it was: its own URL, since its text may name a look-alike.
        if (guard->m_currentDirectory && !prefilled.isEmpty() && response.text == prefilled)
            guard->navigate(*guard->m_currentDirectory);
        else
            guard->goToFolderPath(response.text);
    });
}

void PaneViewController::goToFolderPath(const QString &text)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return;
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A relative path starts at the folder shown, from its own bytes.
    QByteArray native = QFile::encodeName(path);
    if (QDir::isRelativePath(path)) {
        const QByteArray base = m_currentDirectory && m_currentDirectory->isLocalFile()
                                    ? NativePath::fromUrl(*m_currentDirectory)
                                    : QFile::encodeName(QDir::homePath());
        native = base + '/' + native;
    }
    QPointer<PaneViewController> guard(this);
    navigateIfFolder(native, [guard] {
        ErrorAlertHelper::shared().handleError(
            PlatformError::file(PlatformError::NoSuchFile,
                                QStringLiteral("The specified path does not exist or is not a directory.")),
            QStringLiteral("Go to folder"), guard ? guard->window() : nullptr);
    });
}

void PaneViewController::navigateIfFolder(const QByteArray &native, std::function<void()> notAFolder)
{
    const quint64 check = ++m_folderChecks;
    m_folderCheckPending = true;
    // The later ask wins: a change of folder asked for before it (a window's first folder, under
    // the one it restores) is never shown, nor kept in the history or the recent folders.
    if (m_listingInFlight
        && (m_pendingListing.kind == ListingKind::navigate || m_pendingListing.kind == ListingKind::history)) {
        m_pendingListing.tag = 0;
        m_listingInFlight = false;
        m_pendingHistory.reset();
        if (std::exchange(m_refreshAfterListing, false))
            refresh();
    }
    startWaitingPointer();
    HandBack::run<bool>(
        this,
        [native] {
            const HandBack::MayStall mayStall;
            struct stat info {};
            return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        },
        [this, check, native, notAFolder = std::move(notAFolder)](QFuture<bool> done) {
            if (check != m_folderChecks)
                return;
            m_folderCheckPending = false;
            if (done.result()) {
                navigate(NativePath::toUrl(native));
                return;
            }
            endWaitingPointerIfIdle();
            notAFolder();
        });
}

void PaneViewController::startWaitingPointer()
{
    if (!m_listingBusyTimer.isActive())
        m_listingBusyTimer.start();
}

void PaneViewController::endWaitingPointerIfIdle()
{
    if (isListing())
        return;
    m_listingBusyTimer.stop();
    if (m_view)
        m_view->unsetCursor();
}

void PaneViewController::openSelectedItems()
{
    for (const FileItem &item : m_selectionManager.selectedItems()) {
        if (item.isDirectory) {
            navigate(item.url());
            return;
        }
        openFile(item.url());
    }
}

void PaneViewController::openFile(const QUrl &url)
{
    if (m_fileOpener) {
        m_fileOpener(url);
        return;
    }
    // xdg-open says so only on its standard output when no application takes the file: the
    // user is told here instead.
    if (OpenWithApplications::forFile(url, 1).isEmpty()) {
        reportNoApplication(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void PaneViewController::reportNoApplication(const QUrl &url)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("The document \u201C%1\u201D cannot be opened.").arg(PaneCellText::nameText(url));
    alert.message = QStringLiteral("There is no application set to open files of this type. Choose one with "
                                   "\u201COpen With\u201D in the file's context menu.");
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void PaneViewController::pathControlClicked(const QUrl &url)
{
    if (url.isValid())
        navigate(url);
}

void PaneViewController::handleTableViewDoubleClick(int row)
{
    if (row < 0 || row >= m_displayedItems.size())
        return;
    const FileItem item = m_displayedItems.at(row);
    if (item.isDirectory)
        navigate(item.url());
    else
        openFile(item.url());
}

// Search

void PaneViewController::performSearch(const QString &text)
{
    const QString query = text.trimmed();
    cancelSearch();
    if (query.isEmpty()) {
        m_isSearchActive = false;
        emit statusMessageHidden();
        refresh();
        return;
    }
    m_isSearchActive = true;
    emit statusMessageShown(searchingMessage);
    if (!m_currentDirectory)
        return;

    m_searchInFlight = true;
    FilterSortManager settings = m_filterSortManager;
    settings.folderSizes = m_fileSystemModel->folderSizeCache();
    QPointer<PaneViewController> guard(this);
    m_lister.search(query, *m_currentDirectory, settings, m_selectionManager, m_selectionGeneration,
                    [guard](FolderLister::SearchOutcome outcome) {
                        if (guard)
                            guard->showSearchResults(std::move(outcome));
                    });
}

void PaneViewController::cancelSearch()
{
    m_lister.cancelSearch();
    if (m_searchInFlight) {
        m_searchInFlight = false;
        emit statusMessageHidden();
    }
}

void PaneViewController::showSearchResults(FolderLister::SearchOutcome outcome)
{
    if (outcome.tag != m_lister.latestSearch() || !m_searchInFlight)
        return;
    m_searchInFlight = false;
    showListing(outcome.displayed, PaneListDiff::makeReset(), std::move(outcome.selection));
    notifyDirectoryChanged();
    emit statusMessageHidden();
}

int PaneViewController::hiddenByFilters() const
{
    if (m_isSearchActive)
        return 0;
    return int(m_leftOutItems.size());
}

// Selection

void PaneViewController::notifyPaneClicked()
{
    NotificationHub::shared().post(paneClickedNotification, notificationSender());
}

void PaneViewController::notifySelectionChanged()
{
    emit selectionChanged(m_selectionManager.selectionStats());
    if (m_selectionManager.selectedCount() == 1)
        emit itemPathShown(m_selectionManager.selectedItems().first().url());
    else
        emit itemPathHidden();
    if (QuickLookPanel *panel = QuickLookPanel::existingPanel(); panel && panel->controller() == this)
        panel->reloadData();
}

void PaneViewController::notifyDirectoryChanged()
{
    qint64 total = 0;
    for (const FileItem &item : std::as_const(m_displayedItems))
        total += item.size;
    emit directoryChanged(int(m_displayedItems.size()), total);
}

QList<int> PaneViewController::selectedTableRows() const
{
    if (!m_tableView)
        return {};
    return PaneRowSelection::rows(m_tableView->selectionModel()->selection());
}

void PaneViewController::selectTableRows(const QList<int> &rows, bool scrollToFirst)
{
    if (!m_tableView)
        return;
    SelectionGuard guard(m_programmaticSelection);
    const QItemSelection selection = PaneRowSelection::runs(m_itemModel, rows, 0, PaneItemModel::ColumnCount - 1);
    QItemSelectionModel *model = m_tableView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scrollToFirst && !rows.isEmpty()) {
        const QModelIndex index = m_itemModel->index(rows.first(), 0);
        model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_tableView->scrollTo(index);
    }
}

void PaneViewController::syncSelectionFromTable()
{
    QList<FileItem> items;
    for (int row : selectedTableRows()) {
        if (row < m_displayedItems.size())
            items.append(m_displayedItems.at(row));
    }
    setSelection(items, std::nullopt);
    notifySelectionChanged();
}

void PaneViewController::selectBrowsedItems(const QList<FileItem> &items)
{
    setSelection(items, std::nullopt);
    QList<int> rows;
    for (const FileItem &item : items) {
        const int row = m_itemModel->rowOf(item.url());
        if (row >= 0)
            rows.append(row);
    }
    selectTableRows(rows, false);
    // After the column view has finished changing its selection.
    QPointer<PaneViewController> guard(this);
    const std::optional<QUrl> url = items.isEmpty() ? std::nullopt : std::optional<QUrl>(items.first().url());
    MainThread::post([guard, url] {
        if (!guard)
            return;
        guard->notifySelectionChanged();
        if (url)
            guard->showBrowsePath(*url);
    });
}

void PaneViewController::showBrowsePath(const QUrl &url)
{
    if (m_pathControl)
        m_pathControl->setUrl(url);
    emit browsePathChanged(url);
}

void PaneViewController::handleBrowserDoubleClick(const FileItem &item)
{
    if (item.isDirectory)
        navigate(item.url());
    else
        openFile(item.url());
}

// Filters

void PaneViewController::showFilterDialog()
{
    if (m_filterDialogController)
        m_filterDialogController->deleteLater();
    auto *dialog = new FilterDialogController(window());
    m_filterDialogController = dialog;
    dialog->currentFilters = m_filterSortManager.activeFilters;
    dialog->initialShowHiddenFiles = showsHiddenFiles();
    connect(dialog, &FilterDialogController::filtersApplied, this, &PaneViewController::applyFilters);
    connect(dialog, &FilterDialogController::filtersReset, this, &PaneViewController::resetFilters);
    dialog->loadCurrentFilters();
    dialog->present(window());
}

FilterDialogController *PaneViewController::filterDialogController() const
{
    return m_filterDialogController;
}

void PaneViewController::applyFilters(const QList<FileFilter> &filters)
{
    m_filterSortManager.activeFilters.clear();
    for (const FileFilter &filter : filters)
        m_filterSortManager.setFilter(filter);
    // The refresh selects again what is still shown.
    refresh();
    emit filtersChanged(m_filterSortManager.hasActiveFilters());
    if (m_filterDialogController)
        m_filterDialogController->deleteLater();
}

void PaneViewController::resetFilters()
{
    applyFilters({FileFilter::showHidden(showsHiddenFiles())});
}

void PaneViewController::toggleQuickLook()
{
    if (m_selectionManager.selectedCount() == 0)
        return;
    if (QuickLookPanel *panel = QuickLookPanel::existingPanel(); panel && panel->isVisible()) {
        panel->close();
        return;
    }
    QuickLookPanel *panel = QuickLookPanel::sharedPanel();
    QuickLookPanel::Source source;
    source.items = [this] { return quickLookItems(); };
    source.stepSelection = [this](const QUrl &item, int delta) {
        if (m_itemModel->rowOf(item) < 0)
            return false;
        moveSelection(delta);
        return true;
    };
    panel->beginControl(this, std::move(source));
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// The selected items shown in the list in list order, then the others.
QList<QUrl> PaneViewController::quickLookItems() const
{
    QList<std::pair<int, QUrl>> ordered;
    for (const FileItem &item : m_selectionManager.selectedItems()) {
        const int row = m_itemModel->rowOf(item.url());
        ordered.append({row < 0 ? INT_MAX : row, item.url()});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.toString() < b.second.toString();
    });
    QList<QUrl> items;
    for (const auto &entry : std::as_const(ordered))
        items.append(entry.second);
    return items;
}

void PaneViewController::moveSelection(int delta)
{
    const int count = int(m_displayedItems.size());
    if (count == 0)
        return;
    int current = -1;
    if (m_tableView) {
        const QList<int> rows = selectedTableRows();
        const int currentRow = m_tableView->currentIndex().row();
        if (rows.contains(currentRow))
            current = currentRow;
        else if (!rows.isEmpty())
            current = rows.last();
    } else if (m_selectionManager.lastSelectedIndex()) {
        current = *m_selectionManager.lastSelectedIndex();
    }
    moveSelectionTo(current < 0 ? (delta >= 1 ? 0 : count - 1) : current + delta);
}

int PaneViewController::itemsPerPage() const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(m_views.value(m_viewMode).data());
    if (!view || !m_itemModel || m_itemModel->rowCount() == 0)
        return 1;
    const QRect item = view->visualRect(m_itemModel->index(0, 0));
    if (item.width() <= 0 || item.height() <= 0)
        return 1;
    const QSize area = view->viewport()->size();
    const int rows = std::max(1, area.height() / item.height());
    // The grid holds several items a row; the list one.
    const int perRow = m_viewMode == ViewMode::icon ? std::max(1, area.width() / item.width()) : 1;
    return rows * perRow;
}

void PaneViewController::moveSelectionByPage(int pages)
{
    const std::optional<int> last = m_selectionManager.lastSelectedIndex();
    int current = last.value_or(-1);
    if (const auto *view = qobject_cast<const QAbstractItemView *>(m_views.value(m_viewMode).data());
        view && view->currentIndex().isValid())
        current = view->currentIndex().row();
    if (current < 0) {
        moveSelectionTo(pages > 0 ? 0 : int(m_displayedItems.size()) - 1);
        return;
    }
    moveSelectionTo(current + pages * itemsPerPage());
}

void PaneViewController::moveSelectionTo(int row)
{
    const int count = int(m_displayedItems.size());
    if (count == 0)
        return;
    row = std::clamp(row, 0, count - 1);
    setSelection({m_displayedItems.at(row)}, row);
    selectTableRows({row}, true);
    notifyPaneClicked();
    notifySelectionChanged();
}

void PaneViewController::revealItem(const QUrl &item)
{
    const QUrl folder = item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    m_pendingReveal = item;
    if (!m_currentDirectory || m_currentDirectory->adjusted(QUrl::StripTrailingSlash) != folder) {
        navigate(folder);
        return;
    }
    selectPendingReveal();
}

void PaneViewController::selectPendingReveal()
{
    if (!m_pendingReveal)
        return;
    for (int row = 0; row < int(m_displayedItems.size()); ++row) {
        if (m_displayedItems.at(row).url() == *m_pendingReveal) {
            m_pendingReveal.reset();
            moveSelectionTo(row);
            return;
        }
    }
}

void PaneViewController::selectAll()
{
    setSelection(m_displayedItems, m_selectionManager.lastSelectedIndex());
    if (m_tableView && !m_displayedItems.isEmpty()) {
        SelectionGuard guard(m_programmaticSelection);
        m_tableView->selectAll();
    }
    notifyPaneClicked();
    notifySelectionChanged();
}

void PaneViewController::addCurrentDirectoryToFavorites()
{
    if (!m_currentDirectory)
        return;
    QString name = PaneCellText::nameText(*m_currentDirectory);
    if (name.isEmpty())
        name = QStringLiteral("/");
    NotificationHub::shared().post(addToFavoritesNotification, notificationSender(),
                                   {{QStringLiteral("url"), *m_currentDirectory}, {QStringLiteral("name"), name}});
}

// Keys and mouse

QList<PaneCommand> PaneViewController::ownCommands()
{
    constexpr auto ctrl = Qt::ControlModifier;
    const auto needsSelection = [this] {
        return m_selectionManager.selectedCount() == 0 ? PaneCommandTable::noSelectionReason : QString();
    };
    const auto needsFolder = [this] { return m_currentDirectory ? QString() : PaneCommandTable::noFolderReason; };
    const auto needsItems = [this] {
        return m_displayedItems.isEmpty() ? QStringLiteral("The folder shows no items.") : QString();
    };
    return {
        {"quickLook:", {{Qt::Key_Space}}, [this] { toggleQuickLook(); }, needsSelection},
        {"selectAll:", {{Qt::Key_A, ctrl}}, [this] { selectAll(); }, {}},
        {"addToFavorites:", {{Qt::Key_B, ctrl}}, [this] { addCurrentDirectoryToFavorites(); }, needsFolder},
        {"goToFolder:", {{Qt::Key_G, ctrl}}, [this] { showGoToFolderDialog(); }, {}},
        // Return opens, as in every Linux file manager: a folder is entered, a file opened.
        {"openSelectedFile:", {{Qt::Key_O, ctrl}, {Qt::Key_Return}, {Qt::Key_Enter}}, [this] { openSelectedItems(); },
         needsSelection},
        // Backspace goes up and never deletes anything.
        {"navigateUp:", {{Qt::Key_Backspace}, {Qt::Key_Up, Qt::AltModifier}, {Qt::Key_Up, ctrl}}, [this] { goUp(); },
         [this] { return enclosingFolder() ? QString() : QStringLiteral("There is no enclosing folder."); }},
        {"navigateBack:", {{Qt::Key_Left, Qt::AltModifier}, {Qt::Key_BracketLeft, ctrl}}, [this] { goBack(); },
         [this] { return effectiveHistory().backStack().isEmpty() ? QStringLiteral("Nothing to go back to.") : QString(); }},
        {"navigateForward:", {{Qt::Key_Right, Qt::AltModifier}, {Qt::Key_BracketRight, ctrl}}, [this] { goForward(); },
         [this] {
             return effectiveHistory().forwardStack().isEmpty() ? QStringLiteral("Nothing to go forward to.") : QString();
         }},
        {"refreshContents:", {{Qt::Key_F5}, {Qt::Key_R, ctrl}}, [this] { refresh(); }, needsFolder},
        {"setViewModeIcons:", {{Qt::Key_1, ctrl}}, [this] { setViewMode(ViewMode::icon); }, {}},
        {"setViewModeList:", {{Qt::Key_2, ctrl}}, [this] { setViewMode(ViewMode::list); }, {}},
        {"setViewModeColumns:", {{Qt::Key_3, ctrl}}, [this] { setViewMode(ViewMode::column); }, {}},
        {"switchPaneFocus:", {{Qt::Key_Tab}, {Qt::Key_Backtab}},
         [this] { NotificationHub::shared().post(switchPaneFocusNotification, notificationSender()); }, {}},
        {"moveDown:", {{Qt::Key_Down}}, [this] { moveSelection(1); }, needsItems},
        {"moveUp:", {{Qt::Key_Up}}, [this] { moveSelection(-1); }, needsItems},
        // The list's own Home and End would scroll sideways and leave the selection where it is.
        {"moveToBeginningOfDocument:", {{Qt::Key_Home}}, [this] { moveSelectionTo(0); }, needsItems},
        // A page of the shown view: the icon grid's own keys move only within a column.
        {"pageUp:", {{Qt::Key_PageUp}}, [this] { moveSelectionByPage(-1); }, needsItems},
        {"pageDown:", {{Qt::Key_PageDown}}, [this] { moveSelectionByPage(1); }, needsItems},
        {"moveToEndOfDocument:", {{Qt::Key_End}}, [this] { moveSelectionTo(int(m_displayedItems.size()) - 1); },
         needsItems},
    };
}

bool PaneViewController::respondsToAction(const QByteArray &action) const
{
    return m_commands.canPerform(action);
}

void PaneViewController::performAction(const QByteArray &action, QAction *)
{
    m_commands.perform(action);
}

void PaneViewController::rightMouseDown(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_displayedItems.size()) {
        if (m_contextMenuHandler)
            m_contextMenuHandler(std::nullopt, globalPosition);
        return;
    }
    const FileItem item = m_displayedItems.at(row);
    if (!m_selectionManager.isSelected(item)) {
        setSelection({item}, row);
        selectTableRows({row}, false);
        notifyPaneClicked();
        notifySelectionChanged();
    }
    if (m_contextMenuHandler)
        m_contextMenuHandler(item, globalPosition);
}

// Folder sizes

// Sizes are measured only while the listing is sorted by size, one job per folder at a time.
QString PaneViewController::folderSizeText(const FileItem &item)
{
    // A job counts as running until its arrival has been handled here: the model caches the
    // size one posted event earlier, and the cell must not show it while the pane still calls
    // the folder unmeasured (nor before a stale result has been dropped).
    if (m_calculatingFolders.contains(item.url()))
        return PaneCellText::calculatingText;
    const QHash<QUrl, qint64> &cache = m_fileSystemModel->folderSizeCache();
    const auto cached = cache.constFind(item.url());
    if (cached != cache.constEnd())
        return PaneCellText::sizeText(*cached);
    // Another file system mounted here is no part of this folder, and it may no longer answer.
    if (m_filterSortManager.sortDescriptor.criterion != SortCriterion::size || item.isMountPoint)
        return PaneCellText::noSizeText;

    const QUrl folder = item.url();
    m_calculatingFolders.insert(folder);
    QPointer<PaneViewController> guard(this);
    m_fileSystemModel->calculateFolderSize(folder, [guard, folder](qint64) {
        // Never inside the view's own call for a cell.
        MainThread::post([guard, folder] {
            if (guard)
                guard->folderSizeArrived(folder);
        });
    });
    return PaneCellText::calculatingText;
}

void PaneViewController::folderSizeArrived(const QUrl &folder)
{
    // The folder changed while it was measured: the result is already old.
    if (m_staleSizeJobs.remove(folder))
        m_fileSystemModel->invalidateFolderSize(folder);
    updateFolderSizeCell(folder);
    resortForFolderSizes();
}

// Sorted or grouped by size, the order follows the folder sizes as they become known.
void PaneViewController::resortForFolderSizes()
{
    const SortDescriptor &sort = m_filterSortManager.sortDescriptor;
    const bool bySize = sort.criterion == SortCriterion::size || sort.secondaryCriterion == SortCriterion::size
        || m_filterSortManager.groupBy == GroupBy::size;
    if (!bySize || m_isSearchActive || !m_currentDirectory)
        return;
    // Sizes arriving one after another while a listing runs make one more pass after it.
    if (m_listingInFlight)
        m_resortAfterListing = true;
    else
        refilter();
}

void PaneViewController::updateFolderSizeCell(const QUrl &folder)
{
    m_calculatingFolders.remove(folder);
    m_itemModel->refreshSize(folder);
}

void PaneViewController::invalidateFolderSizes(const QList<QUrl> &folders)
{
    const QHash<QUrl, qint64> &cache = m_fileSystemModel->folderSizeCache();
    for (const QUrl &folder : folders) {
        if (m_calculatingFolders.contains(folder))
            m_staleSizeJobs.insert(folder);
        if (!cache.contains(folder))
            continue;
        m_fileSystemModel->invalidateFolderSize(folder);
        m_itemModel->refreshSize(folder);
    }
}

// Seams and notifications

void PaneViewController::setSftpDropHandler(std::unique_ptr<PaneSftpDropHandler> handler)
{
    m_sftpDropHandler = std::move(handler);
}

void PaneViewController::setGitSupport(std::unique_ptr<PaneGitSupport> support)
{
    m_gitSupport = std::move(support);
    if (m_gitSupport) {
        m_itemModel->setIconDecorator([this](const FileItem &item) -> std::optional<QIcon> {
            if (!m_gitSupport || !m_fileSystemModel->gitStatusEnabled())
                return std::nullopt;
            return m_gitSupport->decoratedIcon(item);
        });
    } else {
        m_itemModel->setIconDecorator({});
    }
    updateGitToolbar();
}

void PaneViewController::observeNotifications()
{
    NotificationHub &hub = NotificationHub::shared();
    QPointer<PaneViewController> guard(this);

    hub.observe(mixFoldersAndFilesChangedNotification, this, [guard](const NotificationHub::Notification &note) {
        const QVariant value = note.userInfo.value(QStringLiteral("mixFoldersAndFiles"));
        if (value.typeId() != QMetaType::Bool)
            return;
        const bool mix = value.toBool();
        auto apply = [guard, mix] {
            if (!guard)
                return;
            guard->m_filterSortManager.sortDescriptor.foldersFirst = !mix;
            guard->refresh();
        };
        if (MainThread::isCurrent())
            apply();
        else
            MainThread::post(apply);
    });

    const void *model = m_fileSystemModel.get();
    hub.observe(FileSystemModel::gitStatusChangedNotification, this,
                [guard, model](const NotificationHub::Notification &note) {
                    if (note.sender != model)
                        return;
                    // The shown folder's read also brought the cached figures up to date.
                    MainThread::post([guard] {
                        if (!guard)
                            return;
                        guard->refilter();
                        guard->updateGitToolbar();
                    });
                });

    for (const QString &name : {branchSwitchedNotification, branchRenamedNotification}) {
        hub.observe(name, this, [guard](const NotificationHub::Notification &) {
            MainThread::post([guard] {
                if (guard)
                    guard->updateGitToolbar();
            });
        });
    }
}
