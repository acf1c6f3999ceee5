#include "filesystem/SortColumn.h"

#include "filesystem/FilterSortManager.h"
#include "filesystem/ParallelMergeSort.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

SortColumn::SortColumn(SortCriterion criterion, size_t count, const std::vector<int> &kindRanks,
                       const QHash<QUrl, qint64> &folderSizes)
    : m_criterion(criterion), m_kindRanks(kindRanks), m_folderSizes(folderSizes)
{
    if (criterion == SortCriterion::name)
        m_names.resize(count);
    else
        m_numbers.resize(count);
}

void SortColumn::fill(size_t index, const FileItem &item, const NaturalSortKey &keys, SortKeyBuffer *buffer)
{
    switch (m_criterion) {
    case SortCriterion::name: {
        NameKey &key = m_names[index];
        key.offset = buffer->size();
        keys.append(item.name, buffer);
        key.length = buffer->size() - key.offset;
        return;
    }
    case SortCriterion::size:
        m_numbers[index] = sizeOf(item, m_folderSizes);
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

void SortColumn::seal(const SortEntries &entries, const SortKeyBuffer &buffer)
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

quint64 SortColumn::prefix(size_t index) const
{
    if (m_criterion == SortCriterion::name)
        return m_names[index].prefix;
    // Flipping the sign bit turns signed order into unsigned order.
    return quint64(m_numbers[index]) ^ (quint64(1) << 63);
}

int SortColumn::compare(size_t a, size_t b) const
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

qint64 SortColumn::sizeOf(const FileItem &item, const QHash<QUrl, qint64> &folderSizes)
{
    if (item.isDirectory && !folderSizes.isEmpty()) {
        const auto found = folderSizes.constFind(item.url());
        if (found != folderSizes.constEnd())
            return *found;
    }
    return item.size;
}

qint64 SortColumn::timeKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

std::vector<int> SortColumn::kindRanks(const QList<FileItem> &items, const QList<FileItem> &more)
{
    // Each run numbers the names it meets; the few distinct names are then ranked once.
    const size_t first = size_t(items.size());
    const size_t count = first + size_t(more.size());
    const size_t runs = ParallelMergeSort::runCount(count);
    std::vector<QHash<QString, int>> namesOfRun(runs);
    std::vector<int> ranks(count);
    ParallelMergeSort::runEach(runs, [&](size_t run) {
        QHash<QString, int> &names = namesOfRun[run];
        for (size_t i = count * run / runs; i < count * (run + 1) / runs; ++i) {
            const FileItem &item = i < first ? items[qsizetype(i)] : more[qsizetype(i - first)];
            const QString name = FilterSortManager::kindName(item.kind);
            auto it = names.constFind(name);
            if (it == names.constEnd())
                it = names.insert(name, int(names.size()));
            ranks[i] = *it;
        }
    });

    const NaturalSortKey keys;
    QHash<QString, std::string> keyOfName;
    for (const QHash<QString, int> &names : namesOfRun) {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (!keyOfName.contains(it.key()))
                keyOfName.insert(it.key(), keys.key(it.key()));
        }
    }
    std::vector<std::string> sortedKeys;
    for (const std::string &key : std::as_const(keyOfName))
        sortedKeys.push_back(key);
    std::sort(sortedKeys.begin(), sortedKeys.end());
    sortedKeys.erase(std::unique(sortedKeys.begin(), sortedKeys.end()), sortedKeys.end());

    std::vector<std::vector<int>> rankOfSlot(runs);
    for (size_t run = 0; run < runs; ++run) {
        rankOfSlot[run].resize(size_t(namesOfRun[run].size()));
        for (auto it = namesOfRun[run].cbegin(); it != namesOfRun[run].cend(); ++it) {
            const std::string &key = keyOfName[it.key()];
            rankOfSlot[run][size_t(it.value())] =
                int(std::lower_bound(sortedKeys.begin(), sortedKeys.end(), key) - sortedKeys.begin());
        }
    }
    ParallelMergeSort::runEach(runs, [&](size_t run) {
        for (size_t i = count * run / runs; i < count * (run + 1) / runs; ++i)
            ranks[i] = rankOfSlot[run][size_t(ranks[i])];
    });
    return ranks;
}
