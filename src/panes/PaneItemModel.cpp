/*
 * Serves a list of file items to Qt's item views as a flat table and reports changes as row edits
 * where it can. Items enter through a full reset or through a diff; both discard the URL lookup
 * and hand the replaced list over for freeing. Cell, flag and drag requests find their item
 * through itemAt, which also answers correctly halfway through a diff, because views may query the
 * model from inside the row signals. Icons pass through two stages, an optional badge and then
 * dimming for hidden items, and dimmed results are cached.
 */
#include "panes/PaneItemModel.h"

#include "platform/FreedMemory.h"
#include "platform/NativePath.h"

#include "filesystem/DragDropCoordinator.h"
#include "panes/PaneCellText.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QThreadPool>

#include <algorithm>
#include <utility>

#include <set>

namespace {

constexpr int IconSize = 16;
const QString secondarySuffix = QStringLiteral(" (2)");

} // namespace

PaneItemModel::PaneItemModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString PaneItemModel::columnIdentifier(int column)
{
    switch (column) {
    case NameColumn: return QStringLiteral("name");
    case SizeColumn: return QStringLiteral("size");
    case DateModifiedColumn: return QStringLiteral("dateModified");
    case KindColumn: return QStringLiteral("kind");
    default: return {};
    }
}

QString PaneItemModel::columnTitle(int column)
{
    switch (column) {
    case NameColumn: return QStringLiteral("Name");
    case SizeColumn: return QStringLiteral("Size");
    case DateModifiedColumn: return QStringLiteral("Date Modified");
    case KindColumn: return QStringLiteral("Kind");
    default: return {};
    }
}

// An unknown column, including the -1 that columnForCriterion can return, sorts by name.
SortCriterion PaneItemModel::criterionForColumn(int column)
{
    switch (column) {
    case SizeColumn: return SortCriterion::size;
    case DateModifiedColumn: return SortCriterion::dateModified;
    case KindColumn: return SortCriterion::kind;
    default: return SortCriterion::name;
    }
}

int PaneItemModel::columnForCriterion(SortCriterion criterion)
{
    switch (criterion) {
    case SortCriterion::name: return NameColumn;
    case SortCriterion::size: return SizeColumn;
    case SortCriterion::dateModified: return DateModifiedColumn;
    case SortCriterion::kind: return KindColumn;
    default: return -1;
    }
}

