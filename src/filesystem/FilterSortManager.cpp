#include "filesystem/FilterSortManager.h"

#include "filesystem/NaturalSortKey.h"
#include "settings/PreferencesManager.h"

#include <QHash>
#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

// Long listings are worked on by several threads, each on its own part of the data;
// the manager itself is still used from the main thread only. Handing work to threads
// has a fixed cost, so the work goes out in few, large batches.

namespace {

// Listings at least this long use several threads.
constexpr size_t parallelThreshold = 16384;
// Items per sorted run; a listing is cut into at most `maxRuns` runs.
constexpr size_t runSize = 8192;
constexpr size_t maxRuns = 16;
// Items per piece when a merge is cut up.
constexpr size_t mergePieceSize = 4096;

// Threads of its own, so that long work queued on the global pool never holds up a sort.
// Never deleted: idle threads need no orderly end at exit.
QThreadPool *sortPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// Runs `work(i)` for every i below `count` on the sort threads and the calling one;
// returns when all are done.
template<typename Work>
void runEach(size_t count, const Work &work)
{
    if (count == 1) {
        work(size_t(0));
        return;
    }
    std::vector<size_t> indices(count);
    std::iota(indices.begin(), indices.end(), size_t(0));
    QtConcurrent::blockingMap(sortPool(), indices, [&](size_t i) { work(i); });
}

// How many runs a listing of `count` items is cut into; 1 keeps everything on the calling thread.
size_t runCount(size_t count)
{
    if (count < parallelThreshold)
        return 1;
    return std::clamp<size_t>(count / runSize, 2, maxRuns);
}

// How many of the first `p` elements of the merge of `a` and `b` come from `a`.
template<typename Iterator, typename Less>
size_t mergeSplit(Iterator a, size_t sizeA, Iterator b, size_t sizeB, size_t p, const Less &less)
{
    size_t low = p > sizeB ? p - sizeB : 0;
    size_t high = std::min(p, sizeA);
    while (low < high) {
        const size_t i = (low + high) / 2;
        if (less(a[qsizetype(i)], b[qsizetype(p - i - 1)]))
            low = i + 1;
        else
            high = i;
    }
    return low;
}

// Merges the sorted runs of `values` (run k spans bounds[k] to bounds[k + 1]) pairwise
// until one is left, each merge cut into pieces that run side by side; the last round
// calls `done(sorted, begin, end)` for each piece of the result it has written. `less`
// must be a total order (no two elements equal).
template<typename T, typename Less, typename Done>
void mergeRuns(std::vector<T> *values, std::vector<size_t> bounds, const Less &less, const Done &done)
{
    const size_t count = values->size();
    if (bounds.size() <= 2) {
        const size_t pieces = std::max<size_t>(1, std::min(maxRuns, count / mergePieceSize));
        runEach(pieces, [&](size_t piece) { done(*values, count * piece / pieces, count * (piece + 1) / pieces); });
        return;
    }
    std::vector<T> buffer(count);
    std::vector<T> *from = values;
    std::vector<T> *to = &buffer;
    struct Piece {
        size_t run; // the left run of the pair, an index into `bounds`
        size_t begin; // output positions, counted from the left run's start
        size_t end;
    };
    while (bounds.size() > 2) {
        const bool last = bounds.size() <= 3;
        std::vector<Piece> pieces;
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
            const size_t length = (i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1]) - bounds[i];
            for (size_t start = 0; start < length; start += mergePieceSize)
                pieces.push_back(Piece{i, start, std::min(length, start + mergePieceSize)});
        }
        runEach(pieces.size(), [&](size_t p) {
            const Piece &piece = pieces[p];
            const size_t i = piece.run;
            const auto a = from->cbegin() + qsizetype(bounds[i]);
            const size_t sizeA = bounds[i + 1] - bounds[i];
            const auto b = from->cbegin() + qsizetype(bounds[i + 1]);
            const size_t sizeB = (i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1]) - bounds[i + 1];
            const size_t fromA = mergeSplit(a, sizeA, b, sizeB, piece.begin, less);
            const size_t toA = mergeSplit(a, sizeA, b, sizeB, piece.end, less);
            std::merge(a + qsizetype(fromA), a + qsizetype(toA), b + qsizetype(piece.begin - fromA),
                       b + qsizetype(piece.end - toA), to->begin() + qsizetype(bounds[i] + piece.begin), less);
            if (last)
                done(*to, bounds[i] + piece.begin, bounds[i] + piece.end);
        });
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        if (merged.back() != count)
            merged.push_back(count);
        bounds = std::move(merged);
        std::swap(from, to);
    }
}

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Invalid dates count as the earliest.
qint64 timeKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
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

