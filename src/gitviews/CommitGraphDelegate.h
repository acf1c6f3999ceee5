#pragma once

#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

class HistoryCommitModel;

// Draws the graph column of the history table from the model's lane table, and names the lane
// under the pointer in a tooltip; no widget per row, so long histories scroll smoothly.
class CommitGraphDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CommitGraphDelegate(const HistoryCommitModel *model, QList<QColor> colors, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    const HistoryCommitModel *m_model;
    QList<QColor> m_colors;
};
