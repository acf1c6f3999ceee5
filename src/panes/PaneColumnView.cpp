/*
 * Shows a chain of list columns in which each further column lists the one folder selected in the
 * column before it. A selection the user makes goes through columnSelectionChanged to
 * applySelection, which reports the items and then opens or closes the columns after it; a
 * selection made in the pane's list enters through mirrorListSelection. Listings run on the serial
 * queue and return to the GUI thread, where a tag finds the column that asked and a generation
 * decides whether the cache may keep them. While m_updating is above zero, selection changes are
 * the view's own and are not reported.
 */
#include "panes/PaneColumnView.h"

#include "filesystem/FileSystemModel.h"
#include "filesystem/FilterSortManager.h"
#include "panes/PaneColumnModel.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneRowSelection.h"
#include "panes/PaneViewInput.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// The floor under a third of the viewport: 900 pixels give columns of 300, but 300 pixels would
// give 100 and so give 120, and the area scrolls sideways.
constexpr int MinimumColumnWidth = 120;

// A count and not a flag, so that an inner guard that ends does not reopen reporting while an
// outer one still stands.
class UpdateGuard
{
public:
    explicit UpdateGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~UpdateGuard() { --m_depth; }
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    int &m_depth;
};

} // namespace

// The model and list selection are read from m_source after the move, which works because m_source
// is declared before them. With a model given, the source's two functions must be set as well,
// since they are called unchecked.
PaneColumnView::PaneColumnView(PaneSource source, QWidget *parent)
    : QScrollArea(parent),
      m_source(std::move(source)),
      m_paneModel(m_source.model),
      m_listSelection(m_source.listSelection),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.velmora.columnlisting")))
{
    setObjectName(QStringLiteral("pane.columnView"));
    setAccessibleName(QStringLiteral("File columns"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(false);

    m_container = new QWidget;
    m_layout = new QHBoxLayout(m_container);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    // The stretch stays the last layout item and pushes the columns to the left; makeColumnView
    // inserts in front of it.
    m_layout->addStretch(1);
    setWidget(m_container);

    // Without a model there are no columns at all, and the methods that need the pane return
    // early.
    if (!m_paneModel)
        return;
    // Kept so that paneItemsChanged can tell a move to another folder from a new listing of the
    // same one.
    m_shownFolder = m_source.folder();

    // Selection changes while the pane's rows change are the model's doing, not the user's.
    // Connected before the first column's own selection model is made, so these run first.
    PaneItemModel *model = m_paneModel;
    auto changing = [this] { m_paneModelChanging = true; };
    auto changed = [this] { m_paneModelChanging = false; };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changing);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);

    QListView *first = makeColumnView();
    first->setModel(model);
    first->setModelColumn(PaneItemModel::NameColumn);
    // The index is looked up when the signal fires. Until the column is appended below, the lookup
    // gives -1 and the change is ignored.
    connect(first->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, first] { columnSelectionChanged(indexOfView(first)); });
    m_columns.append(Column{first});

    if (m_listSelection)
        connect(m_listSelection, &QItemSelectionModel::selectionChanged, this, &PaneColumnView::mirrorListSelection);
    // Takes over what is already selected in the list, for which no signal will come.
    mirrorListSelection();
}

// Tags start at 1, so a wanted tag of 0 matches no job: listings still queued return at once, and
// the wait is only for one already running.
PaneColumnView::~PaneColumnView()
{
    for (const Column &column : std::as_const(m_columns))
        column.wantedTag->store(0);
    // The queue waits for a running listing.
    m_queue.reset();
}

QListView *PaneColumnView::columnAt(int index) const
{
    return index >= 0 && index < m_columns.size() ? m_columns[index].view.data() : nullptr;
}

PaneColumnModel *PaneColumnView::columnModel(int index) const
{
    return index >= 0 && index < m_columns.size() ? m_columns[index].model : nullptr;
}

