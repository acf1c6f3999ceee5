#include "panes/PaneRowSelection.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

struct Range {
    int top, bottom;
    bool operator==(const Range &) const = default;
};

// Rows come as the views find them: out of order, repeated, from overlapping ranges.
TEST(PaneRowSelectionTest, RowsBecomeOneRangePerRunOfNeighboursAndBack)
{
    QStandardItemModel model(20, 4);
    const struct {
        QList<int> rows;
        QList<Range> ranges;
    } cases[] = {
        {{}, {}},
        {{3}, {{3, 3}}},
        {{0, 1, 2, 5, 6, 9}, {{0, 2}, {5, 6}, {9, 9}}},
        {{6, 2, 5, 1, 0}, {{0, 2}, {5, 6}}},
        {{4, 4, 5, 5, 7, 7}, {{4, 5}, {7, 7}}},
    };
    for (const auto &c : cases) {
        const QItemSelection selection = PaneRowSelection::runs(&model, c.rows, 1, 3);
        QList<Range> ranges;
        for (const QItemSelectionRange &range : selection) {
            EXPECT_EQ(range.left(), 1);
            EXPECT_EQ(range.right(), 3);
            ranges.append({range.top(), range.bottom()});
        }
        EXPECT_EQ(ranges, c.ranges) << testing::PrintToString(c.rows.toVector());

        QList<int> expected = c.rows;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(PaneRowSelection::rows(selection), expected);
    }

    // Ranges that overlap, as a selection model holds them after shift-clicks.
    QItemSelection overlapping;
    overlapping.append(QItemSelectionRange(model.index(8, 0), model.index(10, 3)));
    overlapping.append(QItemSelectionRange(model.index(2, 0), model.index(3, 0)));
    overlapping.append(QItemSelectionRange(model.index(9, 1), model.index(12, 1)));
    EXPECT_EQ(PaneRowSelection::rows(overlapping), (QList<int>{2, 3, 8, 9, 10, 11, 12}));
}

} // namespace
