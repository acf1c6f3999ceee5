#include "gitviews/CommitLaneTable.h"

int CommitLaneTable::takeFirstFreeFrom(int lane, const QString &hash)
{
    if (lane < m_firstFree)
        lane = m_firstFree;
    while (lane < int(m_taken.size()) && m_taken[size_t(lane)])
        ++lane;
    if (lane >= int(m_taken.size()))
        m_taken.resize(size_t(lane) + 1, false);
    m_taken[size_t(lane)] = true;
    if (lane > m_highestTaken)
        m_highestTaken = lane;
    if (lane >= int(m_firstHashOfLane.size()))
        m_firstHashOfLane.resize(size_t(lane) + 1);
    m_firstHashOfLane[size_t(lane)] = hash;
    while (m_firstFree < int(m_taken.size()) && m_taken[size_t(m_firstFree)])
        ++m_firstFree;
    return lane;
}

void CommitLaneTable::append(const QList<GitCommit> &commits)
{
    // No reserve of the exact size here: page after page it would copy every row each time,
    // where the vector's own growth copies each row a few times in all.
    for (const GitCommit &commit : commits) {
        // Every lane in the map is already taken: it is a row's own lane or one given to a parent.
        const auto found = m_laneOfHash.constFind(commit.id);
        const int lane = found != m_laneOfHash.constEnd() ? *found : takeFirstFreeFrom(0, commit.id);
        if (found == m_laneOfHash.constEnd())
            m_laneOfHash.insert(commit.id, lane);

        CommitRowLanes row;
        row.commitLane = lane;
        for (qsizetype k = 0; k < commit.parentHashes.size(); ++k) {
            const QString &parent = commit.parentHashes.at(k);
            auto parentLane = m_laneOfHash.constFind(parent);
            if (parentLane == m_laneOfHash.constEnd()) {
                const int given = k == 0 ? lane : takeFirstFreeFrom(lane + 1, parent);
                parentLane = m_laneOfHash.insert(parent, given);
            }
            if (k > 0)
                row.mergeParentLanes.append(*parentLane);
        }
        row.activeLaneCount = m_highestTaken + 1;
        m_rows.push_back(std::move(row));
    }
}

void CommitLaneTable::clear()
{
    m_laneOfHash.clear();
    m_taken.clear();
    m_firstFree = 0;
    m_highestTaken = -1;
    m_firstHashOfLane.clear();
    m_rows.clear();
}

CommitRowLanes CommitLaneTable::at(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[size_t(row)];
}

QString CommitLaneTable::firstHashOfLane(int lane) const
{
    if (lane < 0 || lane >= laneCount())
        return {};
    return m_firstHashOfLane[size_t(lane)];
}
