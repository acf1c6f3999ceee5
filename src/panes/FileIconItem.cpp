#include "panes/FileIconItem.h"

#include "panes/PaneItemModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

FileIconItem::FileIconItem(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect FileIconItem::iconRect()
{
    return QRect(18, 20, 48, 48);
}

QRect FileIconItem::nameRect()
{
    return QRect(2, 70, 81, 28);
}

QFont FileIconItem::nameFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(12);
    return font;
}

QString FileIconItem::displayedName(const QString &name, const QFont &font)
{
    return QFontMetrics(font).elidedText(name, Qt::ElideMiddle, nameRect().width());
}

QIcon FileIconItem::tileIcon(const QModelIndex &index)
{
    // The shared model dims hidden items' small icons; the tile takes the item's own icon.
    const auto *model = qobject_cast<const PaneItemModel *>(index.model());
    const FileItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (item && item->isHidden && !item->gitStatus)
        return item->icon;
    return index.data(Qt::DecorationRole).value<QIcon>();
}

void FileIconItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect tile(option.rect.topLeft(), QSize(tileWidth, tileHeight));
    if (option.state.testFlag(QStyle::State_Selected))
        painter->fillRect(tile, option.palette.color(QPalette::Active, QPalette::Highlight));

    const QIcon icon = tileIcon(index);
    if (!icon.isNull())
        icon.paint(painter, iconRect().translated(tile.topLeft()), Qt::AlignCenter);

    const QFont font = nameFont(option.font);
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(nameRect().translated(tile.topLeft()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                      displayedName(index.data(Qt::DisplayRole).toString(), font));
    painter->restore();
}

QSize FileIconItem::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(tileWidth, tileHeight);
}
