#include "filesystem/PaneListDiff.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

// Ranges of consecutive values of the ascending `rows`.
QList<PaneListDiff::Range> rangesOf(const std::vector<int> &rows)
{
    QList<PaneListDiff::Range> ranges;
    for (int row : rows) {
        if (!ranges.isEmpty() && ranges.last().first + ranges.last().count == row)
            ++ranges.last().count;
        else
            ranges.append({row, 1});
    }
    return ranges;
}

// Positions in `values` of one longest strictly increasing subsequence, ascending.
std::vector<int> longestIncreasing(const std::vector<int> &values)
{
    std::vector<int> tailIndex;   // index into values of the smallest tail of each length
    std::vector<int> previous(values.size(), -1);
    for (int i = 0; i < int(values.size()); ++i) {
        const auto at = std::lower_bound(tailIndex.begin(), tailIndex.end(), values[size_t(i)],
                                         [&](int index, int value) { return values[size_t(index)] < value; });
        if (at != tailIndex.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tailIndex.end())
            tailIndex.push_back(i);
        else
            *at = i;
    }
    std::vector<int> positions;
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[size_t(i)])
        positions.push_back(i);
    std::reverse(positions.begin(), positions.end());
    return positions;
}

} // namespace

PaneListDiff PaneListDiff::makeReset()
{
    PaneListDiff diff;
    diff.reset = true;
    return diff;
}

PaneListDiff PaneListDiff::compute(const QList<FileItem> &before, const QList<FileItem> &after, int maxRanges)
{
    // By the path's bytes: making each item's URL would cost more than the whole comparison.
    QHash<QByteArray, int> afterRows;
    afterRows.reserve(after.size());
    for (int j = 0; j < after.size(); ++j)
        afterRows.insert(after[j].nativePath(), j);

    // Items present in both, in the order of `before`.
    std::vector<int> keptBefore;
    std::vector<int> keptAfter;
    keptBefore.reserve(size_t(before.size()));
    keptAfter.reserve(size_t(before.size()));
    for (int i = 0; i < before.size(); ++i) {
        const auto found = afterRows.constFind(before[i].nativePath());
        if (found != afterRows.constEnd()) {
            keptBefore.push_back(i);
            keptAfter.push_back(*found);
        }
    }
    // Items whose relative order held stay; the others move (removed, then inserted).
    std::vector<char> staysBefore(size_t(before.size()), 0);
    std::vector<char> staysAfter(size_t(after.size()), 0);
    std::vector<int> changed;
    for (int position : longestIncreasing(keptAfter)) {
        const int i = keptBefore[size_t(position)];
        const int j = keptAfter[size_t(position)];
        staysBefore[size_t(i)] = 1;
        staysAfter[size_t(j)] = 1;
        if (!(before[i] == after[j]))
            changed.push_back(j);
    }

    std::vector<int> removed;
    for (int i = 0; i < before.size(); ++i) {
        if (!staysBefore[size_t(i)])
            removed.push_back(i);
    }
    std::vector<int> inserted;
    for (int j = 0; j < after.size(); ++j) {
        if (!staysAfter[size_t(j)])
            inserted.push_back(j);
    }
    std::sort(changed.begin(), changed.end());

    PaneListDiff diff;
    diff.removals = rangesOf(removed);
    std::reverse(diff.removals.begin(), diff.removals.end());
    diff.insertions = rangesOf(inserted);
    diff.changes = rangesOf(changed);
    if (diff.removals.size() + diff.insertions.size() > maxRanges)
        return makeReset();
    return diff;
}