std::optional<QUrl> PaneColumnView::folderOfColumn(int index) const
{
    if (index == 0)
        return m_paneModel ? m_source.folder() : std::nullopt;
    if (PaneColumnModel *model = columnModel(index))
        return model->folder();
    return std::nullopt;
}

// Returns copies, so the result stays valid when the column's model is refilled; showItems relies
// on this to compare the selection before and after.
QList<FileItem> PaneColumnView::selectedItems(int index) const
{
    QList<FileItem> items;
    QListView *view = columnAt(index);
    if (!view)
        return items;
    for (int row : PaneRowSelection::rows(view->selectionModel()->selection())) {
        // The first column has no PaneColumnModel, so its rows must be looked up in the pane's
        // model, which may be gone by now.
        const FileItem *item = index == 0 ? (m_paneModel ? m_paneModel->itemAt(row) : nullptr)
                                          : m_columns[index].model->itemAt(row);
        if (item)
            items.append(*item);
    }
    return items;
}

bool PaneColumnView::isListing() const
{
    return std::any_of(m_columns.begin(), m_columns.end(), [](const Column &column) { return column.pendingTag != 0; });
}

// Makes a view without model or selection handling; the caller sets the model, connects the
// selection and appends the column. A selection model exists only once the model is set, so that
// order matters.
QListView *PaneColumnView::makeColumnView()
{
    auto *view = new QListView(m_container);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setUniformItemSizes(true);
    view->setIconSize(QSize(16, 16));
    view->setTextElideMode(Qt::ElideRight);
    view->setDragDropMode(QAbstractItemView::NoDragDrop);
    view->setDragEnabled(false);
    view->setAcceptDrops(false);
    view->viewport()->setAcceptDrops(false);
    QFont font = view->font();
    font.setPointSizeF(12);
    view->setFont(font);
    view->setFixedWidth(std::max(MinimumColumnWidth, viewport()->width() / maxVisibleColumns));
    // Key presses arrive at the view itself and mouse presses at its viewport, so both are
    // watched.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this,
            [this, view](const QModelIndex &index) { openItem(indexOfView(view), index.row()); });
    m_layout->insertWidget(m_layout->count() - 1, view);
    view->show();
    return view;
}

// Gives -1 for a view that has left m_columns but is still waiting for its deletion, so late
// signals from it are dropped by the callers.
int PaneColumnView::indexOfView(const QObject *object) const
{
    if (!object)
        return -1;
    for (int index = 0; index < m_columns.size(); ++index) {
        const QListView *view = m_columns[index].view;
        if (view && (view == object || view->viewport() == object))
            return index;
    }
    return -1;
}

// Selection

void PaneColumnView::columnSelectionChanged(int index)
{
    if (index < 0 || m_updating > 0 || (index == 0 && m_paneModelChanging))
        return;
    // Arrow keys change a selection without a mouse press, so the event filter has not reported
    // this one.
    emit clicked();
    applySelection(index);
}

// The selection of column `index` becomes the pane's; the column after it follows a single folder.
void PaneColumnView::applySelection(int index)
{
    const QList<FileItem> items = selectedItems(index);
    if (m_paneModel) {
        // A receiver may change the list's selection in answer. The guard keeps
        // mirrorListSelection from copying that back over the first column and rebuilding the
        // chain.
        UpdateGuard guard(m_updating);
        emit browsedSelectionChanged(items);
    }
    // One selected folder opens the next column; a file, several entries or an empty selection
    // close what follows.
    if (items.size() == 1 && items.first().isDirectory)
        openColumn(index + 1, items.first().url());
    else
        closeColumnsFrom(index + 1);
}

