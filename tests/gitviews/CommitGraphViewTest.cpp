#include "gitviews/CommitGraphView.h"
#include "gitviews/CommitLaneTable.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

GitCommit commit(const char *id, QStringList parents)
{
    GitCommit c;
    c.id = QString::fromLatin1(id);
    c.shortHash = c.id.left(7);
    c.parentHashes = std::move(parents);
    return c;
}

struct Row {
    GitCommit commit;
    CommitRowLanes lanes;
};

// Two tips, then a merge on lane 0 whose second parent is new while lanes 0 and 1 are taken; then a
// merge whose parents already have lanes; then a linear tail.
const QList<Row> &branchyHistory()
{
    static const QList<Row> rows = {
        {commit("t1", {"x"}), {0, 1, {}}},
        {commit("t2", {"y"}), {1, 2, {}}},
        {commit("x", {"p", "q"}), {0, 3, {2}}},
        {commit("y", {"p"}), {1, 3, {}}},
        {commit("q", {"p"}), {2, 3, {}}},
        {commit("m", {"p", "q"}), {3, 4, {2}}}, // not reached from above: a new tip, parents keep their lanes
        {commit("p", {"r"}), {0, 4, {}}},
        {commit("r", {}), {0, 4, {}}},
    };
    return rows;
}

QList<GitCommit> commitsOf(const QList<Row> &rows)
{
    QList<GitCommit> commits;
    for (const Row &row : rows)
        commits.append(row.commit);
    return commits;
}

TEST(CommitLaneTableTest, LaneTable)
{
    const QList<Row> linear = {
        {commit("c", {"b"}), {0, 1, {}}},
        {commit("b", {"a"}), {0, 1, {}}},
        {commit("a", {}), {0, 1, {}}},
    };
    for (const QList<Row> *history : {&linear, &branchyHistory()}) {
        CommitLaneTable table;
        table.append(commitsOf(*history));
        ASSERT_EQ(table.rowCount(), history->size());
        for (int row = 0; row < history->size(); ++row)
            EXPECT_EQ(table.at(row), history->at(row).lanes) << "row " << row;
        EXPECT_EQ(table.at(history->size()), CommitRowLanes{}) << "beyond the list";
    }
}

TEST(CommitLaneTableTest, PagesAndSingleRowsAgreeWithTheWholeList)
{
    const QList<GitCommit> commits = commitsOf(branchyHistory());
    CommitLaneTable whole;
    whole.append(commits);

    CommitLaneTable paged;
    paged.append(commits.mid(0, 3));
    paged.append(commits.mid(3));

    for (int row = 0; row < commits.size(); ++row) {
        EXPECT_EQ(paged.at(row), whole.at(row)) << "row " << row;
        CommitGraphView view;
        view.setCommits(commits);
        view.setRow(row);
        view.CommitLaneAssignment();
        EXPECT_EQ(view.commitLane(), whole.at(row).commitLane) << "row " << row;
        EXPECT_EQ(view.activeLaneCount(), whole.at(row).activeLaneCount) << "row " << row;
        EXPECT_EQ(view.mergeParentLanes(), whole.at(row).mergeParentLanes) << "row " << row;
    }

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
    view.setLanes({0, 10, {}});
    view.setLaneBranchNames({{3, QStringLiteral("feature/login")}});
    const struct {
        qreal x;
        QString toolTip;
    } cases[] = {
        {0, "Lane 1 (blue)"},      {17.9, "Lane 1 (blue)"}, {18, "Lane 2 (green)"},
        {32, "Lane 3 (orange)"},   {46, "feature/login"},   {4 + 14 * 8, "Lane 9 (blue)"},
        {-1, {}},                      {10 * 14 + 8 + 0.5, {}},
    };
    for (const auto &c : cases) {
        view.setToolTip(QStringLiteral("stale"));
        view.updateToolTip(c.x);
        EXPECT_EQ(view.toolTip().toStdString(), c.toolTip.toStdString()) << c.x;
    }
    EXPECT_EQ(CommitGraphView::colorName(QColor(Qt::darkCyan)), QStringLiteral("branch"));
}

QImage rendered(CommitGraphView &view)
{
    view.resize(70, 24);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    view.render(&image, {}, {}, QWidget::DrawChildren); // no window background
    return image;
}

TEST(CommitGraphViewTest, DrawsLanesMergeLinesAndNode)
{
    const QList<QColor> palette = CommitGraphView::systemPalette();
    const QColor blue = palette.at(0), green = palette.at(1), orange = palette.at(2);
    const QColor black(Qt::black);
    const int middle = 12;
    const QList<GitCommit> commits = commitsOf(branchyHistory());

    const struct {
        const char *name;
        GitCommit commit;
        int row;
        int totalRows;
        CommitRowLanes lanes;
        QList<std::pair<QPoint, QColor>> pixels;
    } cases[] = {
        {"only commit", commit("a", {}), 0, 1, {0, 1, {}},
         {{{10, 1}, black}, {{10, 22}, black}, {{11, middle}, blue}}},
        {"top row", commit("b", {"a"}), 0, 3, {0, 1, {}},
         {{{10, 1}, black}, {{10, 22}, blue}, {{11, middle}, blue}}},
        {"last row, other lane full height", commit("a", {}), 2, 3, {0, 2, {}},
         {{{10, 1}, blue}, {{10, 22}, black}, {{24, 1}, green}, {{24, 22}, green}}},
        {"merge joins its second parent's lane", commits.at(2), 2, 8, {0, 3, {2}},
         {{{32, middle}, orange}, {{18, middle}, orange}, {{11, middle}, orange}, {{46, middle}, black}}},
        {"merge outside the list: no merge lines, orange node", commit("m", {"p", "q"}), 0, 1, {0, 3, {}},
         {{{11, middle}, orange}, {{18, middle}, black}}},
        {"no commit draws nothing", {}, 0, 1, {0, 1, {}}, {{{11, middle}, black}}},
    };
    for (const auto &c : cases) {
        CommitGraphView view;
        if (!c.commit.id.isEmpty())
            view.setCommit(c.commit);
        view.setRow(c.row);
        view.setTotalRows(c.totalRows);
        view.setColors(palette);
        view.setLanes(c.lanes);
        const QImage image = rendered(view);
        for (const auto &[point, color] : c.pixels)
            EXPECT_EQ(QColor(image.pixel(point)).name().toStdString(), color.name().toStdString()) << c.name << " at " << point.x() << ","
                                                                     << point.y();
    }
}

} // namespace
