#pragma once

#include "git/GitCommit.h"
#include "gitviews/CommitLaneTable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QMap>

// The rows of the history table: the shown commits with their graph lanes, computed once per list
// (and only for the new rows when a page is appended to an unfiltered list).
class HistoryCommitModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { GraphColumn, HashColumn, MessageColumn, AuthorColumn, DateColumn, ColumnCount };
    enum Role { CommitRole = Qt::UserRole + 1 };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows.
    void setCommits(const QList<GitCommit> &commits);
    // Adds rows at the end; their lanes continue those above.
    void appendCommits(const QList<GitCommit> &commits);

    const QList<GitCommit> &commits() const { return m_commits; }
    const CommitLaneTable &lanes() const { return m_lanes; }

    void setLaneBranchNames(const QMap<int, QString> &names) { m_laneBranchNames = names; }
    const QMap<int, QString> &laneBranchNames() const { return m_laneBranchNames; }

    // "3 min. ago", "2 days ago": the abbreviated relative form of the date column.
    static QString relativeDate(const QDateTime &date, const QDateTime &now);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<GitCommit> m_commits;
    CommitLaneTable m_lanes;
    QMap<int, QString> m_laneBranchNames;
};
