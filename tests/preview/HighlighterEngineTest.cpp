/*
 * Tests the machinery under the highlighting rules rather than the rules themselves: palette,
 * fonts, line ends, UTF-16 offsets, long input, stop requests and the faster forms of slow
 * patterns. Small inputs are checked through highlightSegments or by the colour at a given offset,
 * while large ones are built in loops and checked at their ends or by length. The last test
 * compares each pattern pair on random texts, with alphabetFor choosing the characters and
 * matchesOf collecting the results. The tests share no state.
 */
#include "HighlightSegments.h"

#include <QTextDocument>

#include "preview/IcuRegex.h"
#include "preview/MarkdownRenderer.h"

#include <QFontInfo>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

using SyntaxHighlighter::Language;

namespace {

TEST(HighlighterEngine, PaletteColumnsAreExact)
{
    const auto dark = SyntaxHighlighter::palette(true);
    const auto light = SyntaxHighlighter::palette(false);
    EXPECT_EQ(dark.keywordColor, QColor::fromRgbF(0.988f, 0.373f, 0.639f));
    EXPECT_EQ(dark.preprocessorColor, QColor::fromRgbF(0.992f, 0.561f, 0.247f));
    EXPECT_EQ(light.numberColor, QColor::fromRgbF(0.11f, 0.008f, 0.812f));
    EXPECT_EQ(light.builtinColor, QColor::fromRgbF(0.259f, 0.216f, 0.537f));
    // roleOf finds a role by its colour, so two equal entries here would make the segment tests
    // unable to tell those roles apart.
    const QSet<QRgb> distinct = {light.keywordColor.rgb(), light.stringColor.rgb(), light.commentColor.rgb(),
                                 light.numberColor.rgb(),  light.typeColor.rgb(),   light.builtinColor.rgb(),
                                 light.preprocessorColor.rgb()};
    EXPECT_EQ(distinct.size(), 7);
}

TEST(HighlighterEngine, DarkAndLightGiveTheirColumnsAndBaseColour)
{
    const QString text = QStringLiteral("return 1");
    const StyledText dark = SyntaxHighlighter::highlight(text, Language::swift, true);
    const StyledText light = SyntaxHighlighter::highlight(text, Language::swift, false);
    EXPECT_EQ(dark.formatAt(0).foreground().color(), SyntaxHighlighter::palette(true).keywordColor);
    EXPECT_EQ(light.formatAt(0).foreground().color(), SyntaxHighlighter::palette(false).keywordColor);
    // "return" takes offsets 0 to 5, so offset 6 is the space after it, which no rule colours.
    EXPECT_EQ(dark.formatAt(6).foreground().color(), QColor(Qt::white));
    EXPECT_EQ(light.formatAt(6).foreground().color(), QColor(Qt::black));
}

TEST(HighlighterEngine, EveryCharacterHasTheCodeFontAndAColour)
{
    const StyledText styled = SyntaxHighlighter::highlight(QStringLiteral("int x = 0x1F; // c"), Language::c, false);
    ASSERT_EQ(styled.text(), QStringLiteral("int x = 0x1F; // c"));
    qsizetype covered = 0;
    for (const StyledRun &run : styled.runs()) {
        // Each run has to start where the one before ended. Together with the total after the
        // loop, this shows that the runs cover the text without gaps or overlaps.
        EXPECT_EQ(run.start, covered);
        covered += run.length;
        EXPECT_DOUBLE_EQ(run.format.fontPointSize(), 12.0);
        EXPECT_EQ(run.format.font(), SyntaxHighlighter::codeFont());
        EXPECT_TRUE(run.format.fontFixedPitch());
        EXPECT_NE(run.format.fontWeight(), QFont::Bold);
        EXPECT_TRUE(run.format.foreground().color().isValid());
        EXPECT_FALSE(run.format.hasProperty(QTextFormat::BackgroundBrush));
    }
    EXPECT_EQ(covered, styled.text().size());
}

TEST(HighlighterEngine, EmptyTextGivesEmptyResult)
{
    EXPECT_TRUE(SyntaxHighlighter::highlight(QString(), Language::swift, false).isEmpty());
    EXPECT_TRUE(SyntaxHighlighter::highlight(QString(), Language::swift, false).runs().isEmpty());
}

TEST(HighlighterEngine, InvalidPatternDoesNothingAndLaterRulesRun)
{
    ColoredText text(QStringLiteral("abc"), Qt::black);
    // The group is never closed, so the pattern does not compile. The call must leave the text as
    // it is and not stop the next one from colouring "b".
    SyntaxHighlighter::colorMatches(text, QStringLiteral("(unclosed"), Qt::red);
    SyntaxHighlighter::colorMatches(text, QStringLiteral("b"), Qt::blue);
    EXPECT_EQ(text.colorAt(0), QColor(Qt::black));
    EXPECT_EQ(text.colorAt(1), QColor(Qt::blue));
}

TEST(HighlighterEngine, LinesOptionAndLineTerminatorsFollowIcu)
{
    // "$" stops before CR, NEL and LS as before LF; without the option "^" is the text start only.
    ColoredText text(QStringLiteral("// a\r\nb\u2028// c\u0085d"), Qt::black);
    // The offsets are: 0 to 3 "// a", 4 CR, 5 LF, 6 "b", 7 LS, 8 to 11 "// c", 12 NEL, 13 "d".
    // Each comment has to end just before its terminator, so 3 and 11 are red while 4, 6 and 13
    // keep the base colour.
    SyntaxHighlighter::colorMatches(text, QStringLiteral("//.*$"), Qt::red, IcuRegex::Option::Lines);
    EXPECT_EQ(text.colorAt(3), QColor(Qt::red));
    EXPECT_EQ(text.colorAt(4), QColor(Qt::black)); // CR
    EXPECT_EQ(text.colorAt(6), QColor(Qt::black)); // b
    EXPECT_EQ(text.colorAt(11), QColor(Qt::red));  // c
    EXPECT_EQ(text.colorAt(13), QColor(Qt::black)); // d

    ColoredText anchored(QStringLiteral("x\ny"), Qt::black);
    // "y" is at offset 2, after the line feed. Without the option "^" matches at offset 0 only,
    // where "x" stands, so this call changes nothing and the same text can serve the next one.
    SyntaxHighlighter::colorMatches(anchored, QStringLiteral("^y"), Qt::red);
    EXPECT_EQ(anchored.colorAt(2), QColor(Qt::black));
    SyntaxHighlighter::colorMatches(anchored, QStringLiteral("^y"), Qt::red, IcuRegex::Option::Lines);
    EXPECT_EQ(anchored.colorAt(2), QColor(Qt::red));
}

// The line ends lie inside comments, strings and fences as well as between coloured pieces, so a
// pair split between two runs would show up as an extra line.
TEST(HighlighterEngine, CrLfIsOneLineBreakInTheShownDocument)
{
    const struct {
        Language language;
        const char *text;
    } cases[] = {
        {Language::c, "/* a\r\nb */\r\n#define X 1\r\nint y; // z\r\n"},
        {Language::python, "'''a\r\nb'''\r\nx = \"s\" # c\r\n"},
        {Language::yaml, "a: 1\r\n# b\r\nc: d\r\n"},
        {Language::markdown, "# T\r\n```\r\nx\r\n```\r\n- i\r\n"},
        {Language::plainText, "a\r\nb\r\n"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QTextDocument document;
        SyntaxHighlighter::highlight(text, c.language, false).fillDocument(&document);
        QString expected = text;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(document.toPlainText(), expected) << c.text;
        // The first case has four CR LF pairs and must give five blocks, the last one empty.
        // Counting CR and LF as separate breaks would give nine.
        EXPECT_EQ(document.blockCount(), text.count(QStringLiteral("\r\n")) + 1) << c.text;
    }
}

TEST(HighlighterEngine, UnicodeDigitsAndWordBoundaries)
{
    // \d and \b are Unicode-aware as in ICU: Arabic-Indic digits are a number, é is a word letter.
    EXPECT_EQ(highlightSegments(Language::swift, QStringLiteral("x = ١٢ éif")),
              (std::vector<Segment>{{QStringLiteral("x = "), Role::Base}, {QStringLiteral("١٢"), Role::Number},
                                    {QStringLiteral(" éif"), Role::Base}}));
}

TEST(HighlighterEngine, LoneSurrogatesNeitherCrashNorColour)
{
    QString text = QStringLiteral("let ");
    text += QChar(0xD800);
    text += QStringLiteral(" 1");
    const StyledText styled = SyntaxHighlighter::highlight(text, Language::swift, false);
    // Comparing the whole text, not just its length, also catches a surrogate replaced by U+FFFD,
    // which takes one unit as well.
    EXPECT_EQ(styled.text(), text);

    // Rules around lone surrogates (low first, high last) still colour at the right offsets.
    const QString lone = QChar(0xDC00) + QStringLiteral("let x = 2 // c") + QChar(0xD83D);
    // The lone low surrogate takes one unit, so "let" starts at offset 1. The high one at the end
    // still belongs to the comment.
    EXPECT_EQ(highlightSegments(Language::swift, lone),
              (std::vector<Segment>{{QString(QChar(0xDC00)), Role::Base}, {QStringLiteral("let"), Role::Keyword},
                                    {QStringLiteral(" x = "), Role::Base}, {QStringLiteral("2"), Role::Number},
                                    {QStringLiteral(" "), Role::Base},
                                    {QStringLiteral("// c") + QChar(0xD83D), Role::Comment}}));
}

// Long input that the plain patterns mishandle: a string literal of a megabyte (PCRE2 gives up on
// the per-character backtracking), and an unclosed comment opener repeated many times.
TEST(HighlighterEngine, LongInputIsColouredCompletely)
{
    // The literal has an escaped quote near its end, so the string must run on past it to the last
    // quote: 1 + 1,000,000 + 4 = 1,000,005 characters.
    const QString literal = QStringLiteral("\"") + QString(1'000'000, QLatin1Char('a')) + QStringLiteral("\\\"b\"");
    const ColoredText colored = SyntaxHighlighter::colorize(QStringLiteral("let s = ") + literal + QStringLiteral(" 7"),
                                                            Language::swift, false);
    const auto p = SyntaxHighlighter::palette(false);
    // "let s = " is eight characters long, so offset 8 is the opening quote and 8 + size - 1 the
    // closing one. The last character of the text is the 7, which shows that the rules after the
    // string still work.
    EXPECT_EQ(colored.colorAt(8), p.stringColor);
    EXPECT_EQ(colored.colorAt(8 + literal.size() - 1), p.stringColor);
    EXPECT_EQ(colored.colorAt(colored.text().size() - 1), p.numberColor);

    QString openers;
    for (int i = 0; i < 50'000; ++i)
        openers += QStringLiteral("a/*b ");
    const ColoredText css = SyntaxHighlighter::colorize(openers + QStringLiteral("x { }"), Language::css, false);
    // The tail "x { }" has five characters, so this is the "x", the first character after all the
    // openers.
    EXPECT_EQ(css.colorAt(css.text().size() - 5), p.keywordColor);
}

// Input that once made the rules quadratic: an opener without a closer followed by many things
// that look like openers. Each must finish in every rule family (the bench has the times).
TEST(HighlighterEngine, HostileInputFinishesInEveryRuleFamily)
{
    // `head` opens a construct once, and `unit` is repeated after it with text that resembles
    // openers or closers.
    struct Hostile {
        const char *name;
        QString head;
        QString unit;
    };
    const Hostile inputs[] = {
        {"unclosed string, escaped quotes", QStringLiteral("x = \""), QStringLiteral(R"({\"key\": \"value\"}, )")},
        {"unclosed char, escaped quotes", QStringLiteral("x = '"), QStringLiteral(R"(\'a\', )")},
        {"unclosed template, escaped backticks", QStringLiteral("x = `"), QStringLiteral(R"(\`a\` )")},
        {"unclosed f-string", QStringLiteral("f\""), QStringLiteral(R"(\"a )")},
        {"backslash runs", QStringLiteral("\""), QString(63, QLatin1Char('\\')) + QStringLiteral("\" ")},
        {"backslash before line ends", QStringLiteral("\""), QStringLiteral("a\\\n\"\\\"")},
        {"unclosed comments", QStringLiteral("/*<!--"), QStringLiteral("/* <!- x ")},
        {"unclosed raw and triple-quoted strings", QStringLiteral(R"(r#""""''')"), QStringLiteral(R"("# r#""" ''x )")},
        {"heredoc", QStringLiteral("cat <<EOF\n"), QStringLiteral("line \"$x \\\" ${y 'z\n")},
    };
    const Language families[] = {Language::swift, Language::cpp,   Language::java, Language::javascript,
                                 Language::go,    Language::rust,  Language::php,  Language::python,
                                 Language::ruby,  Language::shell, Language::sql,  Language::html,
                                 Language::css,   Language::json,  Language::yaml, Language::markdown};
    constexpr qsizetype size = 256 * 1024;
    for (const Hostile &input : inputs) {
        QString text = input.head;
        // Whole units are added, so the text may end a little past 256 KiB; the check below
        // therefore uses its real size.
        while (text.size() < size)
            text += input.unit;
        for (Language language : families) {
            const ColoredText colored = SyntaxHighlighter::colorize(text, language, false);
            // Only the length is compared, because the point is that the call returns. No time is
            // measured here, so a rule that became quadratic would show as a test that hardly
            // ends.
            EXPECT_EQ(colored.text().size(), text.size())
                << input.name << " in " << qPrintable(SyntaxHighlighter::rawValue(language));
        }
    }
}

// Work nobody wants any more stops part-way: colouring, styling, filling the document and
// rendering Markdown each give up once asked, leaving the rest undone.
TEST(HighlighterEngine, AStopRequestEndsTheWorkPartWay)
{
    QString source;
    for (int i = 0; i < 2000; ++i)
        source += QStringLiteral("int x%1 = 42; // note\n").arg(i);
    const auto p = SyntaxHighlighter::palette(false);
    int asked = 0;
    // Builds a stop check that answers false `checks` times and true from then on: with 10, the
    // eleventh question is the first to get a yes. `asked` is shared and set back to 0 whenever a
    // new check is made, so it counts for the latest one only.
    const auto stopAfter = [&asked](int checks) {
        asked = 0;
        return std::function<bool()>([&asked, checks] { return ++asked > checks; });
    };

    const ColoredText full = SyntaxHighlighter::colorize(source, Language::cpp, false);
    const ColoredText stopped = SyntaxHighlighter::colorize(source, Language::cpp, false, stopAfter(10));
    // The text ends in "note\n", so size - 3 is the "t" of the last comment. It is coloured in the
    // full run and must still have the base colour in the stopped one.
    EXPECT_EQ(full.colorAt(source.size() - 3), p.commentColor);
    EXPECT_EQ(stopped.colorAt(source.size() - 3), stopped.baseColor());
    // Work that ignored the answer would go on asking, so a low count shows that it ended soon
    // after the first yes.
    EXPECT_LT(asked, 100);

    EXPECT_LT(SyntaxHighlighter::styled(full, stopAfter(5)).runs().size(), 10);
    QTextDocument document;
    EXPECT_FALSE(SyntaxHighlighter::styled(full).fillDocument(&document, stopAfter(5)));
    EXPECT_LT(document.characterCount(), source.size() / 10);
    // The same document is filled again after the stopped attempt, so the partial contents have to
    // be replaced, not added to.
    EXPECT_TRUE(SyntaxHighlighter::styled(full).fillDocument(&document));
    // characterCount() includes the document's final paragraph separator, hence one more than the
    // source.
    EXPECT_EQ(document.characterCount(), source.size() + 1);

    const StyledText markdown = MarkdownRenderer::renderMarkdownDocument(source, false, {}, stopAfter(3));
    // With three checks let through, exactly three line breaks of the 2000 lines may come out.
    EXPECT_EQ(markdown.text().count(QLatin1Char('\n')), 3);
}

// Each linear-time form must give exactly the matches of its plain pattern.
QString alphabetFor(const QString &pattern, bool singleLine)
{
    // Random texts rarely match a pattern unless they are made of its own characters, so the
    // printable ASCII of the pattern is added to some blanks, a letter, a digit and an underscore.
    // Line breaks are left out for forms that hold for single lines only.
    QString alphabet = singleLine ? QStringLiteral(" \ta_1") : QStringLiteral(" \n\r\ta_1");
    for (QChar ch : pattern) {
        if (ch.unicode() < 128 && ch.isPrint() && !alphabet.contains(ch))
            alphabet += ch;
    }
    return alphabet;
}

// Lists the span of each match followed by those of its groups, so that two patterns compare equal
// only if their captures agree too. A group that took no part within that range gives (-1, -1).
QList<std::pair<qsizetype, qsizetype>> matchesOf(const QRegularExpression &re, const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    IcuRegex::forEachMatch(re, text, [&](const QRegularExpressionMatch &m) {
        out.append({m.capturedStart(0), m.capturedEnd(0)});
        for (int g = 1; g <= m.lastCapturedIndex(); ++g)
            out.append({m.capturedStart(g), m.capturedEnd(g)});
    });
    return out;
}

TEST(HighlighterEngine, LinearFormsMatchLikeTheirPlainPatterns)
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (const IcuRegex::LinearForm &form : IcuRegex::linearForms()) {
        const IcuRegex::Options base = form.singleLineOnly ? IcuRegex::Option::SingleLine : IcuRegex::Options();
        for (IcuRegex::Options options : {base, base | IcuRegex::Option::Lines}) {
            // The plain pattern is built directly, since IcuRegex::compile would put the linear
            // form in its place. "(*ANY)" makes PCRE2 take any Unicode line end as a newline, as
            // in the compiled pattern, so both sides see the same lines.
            const QRegularExpression plain(QStringLiteral("(*ANY)") + form.plain,
                                           QRegularExpression::UseUnicodePropertiesOption
                                               | (options.testFlag(IcuRegex::Option::Lines) ? QRegularExpression::MultilineOption : QRegularExpression::NoPatternOption));
            const QRegularExpression linear = IcuRegex::compile(form.plain, options);
            ASSERT_TRUE(plain.isValid()) << form.plain.toStdString();
            ASSERT_TRUE(linear.isValid()) << form.linear.toStdString();
            // Proves that compile really swapped the pattern; otherwise the loop below would
            // compare the plain form with itself.
            ASSERT_EQ(linear.pattern(), QStringLiteral("(*ANY)") + form.linear);
            const QString alphabet = alphabetFor(form.plain, form.singleLineOnly);
            for (int n = 0; n < 4000; ++n) {
                QString text;
                // The upper bound is exclusive, so texts have 1 to 17 characters: short enough for
                // the plain pattern's backtracking.
                const int length = int(random.bounded(1, 18));
                for (int i = 0; i < length; ++i)
                    text += alphabet.at(random.bounded(int(alphabet.size())));
                ASSERT_EQ(matchesOf(plain, text), matchesOf(linear, text))
                    << form.plain.toStdString() << " on " << text.toUtf8().toPercentEncoding(" _").toStdString();
            }
        }
    }
}

} // namespace
