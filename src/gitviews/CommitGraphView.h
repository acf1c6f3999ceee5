#pragma once

#include "git/GitCommit.h"
#include "gitviews/CommitLaneTable.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QWidget>

#include <optional>

class QPainter;

// The graph cell of one history row: a line per lane, the lines joining a merge to its other
// parents' lanes, the commit's node, and the lane under the pointer named in a tooltip.
class CommitGraphView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal laneWidth = 14;
    static constexpr qreal nodeRadius = 5;

    explicit CommitGraphView(QWidget *parent = nullptr);

    // Blue, green, orange, purple, red, teal, yellow, pink: the palette the history view passes.
    static QList<QColor> systemPalette();
    // The English name of one of the palette's colours; "branch" for any other colour.
    static QString colorName(const QColor &color);
    // Horizontal centre of `lane`.
    static qreal laneCenter(int lane) { return 4 + laneWidth * lane + laneWidth / 2; }

    struct RowPicture {
        int row = 0;
        int totalRows = 0;
        bool isMerge = false; // the commit has more than one parent
        CommitRowLanes lanes;
    };
    // Draws one row into `rect`; shared with item delegates that draw the graph without a widget.
    static void paintRow(QPainter &painter, const QRectF &rect, const RowPicture &picture,
                         const QList<QColor> &colors);

    void setCommit(const std::optional<GitCommit> &commit) { m_commit = commit; }
    void setRow(int row) { m_row = row; }
    void setTotalRows(int totalRows) { m_totalRows = totalRows; }
    void setCommits(const QList<GitCommit> &commits) { m_commits = commits; }
    void setColors(const QList<QColor> &colors) { m_colors = colors; }
    void setLaneBranchNames(const QMap<int, QString> &names) { m_laneBranchNames = names; }
    // Takes this row's lanes from a table its owner computed once for the whole list.
    void setLanes(const CommitRowLanes &lanes) { m_lanes = lanes; }

    // Computes this row's lanes from `commits`, top row down to `row`; a row beyond the list keeps
    // the lanes it had.
    void CommitLaneAssignment();

    int commitLane() const { return m_lanes.commitLane; }
    int activeLaneCount() const { return m_lanes.activeLaneCount; }
    QList<int> mergeParentLanes() const { return m_lanes.mergeParentLanes; }

    // The lane under `x` in a row of `activeLaneCount` lanes, and the tooltip naming it.
    static std::optional<int> laneAt(qreal x, int activeLaneCount);
    static QString laneToolTip(int lane, const QMap<int, QString> &laneBranchNames, const QList<QColor> &colors);

    std::optional<int> laneAt(qreal x) const { return laneAt(x, m_lanes.activeLaneCount); }
    void updateToolTip(qreal x);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<GitCommit> m_commit;
    int m_row = 0;
    int m_totalRows = 0;
    QList<GitCommit> m_commits;
    QList<QColor> m_colors;
    QMap<int, QString> m_laneBranchNames;
    CommitRowLanes m_lanes;
};
