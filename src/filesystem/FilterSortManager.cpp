#include "filesystem/FilterSortManager.h"

#include "filesystem/ParallelMergeSort.h"
#include "filesystem/SortColumn.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

// Long listings are filtered, keyed and sorted by several threads, each on its own part
// of the data (ParallelMergeSort); the manager itself is still used from one thread.

namespace {

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

qint64 timeKey(const QDateTime &date)
{
    return SortColumn::timeKey(date);
}

// The bounds of the date groups, in local time, for one moment.
class DateBands
{
public:
    explicit DateBands(const QDateTime &now)
    {
        const QDate today = now.toLocalTime().date();
        const int daysIntoWeek = (today.dayOfWeek() - QLocale().firstDayOfWeek() + 7) % 7;
        m_tomorrow = today.addDays(1).startOfDay().toMSecsSinceEpoch();
        m_today = today.startOfDay().toMSecsSinceEpoch();
        m_yesterday = today.addDays(-1).startOfDay().toMSecsSinceEpoch();
        m_week = today.addDays(-daysIntoWeek).startOfDay().toMSecsSinceEpoch();
        m_month = QDate(today.year(), today.month(), 1).startOfDay().toMSecsSinceEpoch();
    }

    int index(qint64 time) const
    {
        if (time >= m_tomorrow)
            return 2;
        if (time >= m_today)
            return 0;
        if (time >= m_yesterday)
            return 1;
        if (time >= m_week)
            return 2;
        if (time >= m_month)
            return 3;
        return 4;
    }

private:
    qint64 m_tomorrow = 0;
    qint64 m_today = 0;
    qint64 m_yesterday = 0;
    qint64 m_week = 0;
    qint64 m_month = 0;
};

// One filter made ready for many items: a search text is lower-cased once.
class FilterCheck
{
public:
    explicit FilterCheck(const FileFilter &filter) : m_filter(filter)
    {
        if (const auto *search = filter.as<FileFilter::SearchText>())
            m_search = search->text.toLower();
    }

    bool passes(const FileItem &item) const
    {
        if (m_search)
            return m_search->isEmpty() || item.name.toLower().contains(*m_search);
        return m_filter.passes(item);
    }

private:
    const FileFilter &m_filter;
    std::optional<QString> m_search;
};

} // namespace

FilterSortManager::FilterSortManager(const SortDescriptor &sortDescriptor, bool showHiddenFiles)
    : activeFilters{FileFilter::showHidden(showHiddenFiles)},
      sortDescriptor(sortDescriptor)
{
}

void FilterSortManager::setFilter(const FileFilter &filter)
{
    if (filter.filterCase() == FileFilter::Case::fileType) {
        if (!activeFilters.contains(filter))
            activeFilters.append(filter);
        return;
    }
    activeFilters.removeIf([&](const FileFilter &existing) { return FileFilter::isSameKind(existing, filter); });
    activeFilters.append(filter);
}

bool FilterSortManager::hasActiveFilters() const
{
    return std::any_of(activeFilters.cbegin(), activeFilters.cend(), [](const FileFilter &filter) {
        return filter.filterCase() != FileFilter::Case::showHidden;
    });
}

QList<FileItem> FilterSortManager::applyFiltersAndSort(const QList<FileItem> &items) const
{
    return applyFiltersAndSort(items, {}, nullptr);
}

