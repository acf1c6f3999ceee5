#pragma once

#include "git/GitCommit.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// The lanes of one row of the commit graph. A lane is a column holding the line from a shown
// commit down to a parent that has not been shown yet.
struct CommitRowLanes
{
    int commitLane = 0;
    // Columns the row needs: one past the rightmost lane in use at its top, middle or bottom.
    int activeLaneCount = 1;
    // Lanes of the second and later parents, in parent order. A lane that does not pass the row
    // starts at the commit's middle.
    QList<int> mergeParentLanes;
    // Lanes of other lines crossing the row from top to bottom, ascending.
    QList<int> passingLanes;
    // Lanes of lines that come down to this commit's middle and end there: a line that was
    // waiting for the commit's first parent further right is folded into the commit's lane.
    QList<int> joiningLanes;
    // A child's line comes down the commit's lane into the node.
    bool lineAbove = false;
    // Where the first parent's line goes: the commit's own lane, or a passing lane that already
    // leads to that parent (joined at the middle); -1 for a commit without parents.
    int firstParentLane = -1;

    friend bool operator==(const CommitRowLanes &, const CommitRowLanes &) = default;
};

// Lane assignment for a list of commits, top row (newest) first, in topological order (no parent
// before its children). A lane is held by the line from a commit down to its parent and is given
// back on the parent's row; a commit without a waiting line opens the leftmost free lane, and so
// does a parent after the first that no line leads to yet. A parent some line already leads to is
// joined to that line, so one commit is never waited for on two lanes; a line waiting for the
// first parent further right is folded into the commit's lane, so the graph narrows again. The table walks each loaded
// page once and keeps its state, so a row's answer is exactly what walking from row 0 down to it
// gives.
class CommitLaneTable
{
public:
    // Assigns lanes to `commits`, the rows that follow those already in the table.
    void append(const QList<GitCommit> &commits);
    void clear();

    int rowCount() const { return int(m_rows.size()); }
    // Lanes of `row`; a row outside the table gets the initial answer (lane 0, one lane, no merges).
    CommitRowLanes at(int row) const;
    // Columns of the widest row so far, and the first hash each lane was given (branch labels hang on it).
    int laneCount() const { return int(m_firstHashOfLane.size()); }
    int widestRow() const { return m_widestRow; }
    QString firstHashOfLane(int lane) const;

private:
    int openLane(const QString &hash, const QList<int> &avoid);
    int highestLiveLane() const;

    // The parent each lane leads to; empty for a free lane.
    std::vector<QString> m_waitingFor;
    QHash<QString, int> m_laneOfHash;
    std::vector<QString> m_firstHashOfLane;
    std::vector<CommitRowLanes> m_rows;
    int m_widestRow = 0;
};
