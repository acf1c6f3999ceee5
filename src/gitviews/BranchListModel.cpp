/*
 * Answers a view's questions about a two-level tree of branches from two plain lists, without a
 * node object per row. The internal id of an index is 0 on a group row and the group plus one on a
 * branch row; index(), parent(), rowCount() and branchAt() all rest on that encoding.
 * setBranches() swaps the lists and the current name inside a model reset, and data() and the
 * lookups read what it left.
 */
#include "gitviews/BranchListModel.h"

#include "git/GitRefNameText.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

BranchListModel::BranchListModel(Icons icons, QColor currentColor, QObject *parent)
    : QAbstractItemModel(parent)
    , m_icons(std::move(icons))
    , m_currentColor(currentColor)
{
}

void BranchListModel::setBranches(QList<GitBranch> local, QList<GitBranch> remote, std::optional<QString> current)
{
    // The reset has to enclose all three assignments: an index holds only a position and a group,
    // so one kept from before could name another branch. Views drop their selection here;
    // indexOf() finds the row again by full name.
    beginResetModel();
    m_local = std::move(local);
    m_remote = std::move(remote);
    m_current = std::move(current);
    endResetModel();
}

QModelIndex BranchListModel::indexOf(const QString &fullName) const
{
    for (int group : {int(localGroup), int(remoteGroup)}) {
        const QList<GitBranch> &branches = branchesOf(group);
        for (qsizetype row = 0; row < branches.size(); ++row) {
            if (branches.at(row).fullName == fullName)
                return createIndex(int(row), 0, quintptr(group) + 1);
        }
    }
    return {};
}

QModelIndex BranchListModel::currentIndex() const
{
    if (!m_current)
        return {};
    // Compares the plain name, and with local branches alone, so a remote-tracking branch is never
    // returned as the current one.
    for (qsizetype row = 0; row < m_local.size(); ++row) {
        if (m_local.at(row).name == *m_current)
            return createIndex(int(row), 0, quintptr(localGroup) + 1);
    }
    return {};
}

std::optional<GitBranch> BranchListModel::branchAt(const QModelIndex &index) const
{
    // The group test must come before the subtraction below: on a group row, 0 - 1 would wrap
    // round in the unsigned id.
    if (!index.isValid() || index.model() != this || index.internalId() == groupRowId)
        return std::nullopt;
    const QList<GitBranch> &branches = branchesOf(int(index.internalId() - 1));
    if (index.row() < 0 || index.row() >= branches.size())
        return std::nullopt;
    return branches.at(index.row());
}

QModelIndex BranchListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < 2 ? createIndex(row, 0, groupRowId) : QModelIndex();
    // Only group rows have children; a branch row given as parent yields an invalid index.
    if (parent.internalId() != groupRowId || row >= branchesOf(parent.row()).size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex BranchListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == groupRowId)
        return {};
    // The id alone tells the parent: a remote branch carries 2, so its parent is row 1 of the top
    // level.
    return createIndex(int(child.internalId() - 1), 0, groupRowId);
}

int BranchListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 2;
    if (parent.internalId() != groupRowId)
        return 0;
    return int(branchesOf(parent.row()).size());
}

int BranchListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::ItemFlags BranchListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant BranchListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == groupRowId) {
        const bool local = index.row() == localGroup;
        switch (role) {
        case Qt::DisplayRole:
            return local ? QStringLiteral("Local Branches") : QStringLiteral("Remote Branches");
        case Qt::DecorationRole:
            return local ? m_icons.localGroup : m_icons.remoteGroup;
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            return font;
        }
        default:
            return {};
        }
    }
    const std::optional<GitBranch> branch = branchAt(index);
    if (!branch)
        return {};
    // With no current branch the optional is empty and equals no name, so no row is marked.
    const bool current = !branch->isRemote && branch->name == m_current;
    switch (role) {
    case Qt::DisplayRole:
        return GitRefNameText::visible(branch->shortName()) + (current ? QStringLiteral(" (current)") : QString());
    case Qt::DecorationRole:
        return current ? m_icons.current : branch->isRemote ? m_icons.remote : m_icons.local;
    case Qt::FontRole:
        if (current) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (current)
            return m_currentColor;
        if (branch->isRemote)
            return QGuiApplication::palette().color(QPalette::PlaceholderText);
        return {};
    case BranchRole:
        return QVariant::fromValue(*branch);
    default:
        return {};
    }
}
