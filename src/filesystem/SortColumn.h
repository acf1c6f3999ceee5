#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/NaturalSortKey.h"
#include "filesystem/SortDescriptor.h"

#include <QHash>
#include <QList>

#include <string>
#include <vector>

// One item to sort, with what decides most comparisons at hand.
struct SortEntry {
    // Files after folders when folders come first, then the group.
    quint64 head;
    // The primary key's prefix, inverted for descending order.
    quint64 primary;
    // The item's place in the listing: settles ties, so equal items keep their order.
    quint32 index;
};
using SortEntries = std::vector<SortEntry, LargeBufferAllocator<SortEntry>>;

// The values of one sort criterion, by item index, made once: numbers, or natural name
// keys. `prefix` orders items like `compare` wherever two prefixes differ. Several
// threads may fill it at once, each its own indices with its own key buffer.
class SortColumn
{
public:
    // `kindRanks` (from `kindRanks`) is read for the kind criterion; `folderSizes` stand
    // for the size of the folders they hold.
    SortColumn(SortCriterion criterion, size_t count, const std::vector<int> &kindRanks,
               const QHash<QUrl, qint64> &folderSizes);

    // Makes the value of one item; a name key is appended to `buffer` with `keys`, and
    // read from there once `seal` has run.
    void fill(size_t index, const FileItem &item, const NaturalSortKey &keys, SortKeyBuffer *buffer);
    // Points the name keys of `entries` at `buffer`, which no longer grows.
    void seal(const SortEntries &entries, const SortKeyBuffer &buffer);

    quint64 prefix(size_t index) const;
    // -1, 0 or +1.
    int compare(size_t a, size_t b) const;

    // The size an item sorts and groups by: a folder's known size, else its own.
    static qint64 sizeOf(const FileItem &item, const QHash<QUrl, qint64> &folderSizes);
    // Invalid dates count as the earliest.
    static qint64 timeKey(const QDateTime &date);
    // The rank of every item's kind name in natural order, by its place in `items` and then
    // `more`; equal names share a rank.
    static std::vector<int> kindRanks(const QList<FileItem> &items, const QList<FileItem> &more = {});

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
    const QHash<QUrl, qint64> &m_folderSizes;
    std::vector<qint64, LargeBufferAllocator<qint64>> m_numbers;
    std::vector<NameKey, LargeBufferAllocator<NameKey>> m_names;
};
