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
    // 12 of the specified points are 12 pixels; 12 points here would be a third larger and
    // shorten common names ("Documents") that the tile has room for.
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

QString FileIconItem::displayedName(const QString &name, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int width = nameRect().width();
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // The label has room for two lines: as much as fits on the first, broken after a space,
    // dash, underscore or dot where there is one, and the rest on the second, shortened in
    // the middle when it is still too long.
    qsizetype fits = name.size();
    while (fits > 1 && metrics.horizontalAdvance(name.left(fits)) > width)
        --fits;
    qsizetype cut = fits;
    for (qsizetype i = fits - 1; i > 0; --i) {
        const QChar c = name.at(i);
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            cut = i + 1;
            break;
        }
    }
    const QString first = name.left(cut).trimmed();
    const QString rest = name.mid(cut).trimmed();
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideMiddle, width);
}

QIcon FileIconItem::tileIcon(const QModelIndex &index)
{
    // The shared model dims hidden items' small icons; the tile takes the item's own icon, with
    // its badge when it has one.
    const auto *model = qobject_cast<const PaneItemModel *>(index.model());
    const FileItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (item && item->isHidden)
        return model->badgedIcon(*item);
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
    painter->drawText(nameRect().translated(tile.topLeft()), Qt::AlignHCenter | Qt::AlignTop,
                      displayedName(index.data(Qt::DisplayRole).toString(), font));
    painter->restore();
}

QSize FileIconItem::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(tileWidth, tileHeight);
}
