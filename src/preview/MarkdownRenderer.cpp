#include "preview/MarkdownRenderer.h"

#include "preview/IcuRegex.h"
#include "preview/SyntaxHighlighter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QThread>
#include <QUrl>

#include <vector>

namespace MarkdownRenderer {

namespace {

// The styles of one rendering. The formats are built once: setting a whole font on a format
// writes a dozen properties, and doing that per line and per pattern was most of the work.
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

    QTextCharFormat baseText;
    QTextCharFormat code;
    QTextCharFormat boldItalic;
    QTextCharFormat bold;
    QTextCharFormat italic;
    QTextCharFormat strike;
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

// The character formats of one rendering, each made once. A format is derived from another by
// one step (a pattern's attributes, a link, a quote's colour) and the result is remembered per
// step: formats compare property by property, so building and looking up a fresh one for every
// match or character was most of a large document's time.
class FormatTable
{
public:
    int add(const QTextCharFormat &format)
    {
        m_formats.push_back(format);
        return int(m_formats.size() - 1);
    }

    const QTextCharFormat &at(int index) const { return m_formats[size_t(index)]; }

    // The format `make` builds from format `from` for the step `step` (with `detail`, such as a
    // link's target, when the step depends on more than its name).
    template<typename Make>
    int derived(int from, int step, const QString &detail, Make make)
    {
        const Key key{from, step, detail};
        const auto found = m_derived.constFind(key);
        if (found != m_derived.constEnd())
            return *found;
        const int index = add(make(m_formats[size_t(from)]));
        m_derived.insert(key, index);
        return index;
    }

private:
    struct Key {
        int from;
        int step;
        QString detail;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.from, key.step, key.detail); }
    };

    std::vector<QTextCharFormat> m_formats;
    QHash<Key, int> m_derived;
};

// One line being formatted: its text and, per UTF-16 code unit, an index into the rendering's
// format table.
class FormattedLine
{
public:
    FormattedLine(const QString &text, FormatTable &formats, int format)
        : m_text(text), m_index(size_t(text.size()), format), m_formats(formats)
    {
    }

    const QString &text() const { return m_text; }

    // Replaces every match of `re` by its first group, in the format `style` derives from the
    // format of the group's first character. Matches are non-overlapping, so one left-to-right
    // rebuild gives what replacing them from the last to the first gives. `detail` says what else
    // of the match the derived format depends on (empty: nothing).
    template<typename Style, typename Detail>
    void replaceMatches(const QRegularExpression &re, int group, int step, Style style, Detail detail)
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
            const int first = m_index[size_t(match.capturedStart(group))];
            const int formatIndex = m_formats.derived(first, step, detail(match),
                                                      [&](const QTextCharFormat &from) { return style(from, match); });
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

