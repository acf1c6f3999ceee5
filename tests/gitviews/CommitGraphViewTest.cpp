/*
 * Checks the commit graph in two halves: the lane numbers worked out for lists of commits, and the
 * pixels and tooltips a row shows for given lanes. Hand-written histories pair commits with
 * expected lanes; they go into a CommitLaneTable whole and in two pages, and into a
 * CommitGraphView that works out a single row by itself, and the results must agree. The drawing
 * and tooltip tests hand lanes straight to a view, so a failure there points to the view rather
 * than to lane assignment. Lanes count from 0, and a first parent's lane of -1 means no line leads
 * down to a parent.
 */
#include "gitviews/CommitGraphView.h"
#include "gitviews/CommitLaneTable.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The order of parents matters: the first continues the commit's own line, later ones are merge
// parents. Ids shorter than seven characters become their own short hash, since left(7) returns
// the whole string.
GitCommit commit(const char *id, QStringList parents)
{
    GitCommit c;
    c.id = QString::fromLatin1(id);
    c.shortHash = c.id.left(7);
    c.parentHashes = std::move(parents);
    return c;
}

// Pairs an input commit with the lanes expected in its row.
struct Row {
    GitCommit commit;
    CommitRowLanes lanes;
};

// lane, columns, merge parents' lanes, passing lanes, joining lanes, line above, first parent's lane
CommitRowLanes lanes(int lane, int columns, QList<int> merges, QList<int> passing, QList<int> joining, bool above,
                     int firstParent)
{
    // The values go in by position and several neighbours share a type, so two swapped arguments
    // would still compile.
    return {lane, columns, std::move(merges), std::move(passing), std::move(joining), above, firstParent};
}

// The name appears in failure messages; the rows run from the newest commit down, children before
// parents.
struct History {
    const char *name;
    QList<Row> rows;
};

