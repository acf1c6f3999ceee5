#include "preview/MarkdownRenderer.h"

#include "preview/IcuRegex.h"
#include "preview/SyntaxHighlighter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QThread>
#include <QUrl>

#include <vector>

namespace MarkdownRenderer {

namespace {

// The styles of one rendering.
struct InlineStyleContext {
    QFont baseFont;
    QFont boldFont;
    QFont italicFont;
    QFont boldItalicFont;
    QFont codeFont;
    QColor textColor;
    QColor linkColor;
    QColor codeBackground;
    QColor strikethroughColor;
};

QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

QFont italic(QFont font)
{
    font.setItalic(true);
    return font;
}

QColor grey(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

QTextCharFormat fontFormat(const QFont &font)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

QTextCharFormat textFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat format = fontFormat(font);
    format.setForeground(color);
    return format;
}

// One line being formatted: its text and, per UTF-16 code unit, an index into a table of formats.
class FormattedLine
{
public:
    FormattedLine(const QString &text, const QTextCharFormat &format) : m_text(text), m_index(size_t(text.size()), 0)
    {
        m_formats.append(format);
    }

    const QString &text() const { return m_text; }
    const QTextCharFormat &formatAt(qsizetype position) const { return m_formats.at(m_index[size_t(position)]); }

    // Replaces every match of `re` by its first group, in the format of the group's first
    // character with `overlay` laid over it. Matches are non-overlapping, so one left-to-right
    // rebuild gives what replacing them from the last to the first gives.
    void replaceMatches(const QRegularExpression &re, int group,
                        const std::function<QTextCharFormat(const QTextCharFormat &, const QRegularExpressionMatch &)> &style)
    {
        QString text;
        std::vector<int> index;
        qsizetype copied = 0;
        bool any = false;
        IcuRegex::forEachMatch(re, m_text, [&](const QRegularExpressionMatch &match) {
            if (match.lastCapturedIndex() < group || match.capturedLength(group) <= 0)
                return;
            if (!any) {
                text.reserve(m_text.size());
                index.reserve(m_index.size());
                any = true;
            }
            copyRange(copied, match.capturedStart(0), text, index);
            const QTextCharFormat format = style(formatAt(match.capturedStart(group)), match);
            const int formatIndex = indexOf(format);
            text += match.captured(group);
            index.insert(index.end(), size_t(match.capturedLength(group)), formatIndex);
            copied = match.capturedEnd(0);
        });
        if (!any)
            return;
        copyRange(copied, m_text.size(), text, index);
        m_text = std::move(text);
        m_index = std::move(index);
    }

    void setForeground(qsizetype from, const QColor &color)
    {
        for (size_t i = size_t(from); i < m_index.size(); ++i) {
            QTextCharFormat format = m_formats.at(m_index[i]);
            format.setForeground(color);
            m_index[i] = indexOf(format);
        }
    }

    void appendTo(StyledText &out) const
    {
        size_t start = 0;
        while (start < m_index.size()) {
            size_t end = start + 1;
            while (end < m_index.size() && m_index[end] == m_index[start])
                ++end;
            out.append(m_text.mid(qsizetype(start), qsizetype(end - start)), m_formats.at(m_index[start]));
            start = end;
        }
    }

private:
    void copyRange(qsizetype from, qsizetype to, QString &text, std::vector<int> &index) const
    {
        text += QStringView(m_text).mid(from, to - from);
        index.insert(index.end(), m_index.begin() + from, m_index.begin() + to);
    }

    int indexOf(const QTextCharFormat &format)
    {
        const qsizetype found = m_formats.indexOf(format);
        if (found >= 0)
            return int(found);
        m_formats.append(format);
        return int(m_formats.size() - 1);
    }