void PaneColumnView::mirrorListSelection()
{
    if (m_updating > 0 || !m_paneModel || !m_listSelection || m_columns.isEmpty())
        return;
    QListView *first = m_columns.first().view;
    PaneItemModel *model = m_paneModel;
    // Row numbers are carried over as they are, so the list has to show the same rows in the same
    // order as the pane's model.
    const QItemSelection selection = PaneRowSelection::runs(model, PaneRowSelection::rows(m_listSelection->selection()),
                                                                   PaneItemModel::NameColumn, PaneItemModel::NameColumn);
    {
        UpdateGuard guard(m_updating);
        first->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The first column's selection is the pane's now: further columns start unselected.
    if (isVisible())
        syncChainWithFirstColumn();
    else
        m_chainStale = true;
}

// Does what applySelection does for the first column but emits nothing, because that selection is
// already the pane's.
void PaneColumnView::syncChainWithFirstColumn()
{
    m_chainStale = false;
    const QList<FileItem> items = selectedItems(0);
    if (items.size() == 1 && items.first().isDirectory)
        openColumn(1, items.first().url());
    else
        closeColumnsFrom(1);
}

// Columns

void PaneColumnView::openColumn(int index, const QUrl &folder)
{
    // A column already on this folder is kept with its listing. With /a in column 1 and /a/b in
    // column 2, choosing /a again in column 0 only unselects /a/b and closes column 2.
    if (index < m_columns.size() && m_columns[index].model && m_columns[index].model->folder() == folder) {
        {
            // Unguarded, clearing would come back as a user selection and report an empty one to
            // the pane.
            UpdateGuard guard(m_updating);
            m_columns[index].view->clearSelection();
        }
        closeColumnsFrom(index + 1);
        return;
    }
    closeColumnsFrom(index);
    QListView *view = makeColumnView();
    // The view owns the model, so deleting the view on close takes the model along.
    auto *model = new PaneColumnModel(folder, view);
    view->setModel(model);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, view] { columnSelectionChanged(indexOfView(view)); });
    Column column;
    column.view = view;
    column.model = model;
    m_columns.append(column);
    const int added = int(m_columns.size()) - 1;
    // The new column has no selection, so showing the cached entries reports nothing. If the fresh
    // listing turns out equal, showItems leaves the column untouched.
    const auto cached = m_cache.constFind(folder);
    if (cached != m_cache.constEnd())
        showItems(added, *cached);
    requestListing(added);

    QPointer<QListView> shown(view);
    // Waits for the event loop so that the layout has placed the new column before it is scrolled
    // to; the column may be closed again by then.
    QTimer::singleShot(0, this, [this, shown] {
        if (shown)
            ensureWidgetVisible(shown, 0, 0);
    });
}

void PaneColumnView::closeColumnsFrom(int index)
{
    // The first column belongs to the pane and is never closed, whatever index is asked for.
    index = std::max(index, 1);
    while (m_columns.size() > index) {
        Column column = m_columns.takeLast();
        // The taken column shares this counter with its queued job, which sees the 0 and skips the
        // listing.
        column.wantedTag->store(0);
        if (column.view) {
            // Possibly inside one of its own events.
            column.view->hide();
            m_layout->removeWidget(column.view);
            column.view->deleteLater();
        }
    }
}

// Listing

void PaneColumnView::requestListing(int index)
{
    if (!m_paneModel || index <= 0 || index >= m_columns.size())
        return;
    Column &column = m_columns[index];
    // Incremented before use, which leaves 0 free to mean that nothing is pending. A second
    // request for the same column overwrites its tag, so the earlier result no longer finds it.
    const quint64 tag = ++m_listingTag;
    column.pendingTag = tag;
    column.wantedTag->store(tag);
    const quint64 generation = m_cacheGeneration;
    const QUrl folder = column.model->folder();
    // Settings and folder are copied on the GUI thread, so the job never touches the pane or the
    // column's model.
    const FilterSortManager settings = m_source.listingSettings();
    std::shared_ptr<std::atomic<quint64>> wanted = column.wantedTag;
    QPointer<PaneColumnView> guard(this);
    m_queue->async([settings, folder, tag, generation, wanted, guard] {
        // If tags 4 and 5 were requested for one column before job 4 started, job 4 stops here and
        // the folder is read once.
        if (wanted->load() != tag)
            return;
        std::optional<QList<FileItem>> items;
        const DirectoryListingResult result = FileSystemModel::listDirectory(folder);
        if (result)
            items = settings.applyFiltersAndSort(result.items());
        // The guard is tested only after the return to the GUI thread, where the view is
        // destroyed; a test on the queue could be outdated at once. Empty items stand for a failed
        // listing, an empty list for an empty folder.
        MainThread::post([guard, tag, generation, folder, items = std::move(items)] {
            if (guard)
                guard->listingArrived(tag, generation, folder, items);
        });
    });
}

