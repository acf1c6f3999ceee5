#pragma once

#include <QCache>
#include <QFont>
#include <QHash>
#include <QProxyStyle>
#include <QString>
#include <QTextLayout>

#include <memory>

class QStyleOptionViewItem;

// The file list's style: the application's own, except that the places of a cell's check box,
// icon and text are worked out without measuring the cell's text, and that a cell's laid-out
// text is kept for the next time the same text is drawn at the same size. The style measures
// the text three times and shapes it twice for each cell it draws; for a cell of one line that
// shows whole as selected, as the list's do, the places do not depend on the measure, and a
// list is drawn again and again with the same texts (the next listing of a folder, its Git
// marks arriving, a selection, a scroll back).
class PaneTableStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // A fresh instance of the application's style underneath.
    PaneTableStyle();
    ~PaneTableStyle() override;

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;

private:
    struct TextKey {
        QString text;
        int width = 0;
        int height = 0;
        int layout = 0; // direction, alignment and elide mode
        friend bool operator==(const TextKey &, const TextKey &) = default;
        friend size_t qHash(const TextKey &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.text, key.width, key.height, key.layout);
        }
    };
    // The text as drawn (elided where it does not fit), laid out on one line, and how far below
    // the top of the text's place it starts; none where the style's own drawing is used.
    struct LaidOutText {
        std::unique_ptr<QTextLayout> layout;
        int top = 0;
    };

    // The places of a cell's parts depend on its size and settings, not on where it stands:
    // kept for a cell at the origin, per part.
    struct PlaceKey {
        int element = 0;
        QSize size;
        QSize decorationSize;
        int features = 0;
        int decorationPosition = 0;
        int decorationAlignment = 0;
        int displayAlignment = 0;
        int direction = 0;
        int elideMode = 0;
        int state = 0;
        int checkState = 0;
        const QWidget *widget = nullptr;
        friend bool operator==(const PlaceKey &, const PlaceKey &) = default;
        friend size_t qHash(const PlaceKey &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.element, key.size.width(), key.size.height(), key.decorationSize.width(),
                              key.decorationSize.height(), key.features, key.decorationPosition,
                              key.decorationAlignment, key.displayAlignment, key.direction, key.elideMode, key.state,
                              key.checkState, quintptr(key.widget));
        }
    };

    const LaidOutText &laidOut(const QStyleOptionViewItem &item, const QRect &textRect, int width) const;
    void keepFont(const QFont &font) const;

    mutable QCache<TextKey, LaidOutText> m_texts;
    struct KeptPlace {
        QRect place; // for a cell at the origin
        bool moves = true;
    };
    mutable QHash<PlaceKey, KeptPlace> m_places;
    mutable QFont m_textsFont;
    // The cell whose text this style draws itself, while the style underneath draws the rest of it.
    mutable const QStyleOptionViewItem *m_drawingTextOf = nullptr;
};
