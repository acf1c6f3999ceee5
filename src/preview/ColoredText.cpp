#include "preview/ColoredText.h"

#include <algorithm>

ColoredText::ColoredText(QString text, const QColor &baseColor)
    : m_text(std::move(text)), m_colors{baseColor}, m_colorIndex(size_t(m_text.size()), 0)
{
}

void ColoredText::setColor(qsizetype start, qsizetype length, const QColor &color)
{
    const qsizetype begin = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + length, begin, m_text.size());
    if (begin == end)
        return;
    qsizetype index = m_colors.indexOf(color);
    if (index < 0) {
        if (m_colors.size() > 255)
            return;
        m_colors.append(color);
        index = m_colors.size() - 1;
    }
    std::fill(m_colorIndex.begin() + begin, m_colorIndex.begin() + end, quint8(index));
}

QColor ColoredText::colorAt(qsizetype position) const
{
    if (position < 0 || position >= m_text.size())
        return {};
    return m_colors.at(m_colorIndex[size_t(position)]);
}

QList<ColorRun> ColoredText::runs() const
{
    QList<ColorRun> result;
    const size_t size = m_colorIndex.size();
    size_t start = 0;
    while (start < size) {
        const quint8 index = m_colorIndex[start];
        size_t end = start + 1;
        while (end < size && m_colorIndex[end] == index)
            ++end;
        result.append({qsizetype(start), qsizetype(end - start), m_colors.at(index)});
        start = end;
    }
    return result;
}
