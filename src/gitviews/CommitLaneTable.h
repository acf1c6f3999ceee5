#pragma once

#include "git/GitCommit.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// The lanes of one row of the commit graph.
struct CommitRowLanes
{
    int commitLane = 0;
    int activeLaneCount = 1;
    QList<int> mergeParentLanes; // lanes of the second and later parents, in parent order

    friend bool operator==(const CommitRowLanes &, const CommitRowLanes &) = default;
};

// Lane assignment for a whole list of commits, top row (newest) first. Lanes are never released, so
// a row's lanes depend only on the rows above it: the table walks each loaded page once and keeps
// its state, and a row's answer is exactly what walking from row 0 down to that row would give.
class CommitLaneTable
{
public:
    // Assigns lanes to `commits`, the rows that follow those already in the table.
    void append(const QList<GitCommit> &commits);
    void clear();

    int rowCount() const { return int(m_rows.size()); }
    // Lanes of `row`; a row outside the table gets the initial answer (lane 0, one lane, no merges).
    CommitRowLanes at(int row) const;
    // Number of lanes taken so far, and the first hash each lane was given (branch labels hang on it).
    int laneCount() const { return int(m_firstHashOfLane.size()); }
    QString firstHashOfLane(int lane) const;

private:
    int takeFirstFreeFrom(int lane, const QString &hash);

    QHash<QString, int> m_laneOfHash;
    std::vector<bool> m_taken;
    int m_firstFree = 0;
    int m_highestTaken = -1;
    std::vector<QString> m_firstHashOfLane;
    std::vector<CommitRowLanes> m_rows;
};