QList<FileItem> FilterSortManager::applyFiltersAndSort(const QList<FileItem> &items, const QList<FileItem> &more,
                                                       QList<FileItem> *leftOut) const
{
    QList<FileKind> types;
    std::vector<FilterCheck> checks;
    for (const FileFilter &filter : activeFilters) {
        if (const auto *type = filter.as<FileFilter::FileType>())
            types.append(type->kind);
        else
            checks.emplace_back(filter);
    }
    const size_t first = size_t(items.size());
    const size_t total = first + size_t(more.size());
    const auto itemAt = [&](size_t i) -> const FileItem & {
        return i < first ? items[qsizetype(i)] : more[qsizetype(i - first)];
    };
    const bool ascending = sortDescriptor.order == SortOrder::ascending;
    const std::optional<SortCriterion> secondCriterion = sortDescriptor.secondaryCriterion;

    std::vector<int> kinds;
    if (groupBy == GroupBy::kind || sortDescriptor.criterion == SortCriterion::kind
        || secondCriterion == SortCriterion::kind) {
        kinds = SortColumn::kindRanks(items, more);
    }
    SortColumn primary(sortDescriptor.criterion, total, kinds, folderSizes);
    std::optional<SortColumn> secondary;
    if (secondCriterion)
        secondary.emplace(*secondCriterion, total, kinds, folderSizes);
    const DateBands bands(QDateTime::currentDateTime());

    const auto less = [&](const SortEntry &a, const SortEntry &b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.primary != b.primary)
            return a.primary < b.primary;
        int c = primary.compare(a.index, b.index);
        if (c == 0 && secondary)
            c = secondary->compare(a.index, b.index);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.index < b.index;
    };

    // Each run filters its part of the listing, makes the sort keys of the items that
    // pass (type filters by OR, the others by AND) and sorts them.
    const size_t runs = ParallelMergeSort::runCount(total);
    const NaturalSortKey keys;
    std::vector<SortEntries> sortedRuns(runs);
    // The key bytes of each run.
    std::vector<std::pair<SortKeyBuffer, SortKeyBuffer>> keyBuffers(runs);
    const auto work = [&](size_t run) {
        const size_t begin = total * run / runs;
        const size_t end = total * (run + 1) / runs;
        // Each thread keys names with a collator of its own.
        const NaturalSortKey runKeys(keys);
        SortEntries &entries = sortedRuns[run];
        entries.reserve(end - begin);
        SortKeyBuffer &primaryKeys = keyBuffers[run].first;
        SortKeyBuffer &secondaryKeys = keyBuffers[run].second;
        primaryKeys.reserve((end - begin) * 48);
        for (size_t i = begin; i < end; ++i) {
            const FileItem &item = itemAt(i);
            if (!types.isEmpty() && !types.contains(item.kind))
                continue;
            if (!std::all_of(checks.cbegin(), checks.cend(), [&](const FilterCheck &c) { return c.passes(item); }))
                continue;
            primary.fill(i, item, runKeys, &primaryKeys);
            if (secondary)
                secondary->fill(i, item, runKeys, &secondaryKeys);
            quint64 group = 0;
            switch (groupBy) {
            case GroupBy::none:
                break;
            case GroupBy::size:
                group = quint64(sizeGroupIndex(SortColumn::sizeOf(item, folderSizes)));
                break;
            case GroupBy::kind:
                group = quint64(kinds[i]);
                break;
            case GroupBy::modified:
                group = quint64(bands.index(timeKey(item.dateModified)));
                break;
            case GroupBy::created:
            case GroupBy::added:
                group = quint64(bands.index(timeKey(item.dateCreated)));
                break;
            }
            const quint64 fileBit = sortDescriptor.foldersFirst && !item.isDirectory ? quint64(1) << 32 : 0;
            entries.push_back(SortEntry{fileBit | group, 0, quint32(i)});
        }
        primary.seal(entries, primaryKeys);
        if (secondary)
            secondary->seal(entries, secondaryKeys);
        for (SortEntry &entry : entries) {
            const quint64 key = primary.prefix(entry.index);
            entry.primary = ascending ? key : ~key;
        }
        std::sort(entries.begin(), entries.end(), less);
    };
    ParallelMergeSort::runEach(runs, work);

    SortEntries all;
    size_t sorted = 0;
    for (const SortEntries &entries : sortedRuns)
        sorted += entries.size();
    all.reserve(sorted);
    std::vector<size_t> bounds{0};
    for (const SortEntries &entries : sortedRuns) {
        all.insert(all.end(), entries.begin(), entries.end());
        bounds.push_back(all.size());
    }
    // The items' places in the result; whether any item moves.
    std::vector<quint32, LargeBufferAllocator<quint32>> order(all.size());
    std::atomic<bool> moved{all.size() != first};
    ParallelMergeSort::mergeRuns(&all, bounds, less, [&](const SortEntries &sorted, size_t begin, size_t end) {
        bool pieceMoved = false;
        for (size_t i = begin; i < end; ++i) {
            order[i] = sorted[i].index;
            pieceMoved = pieceMoved || sorted[i].index != i;
        }
        if (pieceMoved)
            moved = true;
    });
    if (leftOut) {
        // Exactly the first part passes (in whatever order): the second part is what is left
        // out, as it stands.
        std::vector<bool> passed;
        if (moved) {
            passed.assign(total, false);
            for (const quint32 index : order)
                passed[index] = true;
        }
        const auto firstPartPasses = [&] {
            return order.size() == first && std::find(passed.begin(), passed.end(), false) - passed.begin() == qsizetype(first);
        };
        if (!moved || firstPartPasses()) {
            *leftOut = more;
        } else {
            QList<FileItem> rest;
            rest.reserve(qsizetype(total - order.size()));
            for (size_t i = 0; i < total; ++i) {
                if (!passed[i])
                    rest.append(itemAt(i));
            }
            *leftOut = std::move(rest);
        }
    }
    // Exactly the first part passes and nothing moved (the items shown, given again with new
    // values): the list itself, shared rather than copied, so a large folder is not held twice.
    if (!moved)
        return items;
    QList<FileItem> result(qsizetype(order.size()));
    FileItem *out = result.data();
    const size_t pieces = std::max<size_t>(1, std::min(ParallelMergeSort::maxRuns, order.size() / ParallelMergeSort::mergePieceSize));
    ParallelMergeSort::runEach(pieces, [&](size_t piece) {
        for (size_t i = order.size() * piece / pieces; i < order.size() * (piece + 1) / pieces; ++i)
            out[i] = itemAt(order[i]);
    });
    return result;
}

