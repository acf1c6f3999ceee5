#pragma once

#include <QStyledItemDelegate>

// Paints a list's rows, leaving out the keyboard-focus frame on rows that cannot be selected.
// A section header is such a row: it becomes the current row when the list takes the focus,
// and with the frame it would look selected although nothing is.
class HeaderRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
