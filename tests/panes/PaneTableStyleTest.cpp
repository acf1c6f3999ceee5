#include "panes/PaneTableStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

namespace {

class Table : public QTableView
{
public:
    void initOption(QStyleOptionViewItem *option) const { initViewItemOption(option); }
};

class Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
};

QImage painted(QStyle &style, const QStyleOptionViewItem &option, const QWidget *widget)
{
    QImage image(QSize(option.rect.right(), option.rect.bottom()) + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    style.drawControl(QStyle::CE_ItemViewItem, &option, &painter, widget);
    return image;
}

} // namespace

// The list's cells are placed and drawn exactly as the application's style places and draws
// them, whatever the name: the style's own drawing is the reference.
TEST(PaneTableStyle, CellsArePlacedAndDrawnAsTheApplicationStyleDoes)
{
    PaneTableStyle paneStyle;
    const std::unique_ptr<QStyle> reference(QStyleFactory::create(QApplication::style()->name()));
    ASSERT_TRUE(reference);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const struct {
        const char *name;
        QString text;
        bool withIcon;
        Qt::Alignment alignment;
        Qt::TextElideMode elide;
        int width;
    } cases[] = {
        {"short", QStringLiteral("a"), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"file", QStringLiteral("main.cpp"), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"elided", QStringLiteral("a-name-far-too-long-for-its-column-to-hold-whole.txt"), true,
         Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 120},
        {"elided in the middle", QStringLiteral("a-name-far-too-long-for-its-column.txt"), false,
         Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle, 90},
        {"right aligned size", QStringLiteral("1.2 MB"), false, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight, 100},
        {"japanese", QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe5\x90\x8d\xe5\x89\x8d"), true,
         Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"emoji", QString::fromUtf8("\xf0\x9f\x93\x81 notes"), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"right to left", QString::fromUtf8("\xd9\x85\xd9\x84\xd9\x81.txt"), true, Qt::AlignLeft | Qt::AlignVCenter,
         Qt::ElideRight, 250},
        {"two lines", QStringLiteral("first\nsecond"), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"spaces", QStringLiteral("  x  "), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 250},
        {"narrower than its icon", QStringLiteral("name"), true, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, 12},
    };
    Table table;
    table.setStyle(&paneStyle);
    table.setIconSize(QSize(16, 16));
    table.setWordWrap(false); // as the list, whose names never wrap
    QStandardItemModel model(1, 1);
    table.setModel(&model);
    Delegate delegate;
    for (const auto &c : cases) {
        auto *item = new QStandardItem(c.text);
        if (c.withIcon)
            item->setIcon(icon);
        item->setTextAlignment(c.alignment);
        model.setItem(0, 0, item);
        // Selected or not; as other views draw them, with only the text shown as selected; in a
        // window in the background; disabled; a hidden item's grey; the current cell's focus
        // frame; a bold font after the plain one, for the same text.
        for (int variant = 0; variant < 8; ++variant) {
            QStyleOptionViewItem option;
            table.initOption(&option);
            ASSERT_TRUE(option.showDecorationSelected) << "the list shows its cells selected whole";
            option.rect = QRect(0, 0, c.width, 22);
            option.textElideMode = c.elide;
            if (variant == 1 || variant == 2 || variant == 3)
                option.state |= QStyle::State_Selected;
            if (variant == 2)
                option.showDecorationSelected = false;
            if (variant == 3)
                option.state &= ~QStyle::State_Active;
            if (variant == 4)
                option.state &= ~QStyle::State_Enabled;
            if (variant == 5)
                option.palette.setColor(QPalette::Text, option.palette.color(QPalette::Disabled, QPalette::Text));
            if (variant == 6)
                option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
            if (variant == 7)
                option.font.setBold(true);
            delegate.initStyleOption(&option, model.index(0, 0));
            for (QStyle::SubElement element : {QStyle::SE_ItemViewItemCheckIndicator, QStyle::SE_ItemViewItemDecoration,
                                               QStyle::SE_ItemViewItemText}) {
                EXPECT_EQ(paneStyle.subElementRect(element, &option, &table),
                          reference->subElementRect(element, &option, &table))
                    << c.name << " element " << int(element);
            }
            // Drawn again, the kept text and places; in another row and column, and with the
            // column wider or narrower, they are worked out anew.
            for (const QRect &place : {option.rect, option.rect, option.rect.translated(37, 5 * 22),
                                       option.rect.adjusted(0, 0, 40, 0), option.rect.adjusted(0, 0, -20, 0)}) {
                QStyleOptionViewItem at = option;
                at.rect = place;
                for (QStyle::SubElement element : {QStyle::SE_ItemViewItemCheckIndicator,
                                                   QStyle::SE_ItemViewItemDecoration, QStyle::SE_ItemViewItemText}) {
                    EXPECT_EQ(paneStyle.subElementRect(element, &at, &table), reference->subElementRect(element, &at, &table))
                        << c.name << " variant " << variant << " element " << int(element) << " at " << place.x() << ","
                        << place.y() << " width " << place.width();
                }
                EXPECT_EQ(painted(paneStyle, at, &table), painted(*reference, at, &table))
                    << c.name << " variant " << variant << " at " << place.x() << "," << place.y() << " width "
                    << place.width();
            }
        }
    }
}
