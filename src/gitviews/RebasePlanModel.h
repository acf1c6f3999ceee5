#pragma once

#include "git/RebaseCommitEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

// The rows of an interactive rebase plan, oldest commit first: the plan's first line is row 0.
// A row is moved by dragging it; the drag carries the row's index as decimal text under
// `rowMimeType`, and a drop lands between two rows (or after the last), never onto one.
class RebasePlanModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { DragColumn, ActionColumn, HashColumn, MessageColumn, AuthorColumn, ColumnCount };

    static inline const QString rowMimeType = QStringLiteral("com.velmora.rebase.row");

    explicit RebasePlanModel(QObject *parent = nullptr);

    const QList<RebaseCommitEntry> &entries() const { return m_entries; }
    void setEntries(const QList<RebaseCommitEntry> &entries);
    // Both leave any new message the entry already has.
    void setAction(int row, RebaseAction action);
    void setNewMessage(int row, const std::optional<QString> &message);
    // Moves the entry at `source` to the drop position `row` (the gap above row `row`; the row
    // count means after the last): it lands at row - 1 when it came from above, else at row.
    bool moveEntry(int source, int row);

    // What the Message column shows: the new message when there is one, else the summary line.
    QString messageText(int row) const;

    // The words of each action in the plan editor.
    static QString title(RebaseAction action);
    static QString toolTip(RebaseAction action);
    static QString iconName(RebaseAction action);
    static std::optional<RebaseAction> actionForTitle(const QString &title);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

signals:
    // A row was moved by a drop (also one that left it where it was).
    void entryMoved();

private:
    // The plan row a drag carries; none when the data names no row of the plan.
    std::optional<int> draggedRow(const QMimeData *data) const;

    QList<RebaseCommitEntry> m_entries;
};