    void setForeground(qsizetype from, int step, const QColor &color)
    {
        for (size_t i = size_t(from); i < m_index.size(); ++i) {
            m_index[i] = m_formats.derived(m_index[i], step, QString(), [&](QTextCharFormat format) {
                format.setForeground(color);
                return format;
            });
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

    QString m_text;
    std::vector<int> m_index;
    FormatTable &m_formats;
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

// The steps a format can be derived by, for the format table.
enum Step { CodeStep, BoldItalicStep, BoldStep, ItalicStep, StrikeStep, LinkStep, QuoteStep };

void applyPattern(const QRegularExpression &re, FormattedLine &line, Step step, const QTextCharFormat &attributes)
{
    line.replaceMatches(
        re, 1, step,
        [&](QTextCharFormat format, const QRegularExpressionMatch &) {
            format.merge(attributes);
            return format;
        },
        [](const QRegularExpressionMatch &) { return QString(); });
}

void applyLinks(const QRegularExpression &re, FormattedLine &line, const QColor &linkColor)
{
    line.replaceMatches(
        re, 1, LinkStep,
        [&](QTextCharFormat format, const QRegularExpressionMatch &match) {
            format.setForeground(linkColor);
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            const QUrl url(match.captured(2), QUrl::StrictMode);
            if (url.isValid()) {
                format.setAnchor(true);
                format.setAnchorHref(url.toString());
            }
            return format;
        },
        [](const QRegularExpressionMatch &match) { return match.captured(2); });
}

// `format` is the line's own format (the base text's, or a heading's) in `formats`.
FormattedLine applyInlineFormatting(const QString &text, const InlineStyleContext &context,
                                    const InlinePatterns &patterns, FormatTable &formats, int format)
{
    FormattedLine line(text, formats, format);
    if (text.isEmpty())
        return line;

    // A pattern whose markers are not in the line cannot match it: most lines of prose hold none
    // of them, and each pattern is otherwise a full regular-expression scan.
    const auto holds = [&line](QLatin1StringView marker) { return line.text().contains(marker); };
    if (holds(QLatin1StringView("`")))
        applyPattern(patterns.code, line, CodeStep, context.code);
    if (holds(QLatin1StringView("***")))
        applyPattern(patterns.boldItalicStars, line, BoldItalicStep, context.boldItalic);
    if (holds(QLatin1StringView("___")))
        applyPattern(patterns.boldItalicUnderscores, line, BoldItalicStep, context.boldItalic);
    if (holds(QLatin1StringView("**")))
        applyPattern(patterns.boldStars, line, BoldStep, context.bold);
    if (holds(QLatin1StringView("__")))
        applyPattern(patterns.boldUnderscores, line, BoldStep, context.bold);
    if (holds(QLatin1StringView("*")))
        applyPattern(patterns.italicStars, line, ItalicStep, context.italic);
    if (holds(QLatin1StringView("_")))
        applyPattern(patterns.italicUnderscores, line, ItalicStep, context.italic);
    if (holds(QLatin1StringView("~~")))
        applyPattern(patterns.strikethrough, line, StrikeStep, context.strike);
    if (holds(QLatin1StringView("](")))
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
    context.baseText = textFormat(context.baseFont, context.textColor);
    context.code = fontFormat(context.codeFont);
    context.code.setBackground(context.codeBackground);
    context.boldItalic = fontFormat(context.boldItalicFont);
    context.bold = fontFormat(context.boldFont);
    context.italic = fontFormat(context.italicFont);
    context.strike.setFontStrikeOut(true);
    context.strike.setForeground(context.strikethroughColor);

    static const char *const headingMarkers[] = {"###### ", "##### ", "#### ", "### ", "## ", "# "};
    FormatTable formats;
    const int baseIndex = formats.add(context.baseText);
    const int headingFormats[] = {
        formats.add(textFormat(systemFont(13, QFont::DemiBold), context.textColor)),
        formats.add(textFormat(systemFont(13, QFont::Bold), context.textColor)),
        formats.add(textFormat(systemFont(14, QFont::Bold), context.textColor)),
        formats.add(textFormat(systemFont(16, QFont::Bold), context.textColor)),
        formats.add(textFormat(systemFont(20, QFont::Bold), context.textColor)),
        formats.add(textFormat(systemFont(24, QFont::Bold), context.textColor)),
    };

    const InlinePatterns patterns;
    const QTextCharFormat &base = context.baseText;
    const QTextCharFormat quoteMarker = textFormat(context.italicFont, quoteColor);
    const QTextCharFormat ruleFormat = textFormat(context.baseFont, quoteColor);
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
            applyInlineFormatting(line.mid(marker.size()), context, patterns, formats, headingFormats[level - 1])
                .appendTo(result);
            result.append(newline, base);
        } else if (line.startsWith(QLatin1String("> "))) {
            FormattedLine rest = applyInlineFormatting(line.mid(2), context, patterns, formats, baseIndex);
            rest.setForeground(0, QuoteStep, quoteColor);
            result.append(QStringLiteral("  "), quoteMarker);
            rest.appendTo(result);
            result.append(newline, base);
        } else if (isBullet(line)) {
            result.append(QStringLiteral("  \u2022 "), base);
            applyInlineFormatting(line.mid(2), context, patterns, formats, baseIndex).appendTo(result);
            result.append(newline, base);
        } else if (const QRegularExpressionMatch numbered = patterns.numbered.match(line); numbered.hasMatch()) {
            result.append(QStringLiteral("  ") + numbered.captured(0), base);
            applyInlineFormatting(line.mid(numbered.capturedEnd(0)), context, patterns, formats, baseIndex).appendTo(result);
            result.append(newline, base);
        } else if (isRule(line)) {
            result.append(newline + QString(15, QChar(0x2500)) + newline + newline, ruleFormat);
        } else {
            applyInlineFormatting(line, context, patterns, formats, baseIndex).appendTo(result);
            result.append(newline, base);
        }

        if (line.startsWith(QLatin1Char('#')) && n + 1 < lines.size())
            result.append(newline, base);
    }
    return result;
}

} // namespace MarkdownRenderer
