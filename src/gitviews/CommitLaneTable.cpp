#include "gitviews/CommitLaneTable.h"

#include <algorithm>

int CommitLaneTable::openLane(const QString &hash, const QList<int> &avoid)
{
    int lane = 0;
    while (lane < int(m_waitingFor.size()) && (!m_waitingFor[size_t(lane)].isEmpty() || avoid.contains(lane)))
        ++lane;
    if (lane == int(m_waitingFor.size()))
        m_waitingFor.emplace_back();
    m_waitingFor[size_t(lane)] = hash;
    m_laneOfHash.insert(hash, lane);
    if (lane >= int(m_firstHashOfLane.size()))
        m_firstHashOfLane.push_back(hash);
    return lane;
}

int CommitLaneTable::highestLiveLane() const
{
    for (int lane = int(m_waitingFor.size()) - 1; lane >= 0; --lane) {
        if (!m_waitingFor[size_t(lane)].isEmpty())
            return lane;
    }
    return -1;
}

void CommitLaneTable::append(const QList<GitCommit> &commits)
{
    for (const GitCommit &commit : commits) {
        CommitRowLanes row;
        const int highestAbove = highestLiveLane();
        const auto waiting = m_laneOfHash.constFind(commit.id);
        if (waiting != m_laneOfHash.constEnd()) {
            row.commitLane = *waiting;
            row.lineAbove = true;
            m_laneOfHash.erase(waiting);
            // Given back now: a later parent of this commit may take it again.
            m_waitingFor[size_t(row.commitLane)].clear();
        } else {
            row.commitLane = int(std::find_if(m_waitingFor.begin(), m_waitingFor.end(),
                                              [](const QString &hash) { return hash.isEmpty(); })
                                 - m_waitingFor.begin());
        }

        std::vector<int> liveBefore;
        for (int lane = 0; lane < int(m_waitingFor.size()); ++lane) {
            if (!m_waitingFor[size_t(lane)].isEmpty())
                liveBefore.push_back(lane);
        }

        for (qsizetype k = 0; k < commit.parentHashes.size(); ++k) {
            const QString &parent = commit.parentHashes.at(k);
            int lane;
            if (const auto found = m_laneOfHash.constFind(parent); found != m_laneOfHash.constEnd()) {
                lane = *found;
                if (k == 0 && lane > row.commitLane) {
                    row.joiningLanes.append(lane);
                    m_waitingFor[size_t(lane)].clear();
                    lane = row.commitLane;
                    m_waitingFor[size_t(lane)] = parent;
                    m_laneOfHash.insert(parent, lane);
                }
            } else if (k == 0) {
                lane = row.commitLane;
                if (lane >= int(m_waitingFor.size()))
                    m_waitingFor.resize(size_t(lane) + 1);
                m_waitingFor[size_t(lane)] = parent;
                m_laneOfHash.insert(parent, lane);
                if (lane >= int(m_firstHashOfLane.size()))
                    m_firstHashOfLane.push_back(commit.id);
            } else {
                // Not on a lane whose line ends in this row: the two would read as one line.
                lane = openLane(parent, row.joiningLanes);
            }
            if (k == 0)
                row.firstParentLane = lane;
            else
                row.mergeParentLanes.append(lane);
        }
        if (row.commitLane >= int(m_firstHashOfLane.size()))
            m_firstHashOfLane.push_back(commit.id);
        // Lines of other commits cross this row untouched.
        for (const int lane : liveBefore) {
            if (lane != row.commitLane && !row.joiningLanes.contains(lane))
                row.passingLanes.append(lane);
        }

        row.activeLaneCount = std::max({highestAbove, highestLiveLane(), row.commitLane}) + 1;
        m_widestRow = std::max(m_widestRow, row.activeLaneCount);
        m_rows.push_back(std::move(row));
    }
}

void CommitLaneTable::clear()
{
    m_waitingFor.clear();
    m_laneOfHash.clear();
    m_firstHashOfLane.clear();
    m_rows.clear();
    m_widestRow = 0;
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