// The pointer leads into one of the model's own lists, so use it at once and don't keep it across
// a change of the items. During a diff a row is first translated to a handle: with 5 old items,
// handle 3 is m_items[3] and handle 7 is m_incoming[2].
const FileItem *PaneItemModel::itemAt(int row) const
{
    if (m_editing) {
        if (row < 0 || row >= m_editRows.size())
            return nullptr;
        const int handle = m_editRows[row];
        return handle < m_items.size() ? &m_items[handle] : &m_incoming[handle - m_items.size()];
    }
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

// Searches a vector of (hash, row) pairs sorted on first use after a change, so repeated lookups
// cost a binary search. The hash is cut to 32 bits and different URLs can share one, which is why
// each candidate's URL is compared as well.
int PaneItemModel::rowOf(const QUrl &url) const
{
    // An index built in the middle of an edit would record the old rows and outlive the edit,
    // because applyDiff clears m_rows only before it starts.
    if (m_editing)
        return -1;
    if (m_rows.empty() && !m_items.isEmpty()) {
        m_rows.reserve(size_t(m_items.size()));
        for (int row = 0; row < int(m_items.size()); ++row)
            m_rows.emplace_back(quint32(qHash(m_items[row].url())), row);
        std::sort(m_rows.begin(), m_rows.end());
    }
    // Rows of one hash come in row order, so the first that shows `url` is the first row.
    const quint32 hash = quint32(qHash(url));
    // Row -1 sorts before any real row, so the search for (hash, -1) lands on the first pair with
    // that hash, even if its row is 0.
    for (auto at = std::lower_bound(m_rows.begin(), m_rows.end(), std::pair<quint32, int>(hash, -1));
         at != m_rows.end() && at->first == hash; ++at) {
        if (m_items[at->second].url() == url)
            return at->second;
    }
    return -1;
}

void PaneItemModel::releaseInBackground(QList<FileItem> items)
{
    // A short list is cheap enough to free right here when the parameter goes out of scope. A
    // shared list has another holder, so dropping this reference frees no items and a thread would
    // gain nothing.
    if (items.size() < 1024 || !items.isDetached())
        return;
    QThreadPool::globalInstance()->start([items = std::move(items)]() mutable {
        // The count must be read before the list is emptied, and the items must be gone before
        // their memory can be given back.
        const qsizetype count = items.size();
        items = {};
        FreedMemory::giveBackAfterLargeWork(size_t(count));
    });
}

void PaneItemModel::resetItems(const QList<FileItem> &items)
{
    beginResetModel();
    // The old list is kept in a local until the reset has ended, so its release comes after the
    // views have been told.
    QList<FileItem> old = std::exchange(m_items, items);
    m_rows = {};
    endResetModel();
    releaseInBackground(std::move(old));
}

// Works in two phases: rows are removed and inserted while the old values still show, then the new
// values replace them and changed rows are announced. Example: A B C becomes A C D. The handles
// start as 0 1 2, removing row 1 leaves 0 2, and inserting at row 2 gives 0 2 5, where 5 - 3 = 2
// selects D in m_incoming.
void PaneItemModel::applyDiff(const PaneListDiff &diff, const QList<FileItem> &after)
{
    if (diff.reset) {
        resetItems(after);
        return;
    }
    m_rows = {};
    // The row each row of `after` had before, for telling what a change altered.
    QList<int> formerRows;
    if (!diff.removals.isEmpty() || !diff.insertions.isEmpty()) {
        m_editing = true;
        m_incoming = after;
        const int oldCount = int(m_items.size());
        m_editRows.resize(oldCount);
        for (int row = 0; row < oldCount; ++row)
            m_editRows[row] = row;
        // Each range is applied to the rows left by the ranges before it, so its first row must be
        // counted in that state.
        for (const PaneListDiff::Range &range : diff.removals) {
            beginRemoveRows({}, range.first, range.first + range.count - 1);
            m_editRows.remove(range.first, range.count);
            endRemoveRows();
        }
        // A new row's handle is derived from its position in `after`. The row must therefore
        // already be at its final place, and a later range must not insert above it.
        for (const PaneListDiff::Range &range : diff.insertions) {
            beginInsertRows({}, range.first, range.first + range.count - 1);
            // The zeros are placeholders; the loop below sets the real handles before
            // endInsertRows lets the views read them.
            m_editRows.insert(range.first, range.count, 0);
            for (int row = range.first; row < range.first + range.count; ++row)
                m_editRows[row] = oldCount + row;
            endInsertRows();
        }
        Q_ASSERT(m_editRows.size() == after.size());
        // No signal is sent between here and the moment m_items takes `after`, so the views don't
        // see the old items under the new row count.
        m_editing = false;
        formerRows = std::exchange(m_editRows, {});
        m_incoming = {};
    }
    // The rows are in their new places; from here they show the new values.
    QList<FileItem> before = std::exchange(m_items, after);
    // A Git status read changes the marks of many rows at once and nothing else of them: only
    // their icons are drawn again, not the texts of four columns.
    const int oldCount = int(before.size());
    // Without removals or insertions formerRows is empty and a row is its own former row.
    // Otherwise a handle of oldCount or more marks an inserted row, which has no former item and
    // so counts as fully changed.
    auto formerItem = [&](int row) -> const FileItem * {
        const int former = formerRows.isEmpty() ? row : formerRows.value(row, oldCount);
        return former < oldCount ? &before[former] : nullptr;
    };
    auto announce = [this](int first, int last, bool marksOnly) {
        if (marksOnly)
            emit dataChanged(index(first, NameColumn), index(last, NameColumn), {Qt::DecorationRole});
        else
            emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    };
    // Splits a changed range into runs of one kind. If rows 4 to 7 changed, 4 and 5 in their marks
    // and 6 and 7 in size, two signals go out: icons for 4 to 5, whole rows for 6 to 7. A range
    // must hold at least one row, since its first is read before the loop.
    for (const PaneListDiff::Range &range : diff.changes) {
        int first = range.first;
        bool marksOnly = onlyMarksDiffer(formerItem(first), m_items[first]);
        for (int row = first + 1; row < range.first + range.count; ++row) {
            const bool rowMarksOnly = onlyMarksDiffer(formerItem(row), m_items[row]);
            if (rowMarksOnly != marksOnly) {
                announce(first, row - 1, marksOnly);
                first = row;
                marksOnly = rowMarksOnly;
            }
        }
        announce(first, range.first + range.count - 1, marksOnly);
    }
    // Released last, because formerItem hands out pointers into this list.
    releaseInBackground(std::move(before));
}

bool PaneItemModel::onlyMarksDiffer(const FileItem *before, const FileItem &after)
{
    if (!before)
        return false;
    // Gives a copy of the old item the new status and compares the rest by equality, so a field
    // added to FileItem's comparison is covered here without a change.
    FileItem unmarked = *before;
    unmarked.gitStatus = after.gitStatus;
    return unmarked == after;
}

void PaneItemModel::refreshSize(const QUrl &url)
{
    // An unknown URL, or a call during a diff, yields -1 and is ignored.
    const int row = rowOf(url);
    if (row < 0)
        return;
    const QModelIndex cell = index(row, SizeColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void PaneItemModel::setIconDecorator(IconDecorator decorator)
{
    // The dimmed icons need no clearing: they are filed under the key of the icon they were made
    // from, and a different badge icon has a different key.
    m_iconDecorator = std::move(decorator);
    if (!m_items.isEmpty())
        emit dataChanged(index(0, NameColumn), index(int(m_items.size()) - 1, NameColumn), {Qt::DecorationRole});
}

void PaneItemModel::refreshIcons()
{
    if (!m_items.isEmpty())
        emit dataChanged(index(0, NameColumn), index(int(m_items.size()) - 1, NameColumn), {Qt::DecorationRole});
}

void PaneItemModel::setSecondarySortColumn(int column)
{
    if (column == m_secondarySortColumn)
        return;
    m_secondarySortColumn = column;
    // Two titles can change at once, the one losing the suffix and the one gaining it, so the
    // whole header is announced.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int PaneItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // During a diff the count must follow the handles, as Qt expects it to match the begin and end
    // calls already made.
    return int(m_editing ? m_editRows.size() : m_items.size());
}

int PaneItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon PaneItemModel::badgedIcon(const FileItem &item) const
{
    // Items without a Git status skip the decorator, and an empty answer from it falls back to the
    // plain icon.
    if (item.gitStatus && m_iconDecorator) {
        if (auto decorated = m_iconDecorator(item))
            return *decorated;
    }
    return item.icon;
}

QIcon PaneItemModel::iconFor(const FileItem &item) const
{
    const QIcon icon = badgedIcon(item);
    if (!item.isHidden || icon.isNull())
        return icon;
    // Hidden items show their icon half transparent.
    const auto cached = m_dimmedIcons.constFind(icon.cacheKey());
    if (cached != m_dimmedIcons.constEnd())
        return *cached;
    QPixmap source = icon.pixmap(IconSize, IconSize);
    // The copy takes the source's size in device pixels and its pixel ratio before painting, so
    // the drawing at 0, 0 covers it exactly. At ratio 2, 32 by 32 pixels are painted as 16 by 16
    // units.
    QPixmap dimmed(source.size());
    dimmed.setDevicePixelRatio(source.devicePixelRatio());
    // A new pixmap has undefined contents; without the fill they would show through the
    // half-transparent drawing.
    dimmed.fill(Qt::transparent);
    QPainter painter(&dimmed);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, source);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    QIcon result(dimmed);
    m_dimmedIcons.insert(icon.cacheKey(), result);
    return result;
}

QVariant PaneItemModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return PaneCellText::nameText(*item);
        case SizeColumn:
            // Folder sizes come from the provider; with none set, the cell shows the placeholder
            // text.
            if (item->isDirectory)
                return m_folderSizeText ? m_folderSizeText(*item) : PaneCellText::noSizeText;
            return PaneCellText::sizeText(item->size);
        case DateModifiedColumn: return PaneCellText::dateText(item->dateModified);
        case KindColumn: return PaneCellText::kindText(item->kind);
        default: return QString();
        }
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return iconFor(*item);
        return {};
    case Qt::ForegroundRole:
        if (item->isHidden)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::ToolTipRole:
        return index.column() == NameColumn ? QVariant(NativePath::visibleName(item->nativePath())) : QVariant();
    case UrlRole: return item->url();
    case IsDirectoryRole: return item->isDirectory;
    case IsHiddenRole: return item->isHidden;
    default: return {};
    }
}

QVariant PaneItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == m_secondarySortColumn ? columnTitle(section) + secondarySuffix : columnTitle(section);
    // Qt::UserRole carries the column's identifier, apart from the visible title and its suffix.
    if (role == Qt::UserRole)
        return columnIdentifier(section);
    return {};
}

Qt::ItemFlags PaneItemModel::flags(const QModelIndex &index) const
{
    const FileItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    // An invalid index stands for the empty area of a view, which accepts drops. Of the rows, only
    // folders do.
    if (!item)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (item->isDirectory)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList PaneItemModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *PaneItemModel::mimeData(const QModelIndexList &indexes) const
{
    // A selected row arrives as one index per cell. The set folds them together and sorts them:
    // the cells of rows 5 and 2 become 2, 5.
    std::set<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && itemAt(index.row()))
            rows.insert(index.row());
    }
    if (rows.empty())
        return nullptr;
    QList<QUrl> urls;
    for (int row : rows)
        urls.append(itemAt(row)->url());
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

Qt::DropActions PaneItemModel::supportedDragActions() const
{
    return DragDropCoordinator::sourceOperationMask();
}

Qt::DropActions PaneItemModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}