void PaneColumnView::listingArrived(quint64 tag, quint64 generation, const QUrl &folder,
                                    const std::optional<QList<FileItem>> &items)
{
    // The cache is served before any column is looked for, so the listing of a column closed
    // meanwhile is still kept. A result from before the last paneItemsChanged has an older
    // generation and is not stored.
    if (generation == m_cacheGeneration) {
        if (items)
            m_cache.insert(folder, *items);
        else
            m_cache.remove(folder);
    }
    int index = -1;
    for (int i = 1; i < m_columns.size(); ++i) {
        if (m_columns[i].pendingTag == tag)
            index = i;
    }
    if (index < 0)
        return;
    // Cleared before anything is emitted, so isListing no longer counts this column when receivers
    // ask.
    m_columns[index].pendingTag = 0;
    if (items) {
        showItems(index, *items);
    } else {
        const bool owner = index + 1 >= m_columns.size();
        const bool hadSelection = !selectedItems(index).isEmpty();
        {
            UpdateGuard guard(m_updating);
            m_columns[index].model->setListingFailed();
        }
        closeColumnsFrom(index + 1);
        if (owner && hadSelection && m_paneModel) {
            UpdateGuard guard(m_updating);
            emit browsedSelectionChanged({});
        }
    }
    emit columnListed(index);
}

// Shows a listing in a further column, keeping the selected entries that are still there.
void PaneColumnView::showItems(int index, const QList<FileItem> &items)
{
    Column &column = m_columns[index];
    // The loaded and failed tests matter for an empty folder: a fresh or failed column has no
    // items either, but must still be given the list. An equal listing leaves rows and selection
    // alone.
    if (column.model->isLoaded() && !column.model->listingFailed() && column.model->items() == items)
        return;
    const QList<FileItem> before = selectedItems(index);
    // The pane's selection came from this column when no later column has one.
    bool owner = !before.isEmpty();
    // With a folder selected in column 1 and a file in column 2, the pane's selection is the file,
    // so a change in column 1 must not be reported over it.
    for (int later = index + 1; later < m_columns.size(); ++later) {
        if (!selectedItems(later).isEmpty())
            owner = false;
    }
    {
        UpdateGuard guard(m_updating);
        column.model->setItems(items);
        QList<int> rows;
        // Entries are found again by URL because rows shift: an entry that moves from row 2 to row
        // 5 stays selected, and one that is gone drops out.
        for (const FileItem &item : before) {
            if (const int row = column.model->rowOf(item.url()); row >= 0)
                rows.append(row);
        }
        column.view->selectionModel()->select(PaneRowSelection::runs(column.model, rows, 0, 0), QItemSelectionModel::ClearAndSelect);
    }
    const QList<FileItem> after = selectedItems(index);
    if (FileItem::urls(after) == FileItem::urls(before))
        return;
    if (owner && m_paneModel) {
        UpdateGuard guard(m_updating);
        emit browsedSelectionChanged(after);
    }
    // The next column still shows the one folder left selected, so it may stay.
    if (after.size() == 1 && after.first().isDirectory && index + 1 < m_columns.size()
        && m_columns[index + 1].model->folder() == after.first().url())
        return;
    closeColumnsFrom(index + 1);
}

