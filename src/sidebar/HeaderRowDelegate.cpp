#include "sidebar/HeaderRowDelegate.h"

void HeaderRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(index.flags() & Qt::ItemIsSelectable))
        option->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
}