// The rank of every item's kind name in natural order; equal names share a rank.
std::vector<int> kindRanks(const QList<FileItem> &items)
{
    // Each run numbers the names it meets; the few distinct names are then ranked once.
    const size_t count = size_t(items.size());
    const size_t runs = runCount(count);
    std::vector<QHash<QString, int>> namesOfRun(runs);
    std::vector<int> ranks(count);
    runEach(runs, [&](size_t run) {
        QHash<QString, int> &names = namesOfRun[run];
        for (size_t i = count * run / runs; i < count * (run + 1) / runs; ++i) {
            const QString name = FilterSortManager::kindName(items[qsizetype(i)].kind);
            auto it = names.constFind(name);
            if (it == names.constEnd())
                it = names.insert(name, int(names.size()));
            ranks[i] = *it;
        }
    });

    QHash<QString, std::string> keyOfName;
    for (const QHash<QString, int> &names : namesOfRun) {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (!keyOfName.contains(it.key()))
                keyOfName.insert(it.key(), NaturalSortKey::make(it.key()));
        }
    }
    std::vector<std::string> keys;
    for (const std::string &key : std::as_const(keyOfName))
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::vector<std::vector<int>> rankOfSlot(runs);
    for (size_t run = 0; run < runs; ++run) {
        rankOfSlot[run].resize(size_t(namesOfRun[run].size()));
        for (auto it = namesOfRun[run].cbegin(); it != namesOfRun[run].cend(); ++it) {
            const std::string &key = keyOfName[it.key()];
            rankOfSlot[run][size_t(it.value())] = int(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        }
    }
    runEach(runs, [&](size_t run) {
        for (size_t i = count * run / runs; i < count * (run + 1) / runs; ++i)
            ranks[i] = rankOfSlot[run][size_t(ranks[i])];
    });
    return ranks;
}

// One item to sort, with what decides most comparisons at hand.
struct SortEntry {
    // Files after folders when folders come first, then the group.
    quint64 head;
    // The primary key's prefix, inverted for descending order.
    quint64 primary;
    // The item's place in the listing: settles ties, so equal items keep their order.
    quint32 index;
};

// The values of one sort criterion, by item index, made once: numbers, or natural
// name keys. `prefix` orders items like `compare` wherever two prefixes differ.
class SortColumn
{
public:
    SortColumn(SortCriterion criterion, size_t count, const std::vector<int> &kindRanks)
        : m_criterion(criterion), m_kindRanks(kindRanks)
    {
        if (criterion == SortCriterion::name)
            m_names.resize(count);
        else
            m_numbers.resize(count);
    }

    // Makes the value of one item; a name key is appended to `buffer`, and read from
    // there once `seal` has run.
    void fill(size_t index, const FileItem &item, std::string *buffer)
    {
        switch (m_criterion) {
        case SortCriterion::name: {
            NameKey &key = m_names[index];
            key.offset = buffer->size();
            NaturalSortKey::append(item.name, buffer);
            key.length = buffer->size() - key.offset;
            return;
        }
        case SortCriterion::size:
            m_numbers[index] = item.size;
            return;
        case SortCriterion::dateModified:
            m_numbers[index] = timeKey(item.dateModified);
            return;
        case SortCriterion::dateCreated:
        case SortCriterion::dateAdded:
            m_numbers[index] = timeKey(item.dateCreated);
            return;
        case SortCriterion::kind:
            m_numbers[index] = m_kindRanks[index];
            return;
        }
    }

    // Points the name keys of `entries` at `buffer`, which no longer grows.
    void seal(const std::vector<SortEntry> &entries, const std::string &buffer)
    {
        if (m_criterion != SortCriterion::name)
            return;
        for (const SortEntry &entry : entries) {
            NameKey &key = m_names[entry.index];
            key.data = buffer.data() + key.offset;
            key.prefix = 0;
            for (size_t j = 0; j < 8; ++j)
                key.prefix = (key.prefix << 8) | (j < key.length ? quint8(key.data[j]) : 0);
        }
    }

    quint64 prefix(size_t index) const
    {
        if (m_criterion == SortCriterion::name)
            return m_names[index].prefix;
        // Flipping the sign bit turns signed order into unsigned order.
        return quint64(m_numbers[index]) ^ (quint64(1) << 63);
    }