void PaneColumnView::paneItemsChanged()
{
    if (!m_paneModel)
        return;
    // Raised together with the clearing, so a listing still under way cannot put old entries back
    // into the emptied cache.
    ++m_cacheGeneration;
    m_cache.clear();
    if (const std::optional<QUrl> folder = m_source.folder(); folder != m_shownFolder) {
        m_shownFolder = folder;
        closeColumnsFrom(1);
    } else {
        // Filters or sort may have changed: the open columns are listed again.
        for (int index = 1; index < m_columns.size(); ++index)
            requestListing(index);
    }
    // Selection changes during the pane model's own changes were ignored, so the chain is checked
    // here: one selected folder needs column 1 to show it, anything else needs the first column to
    // stand alone.
    const QList<FileItem> items = selectedItems(0);
    const bool follows = items.size() == 1 && items.first().isDirectory
        ? m_columns.size() > 1 && m_columns[1].model->folder() == items.first().url()
        : m_columns.size() == 1;
    if (follows)
        return;
    if (isVisible())
        syncChainWithFirstColumn();
    else
        m_chainStale = true;
}

// Input

bool PaneColumnView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int index = indexOfView(watched);
        // Keys are taken from the view only, not from its viewport, which is watched as well.
        if (index >= 0 && watched == columnAt(index)) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (handleKey(index, key)) {
                key->accept();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (indexOfView(watched) >= 0) {
            emit clicked();
            // A button that stands for a history step is consumed and leaves the selection alone;
            // other presses go on to the view, which selects.
            const QByteArray action = PaneViewInput::historyAction(static_cast<QMouseEvent *>(event)->button());
            if (!action.isEmpty()) {
                emit commandRequested(action);
                return true;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

bool PaneColumnView::handleKey(int index, QKeyEvent *event)
{
    // With Alt the arrows step through the history or up, as in the other views.
    const int key = event->modifiers().testFlag(Qt::AltModifier) ? 0 : event->key();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The column moves its own selection.
        return false;
    case Qt::Key_Left:
        if (index > 0) {
            columnAt(index - 1)->setFocus();
            emit clicked();
            // The column to the left keeps its selection, so no change signal comes; it is applied
            // by hand to become the pane's again. The column just left stays open but loses its
            // selection.
            applySelection(index - 1);
        }
        return true;
    case Qt::Key_Right:
        if (index + 1 < m_columns.size() && m_columns[index + 1].model->rowCount() > 0) {
            QListView *next = columnAt(index + 1);
            next->setFocus();
            // Selecting the first row fires the selection signal, and that reports it and opens
            // the next column if it is a folder.
            next->selectionModel()->setCurrentIndex(m_columns[index + 1].model->index(0),
                                                    QItemSelectionModel::ClearAndSelect);
        }
        return true;
    default:
        return PaneViewInput::sendKey(m_commands, event,
                                      [this](const QByteArray &action) { emit commandRequested(action); });
    }
}

void PaneColumnView::openItem(int index, int row)
{
    if (index < 0 || !m_paneModel)
        return;
    const FileItem *item = index == 0 ? m_paneModel->itemAt(row) : m_columns[index].model->itemAt(row);
    if (item)
        emit itemOpened(*item);
}

// Layout

void PaneColumnView::updateColumnWidths()
{
    // The same formula as in makeColumnView; the two must agree or new columns differ in width
    // until the next resize.
    const int width = std::max(MinimumColumnWidth, viewport()->width() / maxVisibleColumns);
    for (const Column &column : std::as_const(m_columns)) {
        if (column.view)
            column.view->setFixedWidth(width);
    }
}

void PaneColumnView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateColumnWidths();
}

void PaneColumnView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    updateColumnWidths();
    // Catches up on selection changes made while hidden, when no folders were listed for the
    // chain.
    if (m_chainStale)
        syncChainWithFirstColumn();
}
