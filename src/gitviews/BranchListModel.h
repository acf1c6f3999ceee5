#pragma once

#include "git/GitBranch.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QList>

#include <optional>

// The branch manager's outline: two groups ("Local Branches", "Remote Branches") and a row per
// branch below them. Rows are worked out when the view asks for them, so a repository with
// tens of thousands of branches costs the GUI thread only the rows on screen; nothing is made
// per row up front. Names show through VisibleName (a name that reorders its text is marked).
class BranchListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The branch of a row (a GitBranch in a QVariant); none for a group.
    static constexpr int BranchRole = Qt::UserRole + 1;
    enum Group { localGroup = 0, remoteGroup = 1 };

    // The icons of the two groups and of the current, a local and a remote branch.
    struct Icons {
        QIcon localGroup, remoteGroup, current, local, remote;
    };

    BranchListModel(Icons icons, QColor currentColor, QObject *parent = nullptr);

    void setBranches(QList<GitBranch> local, QList<GitBranch> remote, std::optional<QString> current);
    const QList<GitBranch> &localBranches() const { return m_local; }
    const QList<GitBranch> &remoteBranches() const { return m_remote; }

    // The row of the branch whose full name is `fullName`; invalid when there is none.
    QModelIndex indexOf(const QString &fullName) const;
    // The row of the branch HEAD names; invalid when there is none.
    QModelIndex currentIndex() const;
    std::optional<GitBranch> branchAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // A group row has no internal id; a branch row carries its group plus one.
    static constexpr quintptr groupRowId = 0;
    const QList<GitBranch> &branchesOf(int group) const { return group == localGroup ? m_local : m_remote; }

    Icons m_icons;
    QColor m_currentColor;
    QList<GitBranch> m_local;
    QList<GitBranch> m_remote;
    std::optional<QString> m_current;
};