    // -1, 0 or +1.
    int compare(size_t a, size_t b) const
    {
        if (m_criterion != SortCriterion::name)
            return sign(m_numbers[a], m_numbers[b]);
        const NameKey &keyA = m_names[a];
        const NameKey &keyB = m_names[b];
        if (keyA.prefix != keyB.prefix)
            return keyA.prefix < keyB.prefix ? -1 : 1;
        const int c = std::memcmp(keyA.data, keyB.data, std::min(keyA.length, keyB.length));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return sign(qint64(keyA.length), qint64(keyB.length));
    }

private:
    struct NameKey {
        // The first eight bytes, big-endian, zero-padded.
        quint64 prefix = 0;
        const char *data = nullptr;
        size_t offset = 0;
        size_t length = 0;
    };

    SortCriterion m_criterion;
    const std::vector<int> &m_kindRanks;
    std::vector<qint64> m_numbers;
    std::vector<NameKey> m_names;
};

} // namespace

FilterSortManager::FilterSortManager(const SortDescriptor &sortDescriptor)
    : activeFilters{FileFilter::showHidden(PreferencesManager::shared().defaultShowHiddenFiles())},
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
    QList<FileKind> types;
    std::vector<FilterCheck> checks;
    for (const FileFilter &filter : activeFilters) {
        if (const auto *type = filter.as<FileFilter::FileType>())
            types.append(type->kind);
        else
            checks.emplace_back(filter);
    }
    const size_t total = size_t(items.size());
    const bool ascending = sortDescriptor.order == SortOrder::ascending;
    const std::optional<SortCriterion> secondCriterion = sortDescriptor.secondaryCriterion;

    std::vector<int> kinds;
    if (groupBy == GroupBy::kind || sortDescriptor.criterion == SortCriterion::kind
        || secondCriterion == SortCriterion::kind) {
        kinds = kindRanks(items);
    }
    SortColumn primary(sortDescriptor.criterion, total, kinds);
    std::optional<SortColumn> secondary;
    if (secondCriterion)
        secondary.emplace(*secondCriterion, total, kinds);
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
    // pass (type filters by OR, the others by AND) and sorts them. One more task makes
    // the result list meanwhile, as long as the listing; it is cut down at the end.
    const size_t runs = runCount(total);
    std::vector<std::vector<SortEntry>> sortedRuns(runs);
    // The key bytes of each run.
    std::vector<std::pair<std::string, std::string>> keyBuffers(runs);
    QList<FileItem> result;
    const auto work = [&](size_t run) {
        if (run == runs) {
            result.resize(qsizetype(total));
            return;
        }
        const size_t begin = total * run / runs;
        const size_t end = total * (run + 1) / runs;
        std::vector<SortEntry> &entries = sortedRuns[run];
        entries.reserve(end - begin);
        std::string &primaryKeys = keyBuffers[run].first;
        std::string &secondaryKeys = keyBuffers[run].second;
        primaryKeys.reserve((end - begin) * 48);
        for (size_t i = begin; i < end; ++i) {
            const FileItem &item = items[qsizetype(i)];
            if (!types.isEmpty() && !types.contains(item.kind))
                continue;
            if (!std::all_of(checks.cbegin(), checks.cend(), [&](const FilterCheck &c) { return c.passes(item); }))
                continue;
            primary.fill(i, item, &primaryKeys);
            if (secondary)
                secondary->fill(i, item, &secondaryKeys);
            quint64 group = 0;
            switch (groupBy) {
            case GroupBy::none:
                break;
            case GroupBy::size:
                group = quint64(sizeGroupIndex(item.size));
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
    if (runs == 1) {
        work(1);
        work(0);
    } else {
        runEach(runs + 1, work);
    }

    std::vector<SortEntry> all;
    std::vector<size_t> bounds{0};
    for (const std::vector<SortEntry> &entries : sortedRuns) {
        all.insert(all.end(), entries.begin(), entries.end());
        bounds.push_back(all.size());
    }
    FileItem *out = result.data();
    mergeRuns(&all, bounds, less, [&](const std::vector<SortEntry> &sorted, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            out[i] = items[qsizetype(sorted[i].index)];
    });
    result.resize(qsizetype(all.size()));
    return result;
}

int FilterSortManager::compareGroups(const FileItem &a, const FileItem &b) const
{
    switch (groupBy) {
    case GroupBy::none:
        return 0;
    case GroupBy::size:
        return sign(sizeGroupIndex(a.size), sizeGroupIndex(b.size));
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
    int c = compareByCriterion(a, b, sortDescriptor.criterion);
    if (c == 0) {
        if (!sortDescriptor.secondaryCriterion)
            return false;
        c = compareByCriterion(a, b, *sortDescriptor.secondaryCriterion);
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