    QString m_text;
    std::vector<int> m_index;
    QList<QTextCharFormat> m_formats;
};

// The inline patterns, in their order, compiled once per rendering; they only ever see one line.
struct InlinePatterns {
    QRegularExpression code = IcuRegex::compile(QStringLiteral(R"re(`(.+?)`)re"), IcuRegex::Option::SingleLine);
    QRegularExpression boldItalicStars = IcuRegex::compile(QStringLiteral(R"re(\*\*\*(.+?)\*\*\*)re"), IcuRegex::Option::SingleLine);
    QRegularExpression boldItalicUnderscores = IcuRegex::compile(QStringLiteral(R"re(___(.+?)___)re"), IcuRegex::Option::SingleLine);
    QRegularExpression boldStars = IcuRegex::compile(QStringLiteral(R"re(\*\*(.+?)\*\*)re"), IcuRegex::Option::SingleLine);
    QRegularExpression boldUnderscores = IcuRegex::compile(QStringLiteral(R"re(__(.+?)__)re"), IcuRegex::Option::SingleLine);
    QRegularExpression italicStars = IcuRegex::compile(QStringLiteral(R"re(\*(.+?)\*)re"), IcuRegex::Option::SingleLine);
    QRegularExpression italicUnderscores = IcuRegex::compile(QStringLiteral(R"re((?<=\s|^)_(.+?)_(?=\s|$|[.,!?;:]))re"), IcuRegex::Option::SingleLine);
    QRegularExpression strikethrough = IcuRegex::compile(QStringLiteral(R"re(~~(.+?)~~)re"), IcuRegex::Option::SingleLine);
    QRegularExpression link = IcuRegex::compile(QStringLiteral(R"re(\[([^\]]+)\]\(([^)]+)\))re"), IcuRegex::Option::SingleLine);
    QRegularExpression numbered = IcuRegex::compile(QStringLiteral(R"re(^\d+\.\s)re"), IcuRegex::Option::SingleLine);
};

void applyPattern(const QRegularExpression &re, FormattedLine &line, const QTextCharFormat &attributes)
{
    line.replaceMatches(re, 1, [&](const QTextCharFormat &first, const QRegularExpressionMatch &) {
        QTextCharFormat format = first;
        format.merge(attributes);
        return format;
    });
}

void applyLinks(const QRegularExpression &re, FormattedLine &line, const QColor &linkColor)
{
    line.replaceMatches(re, 1, [&](const QTextCharFormat &first, const QRegularExpressionMatch &match) {
        QTextCharFormat format = first;
        format.setForeground(linkColor);
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        const QUrl url(match.captured(2), QUrl::StrictMode);
        if (url.isValid()) {
            format.setAnchor(true);
            format.setAnchorHref(url.toString());
        }
        return format;
    });
}

FormattedLine applyInlineFormatting(const QString &text, const InlineStyleContext &context,
                                    const InlinePatterns &patterns, const QFont *font = nullptr)
{
    FormattedLine line(text, textFormat(font ? *font : context.baseFont, context.textColor));
    if (text.isEmpty())
        return line;

    QTextCharFormat code = fontFormat(context.codeFont);
    code.setBackground(context.codeBackground);
    applyPattern(patterns.code, line, code);
    applyPattern(patterns.boldItalicStars, line, fontFormat(context.boldItalicFont));
    applyPattern(patterns.boldItalicUnderscores, line, fontFormat(context.boldItalicFont));
    applyPattern(patterns.boldStars, line, fontFormat(context.boldFont));
    applyPattern(patterns.boldUnderscores, line, fontFormat(context.boldFont));
    applyPattern(patterns.italicStars, line, fontFormat(context.italicFont));
    applyPattern(patterns.italicUnderscores, line, fontFormat(context.italicFont));
    QTextCharFormat strike;
    strike.setFontStrikeOut(true);
    strike.setForeground(context.strikethroughColor);
    applyPattern(patterns.strikethrough, line, strike);
    applyLinks(patterns.link, line, context.linkColor);
    return line;
}

bool isLineSeparator(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineSeparator(text.at(i))) {
            lines.append(text.mid(start, i - start));
            // CR LF is one line end.
            if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

bool isBullet(const QString &line)
{
    if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("+ ")))
        return true;
    if (!line.startsWith(QLatin1String("* ")) || line.size() < 3)
        return false;
    for (QChar ch : line) {
        if (ch != QLatin1Char('*') && ch != QLatin1Char(' '))
            return true;
    }
    return false;
}

bool isRule(const QString &line)
{
    if (line == QLatin1String("---") || line == QLatin1String("***") || line == QLatin1String("___"))
        return true;
    for (QChar marker : {QLatin1Char('-'), QLatin1Char('*'), QLatin1Char('_')}) {
        int count = 0;
        bool only = true;
        for (QChar ch : line) {
            if (ch == marker)
                ++count;
            else if (ch != QLatin1Char(' ')) {
                only = false;
                break;
            }
        }
        if (only && count >= 3)
            return true;
    }
    return false;
}

} // namespace

