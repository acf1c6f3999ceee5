#include "gitviews/CommitGraphDelegate.h"

#include "gitviews/CommitGraphView.h"
#include "gitviews/HistoryCommitModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

CommitGraphDelegate::CommitGraphDelegate(const HistoryCommitModel *model, QList<QColor> colors, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_colors(std::move(colors))
{
}

void CommitGraphDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, QModelIndex()); // background and selection only
    const int row = index.row();
    if (row < 0 || row >= m_model->commits().size())
        return;
    const GitCommit &commit = m_model->commits().at(row);
    painter->save();
    painter->setClipRect(option.rect);
    CommitGraphView::paintRow(*painter, QRectF(option.rect),
                              {row, int(m_model->commits().size()), commit.parentHashes.size() > 1,
                               m_model->lanes().at(row)},
                              m_colors);
    painter->restore();
}

bool CommitGraphDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto lane = CommitGraphView::laneAt(event->pos().x() - option.rect.left(),
                                              m_model->lanes().at(index.row()).activeLaneCount);
    const QString text = lane ? CommitGraphView::laneToolTip(*lane, m_model->laneBranchNames(), m_colors) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text, view);
    return true;
}
