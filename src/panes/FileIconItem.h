#pragma once

#include <QStyledItemDelegate>

class PaneItemModel;

// Draws one tile of the icon view: the large icon with the name below it, the tile's background
// in the selection colour while selected. Hidden items are drawn at full strength here.
class FileIconItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int tileWidth = 85;
    static constexpr int tileHeight = 100;

    explicit FileIconItem(QObject *parent = nullptr);

    // Within a tile (origin at its top left corner).
    static QRect iconRect();
    static QRect nameRect();
    // The tile's label font: the application font at 12 pixels.
    static QFont nameFont(const QFont &base);
    // The name as the label shows it: on one line, or on two lines with the second shortened
    // in the middle to fit.
    static QString displayedName(const QString &name, const QFont &font);

    // The icon the tile of `index` draws: the row's icon with its Git badge, at full strength.
    static QIcon tileIcon(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
