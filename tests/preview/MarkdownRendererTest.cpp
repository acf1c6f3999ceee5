/*
 * Renders short Markdown strings and checks both halves of the resulting StyledText: its plain
 * text, and the character format at chosen offsets. A table covers the text that each kind of line
 * produces, and separate tests cover fonts, colours and links. Offsets count characters of the
 * output, after the markers are gone, so tests that read several offsets first assert the whole
 * text. A last test feeds very long lines full of openers that never close.
 */
#include "preview/MarkdownRenderer.h"
#include "preview/SyntaxHighlighter.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// The link colour is fixed here so that light-mode tests can compare against a known value. In
// dark mode the expected link colour is a different one, so this argument does not show there.
StyledText render(const char *markdown, bool dark = false)
{
    return MarkdownRenderer::renderMarkdownDocument(QString::fromUtf8(markdown), dark, QColor(0, 0, 238));
}

// `name` becomes the test's suffix, so it must be unique in the table and made of letters, digits
// or underscores.
struct TextCase {
    const char *name;
    const char *input;
    const char *output;
};

class MarkdownTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(MarkdownTextTest, RendersTheText)
{
    EXPECT_EQ(render(GetParam().input).text(), QString::fromUtf8(GetParam().output));
}

// Each line shown ends in a line feed, even the last, so empty input gives "\n" and "a\n" gives
// two. Fence lines give nothing. A line starting with "#" gets one more line feed unless it is the
// last, whether or not it is a heading: "#tag", seven hashes and "# comment" inside a fence all
// do, while "# y" at the end of an unclosed fence does not. "\r\n" is one line end but "\n\r" is
// two, which is why "a\rb\n\rc" has an empty line before "c".
const TextCase textCases[] = {
    {"Empty", "", "\n"},
    {"HeadingLastLine", "# Title", "Title\n"},
    {"HeadingGetsExtraLineFeed", "# Title\nnext", "Title\n\nnext\n"},
    {"HashTagParagraph", "#tag\nx", "#tag\n\nx\n"},
    {"SevenHashes", "####### x\ny", "####### x\n\ny\n"},
    {"HashLineInCode", "```\n# comment\n```\nx", "# comment\n\nx\n"},
    {"FenceLanguageDropped", "```swift\nlet a\n```", "let a\n"},
    {"UnclosedFence", "```\n**x**\n# y", "**x**\n# y\n"},
    {"Emphasis", "**bold** and *it*", "bold and it\n"},
    {"BoldItalic", "***both***", "both\n"},
    {"SnakeCaseKept", "snake_case_name", "snake_case_name\n"},
    {"StarEmphasisInsideWord", "in*side*word", "insideword\n"},
    {"EmphasisInsideHeading", "## a **b** c", "a b c\n"},
    {"DoubleUnderscoreUnguarded", "a__b__c", "abc\n"},
    {"UnderscoreItalicBeforePunctuation", "an _word_, ok", "an word, ok\n"},
    {"Strikethrough", "~~gone~~ here", "gone here\n"},
    {"CodeSpanMarkersInterpreted", "`**x**`", "x\n"},
    {"LinkStopsAtFirstParen", "[x](a(b)c)", "xc)\n"},
    {"StarSpaceAloneIsParagraph", "* ", "* \n"},
    {"StarBullet", "* item", "  \u2022 item\n"},
    {"DashBullets", "- a\n+ b", "  \u2022 a\n  \u2022 b\n"},
    {"SpacedStarsRule", "* * *", "\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"},
    {"DashRule", "---", "\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"},
    {"LeadingSpaceDashRule", " - - -", "\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"},
    {"SpacedDashesAreBullet", "- - -", "  \u2022 - -\n"},
    {"ParenNumberIsParagraph", "1) item", "1) item\n"},
    {"NumberedKeepsNumber", "10. item", "  10. item\n"},
    {"CrLfIsOneLineEnd", "a\r\nb\r\n\r\nc", "a\nb\n\nc\n"},
    {"LoneCrIsALineEnd", "a\rb\n\rc", "a\nb\n\nc\n"},
    {"CrLfHeadingAndFence", "# T\r\n```\r\nx\r\n```\r\ny", "T\n\nx\ny\n"},
    {"QuotesDoNotNest", "> > x", "  > x\n"},
    {"TrailingNewlineGivesEmptyLine", "a\n", "a\n\n"},
    {"UnicodeSeparators", "a\u2028b\u0085c", "a\nb\nc\n"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, MarkdownTextTest, ::testing::ValuesIn(textCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MarkdownRenderer, HeadingFontsByLevel)
{
    // Levels five and six are both 13 points, the size of body text, so weight alone sets them
    // apart from it and from each other. The marker is dropped from the output, so offset 0 is
    // already the heading's text.
    const struct {
        const char *line;
        double size;
        int weight;
    } cases[] = {{"# a", 24, QFont::Bold},  {"## a", 20, QFont::Bold},  {"### a", 16, QFont::Bold},
                 {"#### a", 14, QFont::Bold}, {"##### a", 13, QFont::Bold}, {"###### a", 13, QFont::DemiBold}};
    for (const auto &c : cases) {
        const QTextCharFormat format = render(c.line).formatAt(0);
        EXPECT_DOUBLE_EQ(format.fontPointSize(), c.size) << c.line;
        EXPECT_EQ(format.fontWeight(), c.weight) << c.line;
    }
}

TEST(MarkdownRenderer, InlineFonts)
{
    const StyledText text = render("**bold** and *it* ***bi*** `co`");
    // The offsets below rest on this text: "bold" starts at 0, the space after it is 4, "it"
    // starts at 9, "bi" at 12 and "co" at 15.
    ASSERT_EQ(text.text(), QStringLiteral("bold and it bi co\n"));
    EXPECT_EQ(text.formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_FALSE(text.formatAt(0).fontItalic());
    EXPECT_EQ(text.formatAt(4).fontWeight(), QFont::Normal);
    EXPECT_DOUBLE_EQ(text.formatAt(4).fontPointSize(), 13.0);
    EXPECT_TRUE(text.formatAt(9).fontItalic());
    EXPECT_EQ(text.formatAt(12).fontWeight(), QFont::Bold);
    EXPECT_TRUE(text.formatAt(12).fontItalic());
    const QTextCharFormat code = text.formatAt(15);
    EXPECT_EQ(code.font(), SyntaxHighlighter::codeFont());
    EXPECT_DOUBLE_EQ(code.fontPointSize(), 12.0);
    EXPECT_EQ(code.background().color(), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    EXPECT_EQ(text.formatAt(0).foreground().color(), QColor(Qt::black));
}

// Emphasis is still applied inside a code span. Bold replaces the fixed-pitch code font but leaves
// the span's background, so the result is a mix of both styles.
TEST(MarkdownRenderer, CodeSpanMarkersBecomeBoldKeepingBackground)
{
    const QTextCharFormat format = render("`**x**`").formatAt(0);
    EXPECT_EQ(format.fontWeight(), QFont::Bold);
    EXPECT_FALSE(format.fontFixedPitch());
    EXPECT_EQ(format.background().color(), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
}

// Double underscores work inside a word, unlike single ones, which leave "snake_case_name" as
// typed. The output is "abc", with only offset 1 bold.
TEST(MarkdownRenderer, DoubleUnderscoreMiddleIsBold)
{
    const StyledText text = render("a__b__c");
    EXPECT_EQ(text.formatAt(0).fontWeight(), QFont::Normal);
    EXPECT_EQ(text.formatAt(1).fontWeight(), QFont::Bold);
    EXPECT_EQ(text.formatAt(2).fontWeight(), QFont::Normal);
}

TEST(MarkdownRenderer, StrikethroughStyle)
{
    const QTextCharFormat light = render("~~x~~").formatAt(0);
    EXPECT_TRUE(light.fontStrikeOut());
    EXPECT_EQ(light.foreground().color(), QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f));
    EXPECT_EQ(render("~~x~~", true).formatAt(0).foreground().color(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
}

TEST(MarkdownRenderer, LinksGetColourUnderlineAndTargetWhenValid)
{
    const StyledText text = render("see [x](https://example.org/a) and [y](a b) and [z](a(b)c)");
    // The offsets follow from this text: "x" is 4, "y" is 10, "z" is 16 and the left-over "c" is
    // 17.
    ASSERT_EQ(text.text(), QStringLiteral("see x and y and zc)\n"));
    const QTextCharFormat valid = text.formatAt(4);
    EXPECT_EQ(valid.foreground().color(), QColor(0, 0, 238));
    EXPECT_EQ(valid.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_TRUE(valid.isAnchor());
    EXPECT_EQ(valid.anchorHref(), QStringLiteral("https://example.org/a"));

    // A target with a space, "a b", is not accepted as a link. The text still looks like one, but
    // it has no anchor, so there is nothing to click.
    const QTextCharFormat spaced = text.formatAt(10);
    EXPECT_EQ(spaced.foreground().color(), QColor(0, 0, 238));
    EXPECT_EQ(spaced.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_FALSE(spaced.isAnchor());
    EXPECT_TRUE(spaced.anchorHref().isEmpty());

    // The target ends at the first closing parenthesis: "a(b)c" gives the target "a(b", and "c)"
    // stays behind as ordinary text.
    EXPECT_EQ(text.formatAt(16).anchorHref(), QStringLiteral("a(b"));
    EXPECT_FALSE(text.formatAt(17).isAnchor());
    EXPECT_EQ(render("[x](y)", true).formatAt(0).foreground().color(), QColor(10, 132, 255));
}

TEST(MarkdownRenderer, QuoteIsGreyWithItalicIndent)
{
    const StyledText text = render("> see [x](y) **b**");
    ASSERT_EQ(text.text(), QStringLiteral("  see x b\n"));
    const QColor quote = QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f);
    // Only the two-space indent is italic; the quoted text from offset 2 on is upright. The quote
    // colour is laid over the inline styles last, so it replaces a link's colour but keeps its
    // underline and keeps bold.
    EXPECT_TRUE(text.formatAt(0).fontItalic());
    EXPECT_EQ(text.formatAt(0).foreground().color(), quote);
    EXPECT_FALSE(text.formatAt(2).fontItalic());
    EXPECT_EQ(text.formatAt(2).foreground().color(), quote);
    EXPECT_EQ(text.formatAt(6).foreground().color(), quote); // link colour overwritten
    EXPECT_EQ(text.formatAt(6).underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(text.formatAt(8).fontWeight(), QFont::Bold);
    EXPECT_EQ(render("> x", true).formatAt(2).foreground().color(), QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f));
}

TEST(MarkdownRenderer, CodeBlockLinesAreUnformatted)
{
    const StyledText text = render("```\n**x** [a](b)\n```", true);
    ASSERT_EQ(text.text(), QStringLiteral("**x** [a](b)\n"));
    // The loop runs over the closing line feed too, so the code style has to cover the whole line,
    // not just its visible characters.
    for (qsizetype i = 0; i < text.text().size(); ++i) {
        const QTextCharFormat format = text.formatAt(i);
        EXPECT_EQ(format.font(), SyntaxHighlighter::codeFont());
        EXPECT_EQ(format.foreground().color(), QColor(Qt::white));
        EXPECT_EQ(format.background().color(), QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    }
}

TEST(MarkdownRenderer, ListPrefixesAreBaseStyle)
{
    const StyledText text = render("- **a**\n3. *b*");
    // The bullet is at 2 and "a" at 4; the second line starts at 6, which puts "b" at 11. Emphasis
    // must begin at the item's text and not reach back into the prefix.
    ASSERT_EQ(text.text(), QStringLiteral("  \u2022 a\n  3. b\n"));
    EXPECT_EQ(text.formatAt(2).fontWeight(), QFont::Normal);
    EXPECT_EQ(text.formatAt(4).fontWeight(), QFont::Bold);
    EXPECT_TRUE(text.formatAt(11).fontItalic());
}

// Lines that make the plain inline patterns rescan the rest of the line from every opener.
TEST(MarkdownRenderer, LongLinesWithUnclosedMarkersRenderAsTyped)
{
    QString underscores;
    QString brackets;
    // This makes lines of 300,000 and 600,000 characters with 100,000 openers each. Searching to
    // the end of the line from every opener would take billions of steps. No time is asserted, so
    // a return to such scanning shows as a test that hardly ends rather than as a failed
    // comparison.
    for (int i = 0; i < 100'000; ++i) {
        underscores += QStringLiteral(" _a");
        brackets += QStringLiteral("[a](b ");
    }
    EXPECT_EQ(MarkdownRenderer::renderMarkdownDocument(underscores, false).text(), underscores + QLatin1Char('\n'));
    EXPECT_EQ(MarkdownRenderer::renderMarkdownDocument(brackets, false).text(), brackets + QLatin1Char('\n'));
}

} // namespace