QColor linkColor(bool dark)
{
    if (dark)
        return QColor(10, 132, 255);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QThread::currentThread() == QCoreApplication::instance()->thread())
        return QGuiApplication::palette().color(QPalette::Link);
    return QColor(0, 104, 218);
}

StyledText render(const QString &markdown)
{
    const bool dark = SyntaxHighlighter::isDarkAppearance();
    return renderMarkdownDocument(markdown, dark, linkColor(false));
}

StyledText renderMarkdownDocument(const QString &markdown, bool dark, const QColor &lightLinkColor,
                                  const std::function<bool()> &stopRequested)
{
    InlineStyleContext context;
    context.baseFont = systemFont(13);
    context.boldFont = systemFont(13, QFont::Bold);
    context.italicFont = italic(context.baseFont);
    context.boldItalicFont = italic(context.boldFont);
    context.codeFont = SyntaxHighlighter::codeFont();
    context.textColor = dark ? QColor(Qt::white) : QColor(Qt::black);
    context.linkColor = dark ? linkColor(true) : (lightLinkColor.isValid() ? lightLinkColor : linkColor(false));
    context.codeBackground = grey(dark ? 0.2 : 0.95);
    context.strikethroughColor = grey(dark ? 0.5 : 1.0 / 3.0);
    const QColor quoteColor = grey(dark ? 2.0 / 3.0 : 1.0 / 3.0);

    static const char *const headingMarkers[] = {"###### ", "##### ", "#### ", "### ", "## ", "# "};
    const QFont headingFonts[] = {
        systemFont(13, QFont::DemiBold), systemFont(13, QFont::Bold), systemFont(14, QFont::Bold),
        systemFont(16, QFont::Bold),     systemFont(20, QFont::Bold), systemFont(24, QFont::Bold),
    };

    const InlinePatterns patterns;
    const QTextCharFormat base = textFormat(context.baseFont, context.textColor);
    QTextCharFormat codeLine = textFormat(context.codeFont, context.textColor);
    codeLine.setBackground(context.codeBackground);
    const QString newline = QStringLiteral("\n");

    StyledText result;
    const QStringList lines = splitLines(markdown);
    bool inCodeBlock = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (stopRequested && stopRequested())
            break;
        const QString &line = lines.at(n);
        if (line.startsWith(QLatin1String("```"))) {
            inCodeBlock = !inCodeBlock;
            continue;
        }

        if (inCodeBlock) {
            result.append(line + newline, codeLine);
        } else if (int level = [&] {
                       for (int i = 0; i < 6; ++i) {
                           if (line.startsWith(QLatin1String(headingMarkers[i])))
                               return i + 1;
                       }
                       return 0;
                   }()) {
            const QString marker = QLatin1String(headingMarkers[level - 1]);
            applyInlineFormatting(line.mid(marker.size()), context, patterns, &headingFonts[level - 1]).appendTo(result);
            result.append(newline, base);
        } else if (line.startsWith(QLatin1String("> "))) {
            FormattedLine rest = applyInlineFormatting(line.mid(2), context, patterns);
            rest.setForeground(0, quoteColor);
            result.append(QStringLiteral("  "), textFormat(context.italicFont, quoteColor));
            rest.appendTo(result);
            result.append(newline, base);
        } else if (isBullet(line)) {
            result.append(QStringLiteral("  \u2022 "), base);
            applyInlineFormatting(line.mid(2), context, patterns).appendTo(result);
            result.append(newline, base);
        } else if (const QRegularExpressionMatch numbered = patterns.numbered.match(line); numbered.hasMatch()) {
            result.append(QStringLiteral("  ") + numbered.captured(0), base);
            applyInlineFormatting(line.mid(numbered.capturedEnd(0)), context, patterns).appendTo(result);
            result.append(newline, base);
        } else if (isRule(line)) {
            result.append(newline + QString(15, QChar(0x2500)) + newline + newline, textFormat(context.baseFont, quoteColor));
        } else {
            applyInlineFormatting(line, context, patterns).appendTo(result);
            result.append(newline, base);
        }

        if (line.startsWith(QLatin1Char('#')) && n + 1 < lines.size())
            result.append(newline, base);
    }
    return result;
}

} // namespace MarkdownRenderer
