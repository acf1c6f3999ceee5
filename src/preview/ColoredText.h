#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// One stretch of text in one foreground colour, in UTF-16 code units.
struct ColorRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QColor color;

    friend bool operator==(const ColorRun &, const ColorRun &) = default;
};

// A text with one foreground colour per UTF-16 code unit: what the highlighting passes
// colour in place. Later colourings of a range replace earlier ones. Widget-free and
// usable on any thread.
class ColoredText
{
public:
    ColoredText(QString text, const QColor &baseColor);

    const QString &text() const { return m_text; }
    QColor baseColor() const { return m_colors.first(); }

    // Colours [start, start + length), clipped to the text.
    void setColor(qsizetype start, qsizetype length, const QColor &color);
    QColor colorAt(qsizetype position) const;
    // Maximal runs of equal colour covering the whole text; none for an empty text.
    QList<ColorRun> runs() const;

    // Asked by the colouring passes between matches: a text nobody wants any more (a newer
    // file is shown, the view is gone) stops being coloured and keeps what it has.
    void setStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }
    const std::function<bool()> &stopCheck() const { return m_stopRequested; }
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

private:
    QString m_text;
    QList<QColor> m_colors; // index 0 is the base colour
    std::vector<quint8> m_colorIndex;
    std::function<bool()> m_stopRequested;
};
