#include "panes/PaneTableStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextLine>
#include <QTextOption>

namespace {

// A few screens of a list's four columns for some dozen folders; each keeps its glyphs, about a
// kilobyte or two.
constexpr int KeptTexts = 2048;
// Cells differ in their parts' places only by column width, state and settings.
constexpr int KeptPlaces = 512;

// A cell shows one line: a character that breaks the line, or marks a text's shorter variants,
// leaves the drawing to the style.
bool drawnOnOneLine(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x9C || u == 0x2028 || u == 0x2029 || u == 0xFFFC)
            return false;
    }
    return true;
}

// Whether a cell is placed without measuring its text: a wrapped text, or a cell that shows
// only its text as selected, may be placed by the text's size.
bool placedWithoutMeasure(const QStyleOptionViewItem &item)
{
    return item.showDecorationSelected && !(item.features & QStyleOptionViewItem::WrapText);
}

QTextLine layOutOneLine(QTextLayout &layout, const QTextOption &option, int width)
{
    // A layout forgets its glyphs once laid out unless told to keep them, and would shape the
    // text again at every drawing.
    layout.setCacheEnabled(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

} // namespace

PaneTableStyle::PaneTableStyle()
    : QProxyStyle(QApplication::style()->name()), m_texts(KeptTexts)
{
}

PaneTableStyle::~PaneTableStyle() = default;

QRect PaneTableStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    const bool cellPart = element == SE_ItemViewItemCheckIndicator || element == SE_ItemViewItemDecoration
                          || element == SE_ItemViewItemText;
    const auto *item = cellPart ? qstyleoption_cast<const QStyleOptionViewItem *>(option) : nullptr;
    // A cell drawn without its text, which this style draws afterwards, is placed as with it.
    const bool textDrawnApart = item && m_drawingTextOf && item->text.isEmpty();
    if (!item || !placedWithoutMeasure(*item) || (item->text.isEmpty() && !textDrawnApart))
        return QProxyStyle::subElementRect(element, option, widget);
    keepFont(item->font);
    const PlaceKey key{int(element),
                       item->rect.size(),
                       item->decorationSize,
                       int(item->features),
                       int(item->decorationPosition),
                       int(item->decorationAlignment),
                       int(item->displayAlignment),
                       int(item->direction),
                       int(item->textElideMode),
                       int(item->state),
                       int(item->checkState) | int(item->viewItemPosition) << 4,
                       widget};
    if (const auto kept = m_places.constFind(key); kept != m_places.constEnd())
        return kept->moves ? kept->place.translated(item->rect.topLeft()) : kept->place;
    QStyleOptionViewItem stand = *item;
    stand.text = QStringLiteral("x");
    const QRect place = QProxyStyle::subElementRect(element, &stand, widget);
    // Kept as it stands for a cell at the origin, and whether it moves with the cell: a part the
    // cell does not have may have an empty place that stays where it is.
    stand.rect.moveTopLeft(QPoint(0, 0));
    const QRect atOrigin = item->rect.topLeft().isNull() ? place : QProxyStyle::subElementRect(element, &stand, widget);
    const bool moves = atOrigin.translated(item->rect.topLeft()) == place;
    if ((moves || atOrigin == place) && !(moves && atOrigin == place)) {
        if (m_places.size() >= KeptPlaces)
            m_places.clear();
        m_places.insert(key, KeptPlace{atOrigin, moves});
    }
    return place;
}

void PaneTableStyle::keepFont(const QFont &font) const
{
    if (font == m_textsFont)
        return;
    m_texts.clear();
    m_places.clear();
    m_textsFont = font;
}

const PaneTableStyle::LaidOutText &PaneTableStyle::laidOut(const QStyleOptionViewItem &item, const QRect &textRect,
                                                          int width) const
{
    keepFont(item.font);
    const TextKey key{item.text, width, textRect.height(),
                      int(item.direction) | int(item.displayAlignment) << 2 | int(item.textElideMode) << 16};
    if (const LaidOutText *kept = m_texts.object(key))
        return *kept;

    auto entry = std::make_unique<LaidOutText>();
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(item.direction);
    textOption.setAlignment(QStyle::visualAlignment(item.direction, item.displayAlignment));
    auto layout = std::make_unique<QTextLayout>(item.text, item.font);
    const QTextLine line = layOutOneLine(*layout, textOption, width);
    // The line stands where the whole text's box is aligned in the text's place; a line taller
    // than the place is left to the style, which shows only what is visible of it.
    const QSize box = layout->boundingRect().size().toSize();
    if (line.isValid() && line.height() <= textRect.height()) {
        entry->top = QStyle::alignedRect(Qt::LeftToRight, item.displayAlignment, box,
                                         QRect(0, 0, width, textRect.height()))
                         .top();
        if (line.naturalTextWidth() > width) {
            const QString elided = QFontMetrics(item.font).elidedText(item.text, item.textElideMode, width);
            layout = std::make_unique<QTextLayout>(elided, item.font);
            layOutOneLine(*layout, textOption, width);
        }
        entry->layout = std::move(layout);
    }
    const LaidOutText *kept = entry.get();
    m_texts.insert(key, entry.release());
    return *kept;
}

void PaneTableStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const auto *item = element == CE_ItemViewItem ? qstyleoption_cast<const QStyleOptionViewItem *>(option) : nullptr;
    // The focus frame is drawn over the text, and an edited cell's frame with it: those cells,
    // like texts on more than one line, are drawn by the style alone.
    if (!item || !placedWithoutMeasure(*item) || item->text.isEmpty() || !painter
        || (item->state & (State_HasFocus | State_Editing)) || !drawnOnOneLine(item->text)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect place = subElementRect(SE_ItemViewItemText, item, widget);
    const int margin = pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = place.adjusted(margin, 0, -margin, 0);
    const LaidOutText &text = laidOut(*item, textRect, textRect.width());
    if (!text.layout) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    QStyleOptionViewItem bare = *item;
    bare.text.clear();
    m_drawingTextOf = item;
    QProxyStyle::drawControl(element, &bare, painter, widget);
    m_drawingTextOf = nullptr;

    QPalette::ColorGroup group = (item->state & State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item->state & State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(item->rect);
    painter->setPen(item->palette.color(group, (item->state & State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    text.layout->draw(painter, QPointF(textRect.x(), textRect.y() + text.top));
    painter->restore();
}
