#include "panes/PaneTableStyle.h"

#include <QApplication>
#include <QStyleOptionViewItem>

PaneTableStyle::PaneTableStyle()
    : QProxyStyle(QApplication::style()->name())
{
}

QRect PaneTableStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    const bool cellPart = element == SE_ItemViewItemCheckIndicator || element == SE_ItemViewItemDecoration
                          || element == SE_ItemViewItemText;
    const auto *item = cellPart ? qstyleoption_cast<const QStyleOptionViewItem *>(option) : nullptr;
    // A wrapped text, or a cell that shows only its text as selected, may be placed by the
    // text's size: those are measured as the style always does.
    if (!item || !item->showDecorationSelected || (item->features & QStyleOptionViewItem::WrapText)
        || item->text.isEmpty())
        return QProxyStyle::subElementRect(element, option, widget);
    QStyleOptionViewItem stand = *item;
    stand.text = QStringLiteral("x");
    return QProxyStyle::subElementRect(element, &stand, widget);
}