// Small histories in the order `git log --topo-order` gives, with the lanes each row must get.
const QList<History> &histories()
{
    // Built once and shared by reference. Traced for the side branch: m sits in lane 0 and opens
    // lane 1 for s2, so its row has 2 columns and merges {1}. s2 and s1 use lane 1 while lane 0
    // passes. The parent of s1 is a, which lane 0 already waits for, so its first parent's lane is
    // 0 and lane 1 ends. The row of a is back to 1 column.
    static const QList<History> all = {
        {"linear",
         {
             {commit("c", {"b"}), lanes(0, 1, {}, {}, {}, false, 0)},
             {commit("b", {"a"}), lanes(0, 1, {}, {}, {}, true, 0)},
             {commit("a", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
        {"side branch merged: its lane is given back",
         {
             {commit("m", {"a", "s2"}), lanes(0, 2, {1}, {}, {}, false, 0)},
             {commit("s2", {"s1"}), lanes(1, 2, {}, {0}, {}, true, 1)},
             {commit("s1", {"a"}), lanes(1, 2, {}, {0}, {}, true, 0)},
             {commit("a", {"r"}), lanes(0, 1, {}, {}, {}, true, 0)},
             {commit("r", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
        {"new tip reuses the leftmost free lane",
         {
             {commit("m", {"a", "s"}), lanes(0, 2, {1}, {}, {}, false, 0)},
             {commit("s", {"a"}), lanes(1, 2, {}, {0}, {}, true, 0)},
             {commit("t", {"a"}), lanes(1, 2, {}, {0}, {}, false, 0)},
             {commit("a", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
        {"octopus merge folds back left",
         {
             {commit("o", {"a", "b", "c"}), lanes(0, 3, {1, 2}, {}, {}, false, 0)},
             {commit("c", {"r"}), lanes(2, 3, {}, {0, 1}, {}, true, 2)},
             {commit("b", {"r"}), lanes(1, 3, {}, {0}, {2}, true, 1)},
             {commit("a", {"r"}), lanes(0, 2, {}, {}, {1}, true, 0)},
             {commit("r", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
        {"long-lived branch merged twice",
         {
             {commit("m2", {"a2", "b2"}), lanes(0, 2, {1}, {}, {}, false, 0)},
             {commit("b2", {"b1"}), lanes(1, 2, {}, {0}, {}, true, 1)},
             {commit("a2", {"m1"}), lanes(0, 2, {}, {1}, {}, true, 0)},
             {commit("m1", {"a1", "b1"}), lanes(0, 2, {1}, {1}, {}, true, 0)},
             {commit("b1", {"r"}), lanes(1, 2, {}, {0}, {}, true, 1)},
             {commit("a1", {"r"}), lanes(0, 2, {}, {}, {1}, true, 0)},
             {commit("r", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
        {"merge parent does not take a lane ending in its row",
         {
             {commit("x", {"p"}), lanes(0, 1, {}, {}, {}, false, 0)},
             {commit("y", {"q"}), lanes(1, 2, {}, {0}, {}, false, 1)},
             {commit("z", {"q"}), lanes(2, 3, {}, {0, 1}, {}, false, 1)},
             {commit("p", {"q", "w"}), lanes(0, 3, {2}, {}, {1}, true, 0)},
             {commit("w", {"q"}), lanes(2, 3, {}, {0}, {}, true, 0)},
             {commit("q", {}), lanes(0, 1, {}, {}, {}, true, -1)},
         }},
    };
    return all;
}

// Drops the expected lanes, so the code under test sees nothing but its input.
QList<GitCommit> commitsOf(const QList<Row> &rows)
{
    QList<GitCommit> commits;
    for (const Row &row : rows)
        commits.append(row.commit);
    return commits;
}

// Turns the lanes into one line of text, so a failed comparison shows both sides in full. A field
// left out here would go unchecked wherever descriptions are compared.
std::string describe(const CommitRowLanes &l)
{
    // Keeps the order of the list, so {0,1} and {1,0} count as different; an empty list prints as
    // nothing between the brackets.
    const auto list = [](const QList<int> &lanes) {
        QStringList parts;
        for (const int lane : lanes)
            parts.append(QString::number(lane));
        return parts.join(QLatin1Char(',')).toStdString();
    };
    return "lane " + std::to_string(l.commitLane) + " of " + std::to_string(l.activeLaneCount) + " merges [" + list(l.mergeParentLanes)
        + "] passing [" + list(l.passingLanes) + "] joining [" + list(l.joiningLanes) + "] above "
        + std::to_string(l.lineAbove) + " first parent " + std::to_string(l.firstParentLane);
}

// The octopus history shows how lanes fold: o opens lanes 1 and 2 for b and c. Both then wait for
// r, so lane 2 joins lane 1 in the row of b, and lane 1 joins lane 0 in the row of a. The columns
// go 3, 3, 3, 2, 1.
TEST(CommitLaneTableTest, LanesOfSmallHistories)
{
    for (const History &history : histories()) {
        // A new table for each history, because append continues from the lanes left open by
        // earlier rows.
        CommitLaneTable table;
        table.append(commitsOf(history.rows));
        // Stops the test here on a wrong count, as the loop below compares row by row.
        ASSERT_EQ(table.rowCount(), history.rows.size());
        int widest = 0;
        for (int row = 0; row < history.rows.size(); ++row) {
            EXPECT_EQ(describe(table.at(row)), describe(history.rows.at(row).lanes)) << history.name << ", row " << row;
            widest = std::max(widest, history.rows.at(row).lanes.activeLaneCount);
        }
        EXPECT_EQ(table.widestRow(), widest) << history.name;
        // The index one past the last row must give a default value instead of reading out of
        // range.
        EXPECT_EQ(table.at(int(history.rows.size())), CommitRowLanes{}) << "beyond the list";
    }
}

TEST(CommitLaneTableTest, ManyMergedSideBranchesStayTwoLanesWide)
{
    // A main line with a three-commit side branch merged every few commits, as the history of a
    // busy project looks: the side branches' lanes are given back, so the graph never widens.
    QList<GitCommit> commits;
    for (int merge = 0; merge < 200; ++merge) {
        const QString m = QStringLiteral("m%1").arg(merge), next = QStringLiteral("m%1").arg(merge + 1);
        const QString s = QStringLiteral("s%1-").arg(merge);
        // For merge 0 this adds m0 with parents m1 and s0-3, then s0-3, s0-2 and s0-1, whose
        // parent is m1. The side branch comes before m1, so children still precede their parents.
        commits.append(commit(qPrintable(m), {next, s + "3"}));
        commits.append(commit(qPrintable(s + "3"), {s + "2"}));
        commits.append(commit(qPrintable(s + "2"), {s + "1"}));
        commits.append(commit(qPrintable(s + "1"), {next}));
    }
    // The last merge, number 199, names m200 as its first parent; this root closes the line and
    // leaves a single lane in the last row.
    commits.append(commit("m200", {}));
    CommitLaneTable table;
    table.append(commits);
    // One lane not given back would already make some later row three wide.
    EXPECT_EQ(table.widestRow(), 2);
    EXPECT_EQ(table.at(int(commits.size()) - 1).activeLaneCount, 1);
}

TEST(CommitLaneTableTest, PagesAndSingleRowsAgreeWithTheWholeList)
{
    for (const History &history : histories()) {
        const QList<GitCommit> commits = commitsOf(history.rows);
        CommitLaneTable whole;
        whole.append(commits);

        CommitLaneTable paged;
        paged.append(commits.mid(0, 3));
        // Lanes open at the cut must carry over: in the side branch history it falls after s1,
        // while lane 0 still waits for a. The linear history has exactly three rows, so its second
        // page is empty and must change nothing.
        paged.append(commits.mid(3));

        for (int row = 0; row < commits.size(); ++row) {
            EXPECT_EQ(paged.at(row), whole.at(row)) << history.name << ", row " << row;
            // This view gets no lanes. It works them out from the commits and the row, so both are
            // set before CommitLaneAssignment runs.
            CommitGraphView view;
            view.setCommits(commits);
            view.setRow(row);
            view.CommitLaneAssignment();
            EXPECT_EQ(view.commitLane(), whole.at(row).commitLane) << "row " << row;
            EXPECT_EQ(view.activeLaneCount(), whole.at(row).activeLaneCount) << "row " << row;
            EXPECT_EQ(view.mergeParentLanes(), whole.at(row).mergeParentLanes) << "row " << row;
        }
    }

    // A row past the end falls back to lane 0 of 1 without merges; this history has five rows, so
    // row 5 is the first one outside.
    const QList<GitCommit> commits = commitsOf(histories().at(1).rows);
    CommitGraphView beyond;
    beyond.setCommits(commits);
    beyond.setRow(int(commits.size()));
    beyond.CommitLaneAssignment();
    EXPECT_EQ(beyond.commitLane(), 0);
    EXPECT_EQ(beyond.activeLaneCount(), 1);
    EXPECT_TRUE(beyond.mergeParentLanes().isEmpty());
}

TEST(CommitGraphViewTest, LaneToolTips)
{
    CommitGraphView view;
    view.setColors(CommitGraphView::systemPalette());
    view.setLanes(lanes(0, 10, {}, {}, {}, false, 0));
    // The key is the lane counted from 0, so 3 names the fourth lane, while the default texts
    // count from 1.
    view.setLaneBranchNames({{3, QStringLiteral("feature/login")}});
    // Lanes are 14 wide and the boundary after the first is at 18, so lane n starts at 4 + 14n: 18
    // is the second, 46 the fourth. The space left of 4 belongs to the first lane. The ninth lane
    // is blue again because the colours repeat. Positions left of 0 or beyond the tenth lane give
    // no text.
    const struct {
        qreal x;
        QString toolTip;
    } cases[] = {
        {0, "Lane 1 (blue)"},      {17.9, "Lane 1 (blue)"}, {18, "Lane 2 (green)"},
        {32, "Lane 3 (orange)"},   {46, "feature/login"},   {4 + 14 * 8, "Lane 9 (blue)"},
        {-1, {}},                      {10 * 14 + 8 + 0.5, {}},
    };
    for (const auto &c : cases) {
        // With old text in place, an empty result proves that the tooltip was cleared and not just
        // left unset.
        view.setToolTip(QStringLiteral("stale"));
        view.updateToolTip(c.x);
        EXPECT_EQ(view.toolTip().toStdString(), c.toolTip.toStdString()) << c.x;
    }
    // A colour without a name of its own gets a general word.
    EXPECT_EQ(CommitGraphView::colorName(QColor(Qt::darkCyan)), QStringLiteral("branch"));
}

// Paints a row of 24 pixels height onto black. The resize comes first because the image takes its
// size from the view, and the fill is needed because a new QImage holds undefined pixels. A black
// pixel afterwards means nothing was drawn there.
QImage rendered(CommitGraphView &view)
{
    view.resize(70, 24);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    view.render(&image, {}, {}, QWidget::DrawChildren); // no window background
    return image;
}

TEST(CommitGraphViewTest, DrawsOnlyTheLinesOfItsRow)
{
    const QList<QColor> palette = CommitGraphView::systemPalette();
    const QColor blue = palette.at(0), green = palette.at(1), orange = palette.at(2);
    const QColor black(Qt::black);
    const int middle = 12;
    // Lane centres: 11, 25, 39.
    const struct {
        const char *name;
        // The node's colour depends on the commit as well: two parents make it orange even when
        // the lanes list no merge.
        GitCommit commit;
        CommitRowLanes lanes;
        // Points to probe: y 1 and 22 lie near the top and bottom edges, y 12 is the height of the
        // node, and x 18 and 32 lie halfway between lanes. When a merge opens lane 1, (18,12) is
        // green for the connecting line, (25,1) black as nothing comes from above, and (25,22)
        // green towards the parent.
        QList<std::pair<QPoint, QColor>> pixels;
    } cases[] = {
        {"only commit", commit("a", {}), lanes(0, 1, {}, {}, {}, false, -1),
         {{{10, 1}, black}, {{10, 22}, black}, {{11, middle}, blue}}},
        {"top row", commit("b", {"a"}), lanes(0, 1, {}, {}, {}, false, 0),
         {{{10, 1}, black}, {{10, 22}, blue}, {{11, middle}, blue}}},
        {"root below a passing lane", commit("a", {}), lanes(0, 2, {}, {1}, {}, true, -1),
         {{{10, 1}, blue}, {{10, 22}, black}, {{24, 1}, green}, {{24, 22}, green}}},
        {"merge opens a lane at its middle", commit("m", {"a", "s"}), lanes(0, 2, {1}, {}, {}, false, 0),
         {{{25, middle}, green}, {{18, middle}, green}, {{11, middle}, orange}, {{25, 1}, black}, {{25, 22}, green}}},
        {"merge joins a passing lane", commit("m", {"a", "s"}), lanes(0, 3, {2}, {1, 2}, {}, true, 0),
         {{{39, 1}, orange}, {{39, 22}, orange}, {{32, middle}, orange}, {{25, 1}, green}}},
        {"first parent joins a lane on the left", commit("s", {"a"}), lanes(1, 2, {}, {0}, {}, true, 0),
         {{{18, middle}, blue}, {{25, 22}, black}, {{25, 1}, green}, {{11, 22}, blue}}},
        // The folded line waits for the commit's parent: it meets the parent's line below the
        // node, so it never reads as a line into this commit.
        {"lane folded into the commit's lane", commit("a", {"r"}), lanes(0, 2, {}, {}, {1}, true, 0),
         {{{25, 1}, green}, {{25, 16}, green}, {{25, 23}, black}, {{18, middle}, black}, {{18, 21}, green},
          {{11, 23}, blue}}},
        {"merge outside the list: no merge lines, orange node", commit("m", {"p", "q"}), lanes(0, 1, {}, {}, {}, false, -1),
         {{{11, middle}, orange}, {{18, middle}, black}}},
        {"no commit draws nothing", {}, lanes(0, 1, {}, {}, {}, false, -1), {{{11, middle}, black}}},
    };
    for (const auto &c : cases) {
        CommitGraphView view;
        // The case without an id leaves the view with no commit set at all.
        if (!c.commit.id.isEmpty())
            view.setCommit(c.commit);
        // The row is 0 of 2 in all cases, also where a line from above is expected, so the lines
        // must follow from the lanes and not from the row number.
        view.setRow(0);
        view.setTotalRows(2);
        view.setColors(palette);
        view.setLanes(c.lanes);
        const QImage image = rendered(view);
        // Colours are compared as #rrggbb text, which leaves out alpha and makes failures
        // readable.
        for (const auto &[point, color] : c.pixels)
            EXPECT_EQ(QColor(image.pixel(point)).name().toStdString(), color.name().toStdString())
                << c.name << " at " << point.x() << "," << point.y();
    }
}

} // namespace