int FilterSortManager::compareGroups(const FileItem &a, const FileItem &b) const
{
    switch (groupBy) {
    case GroupBy::none:
        return 0;
    case GroupBy::size:
        return sign(sizeGroupIndex(SortColumn::sizeOf(a, folderSizes)), sizeGroupIndex(SortColumn::sizeOf(b, folderSizes)));
    case GroupBy::kind:
        return NaturalSortKey::compare(kindName(a.kind), kindName(b.kind));
    case GroupBy::modified: {
        const DateBands bands(QDateTime::currentDateTime());
        return sign(bands.index(timeKey(a.dateModified)), bands.index(timeKey(b.dateModified)));
    }
    case GroupBy::created:
    case GroupBy::added: {
        const DateBands bands(QDateTime::currentDateTime());
        return sign(bands.index(timeKey(a.dateCreated)), bands.index(timeKey(b.dateCreated)));
    }
    }
    return 0;
}

bool FilterSortManager::isOrderedBefore(const FileItem &a, const FileItem &b) const
{
    if (sortDescriptor.foldersFirst && a.isDirectory != b.isDirectory)
        return a.isDirectory;
    if (groupBy != GroupBy::none) {
        const int r = compareGroups(a, b);
        if (r != 0)
            return r < 0;
    }
    const auto by = [&](SortCriterion criterion) {
        if (criterion == SortCriterion::size)
            return sign(SortColumn::sizeOf(a, folderSizes), SortColumn::sizeOf(b, folderSizes));
        return compareByCriterion(a, b, criterion);
    };
    int c = by(sortDescriptor.criterion);
    if (c == 0) {
        if (!sortDescriptor.secondaryCriterion)
            return false;
        c = by(*sortDescriptor.secondaryCriterion);
    }
    return sortDescriptor.order == SortOrder::ascending ? c < 0 : c > 0;
}

int FilterSortManager::compareByCriterion(const FileItem &a, const FileItem &b, SortCriterion criterion)
{
    switch (criterion) {
    case SortCriterion::name:
        return NaturalSortKey::compare(a.name, b.name);
    case SortCriterion::size:
        return sign(a.size, b.size);
    case SortCriterion::dateModified:
        return sign(timeKey(a.dateModified), timeKey(b.dateModified));
    case SortCriterion::dateCreated:
    case SortCriterion::dateAdded:
        return sign(timeKey(a.dateCreated), timeKey(b.dateCreated));
    case SortCriterion::kind:
        return NaturalSortKey::compare(kindName(a.kind), kindName(b.kind));
    }
    return 0;
}

QList<FileItem> FilterSortManager::applyFilter(const FileFilter &filter, const QList<FileItem> &items)
{
    const FilterCheck check(filter);
    QList<FileItem> result;
    for (const FileItem &item : items) {
        if (check.passes(item))
            result.append(item);
    }
    return result;
}

int FilterSortManager::sizeGroupIndex(qint64 size)
{
    if (size < 0)
        return 4;
    if (size < 1024)
        return 0;
    if (size < 1048576)
        return 1;
    if (size < 104857600)
        return 2;
    if (size < 1073741824)
        return 3;
    return 4;
}

int FilterSortManager::dateGroupIndex(const QDateTime &date)
{
    return dateGroupIndex(date, QDateTime::currentDateTime());
}

int FilterSortManager::dateGroupIndex(const QDateTime &date, const QDateTime &now)
{
    return DateBands(now).index(timeKey(date));
}

QString FilterSortManager::kindName(const FileKind &kind)
{
    switch (kind.kindCase()) {
    case FileKind::Case::Folder:
        return QStringLiteral("Folder");
    case FileKind::Case::Document:
        return QStringLiteral("Document");
    case FileKind::Case::Image:
        return QStringLiteral("Image");
    case FileKind::Case::Video:
        return QStringLiteral("Video");
    case FileKind::Case::Audio:
        return QStringLiteral("Audio");
    case FileKind::Case::Archive:
        return QStringLiteral("Archive");
    case FileKind::Case::Application:
        return QStringLiteral("Application");
    case FileKind::Case::Other:
        break;
    }
    return kind.extension();
}
