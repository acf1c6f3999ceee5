/*
 * Pins down the colouring of each language by example: an input and the exact pieces it must fall
 * into. Three tables, for the engine, the C-like languages and the scripting and markup ones, feed
 * one parameterised test that compares them with highlightSegments. Since neighbours of one role
 * are joined there, an expected list never has two pieces of the same role in a row, and its texts
 * put together must give the whole input.
 */
#include "HighlightSegments.h"

#include <gtest/gtest.h>

using SyntaxHighlighter::Language;

namespace {

// Short names keep a table row readable on one line or two.
constexpr Role B = Role::Base, K = Role::Keyword, S = Role::String, C = Role::Comment, N = Role::Number,
               T = Role::Type, Bi = Role::Builtin, P = Role::Preprocessor;

// One row of a table. `input` is UTF-8 and is decoded before colouring, and `name` becomes part of
// the test's name.
struct RuleCase {
    const char *name;
    Language language;
    const char *input;
    std::vector<Segment> expected;
};

// Lets GoogleTest print a row by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const RuleCase &c) { return os << c.name; }

class HighlighterRulesTest : public ::testing::TestWithParam<RuleCase>
{
};

// Uses the light palette, the default of highlightSegments. A mismatch prints both lists through
// the stream operator of Segment.
TEST_P(HighlighterRulesTest, ColoursAsTheRulesSay)
{
    const RuleCase &c = GetParam();
    EXPECT_EQ(highlightSegments(c.language, QString::fromUtf8(c.input)), c.expected);
}

// A later rule recolours what an earlier one took: in "// if done" the comment covers the whole
// text, then "if" becomes a keyword and splits it in three. Characters outside the BMP take two
// UTF-16 units, so the rows with emoji fail if offsets are counted in characters. CR LF is not
// part of a line comment and stays in the base colour. A block comment without its end matches
// nothing, yet the keyword after it is still found.
const RuleCase engineCases[] = {
    {"PlainTextStaysBase", Language::plainText, "let x = 1 // if", {{"let x = 1 // if", B}}},
    {"KeywordInsideCommentWinsLater", Language::swift, "// if done", {{"// ", C}, {"if", K}, {" done", C}}},
    {"NoMatchingRuleLeavesBase", Language::json, "[1, 2]", {{"[1, 2]", B}}},
    {"OutsideBmpCountsUtf16", Language::swift, "let s = \"😀\" 1 😀 2",
     {{"let", K}, {" s = ", B}, {"\"😀\"", S}, {" ", B}, {"1", N}, {" 😀 ", B}, {"2", N}}},
    {"OutsideBmpBeforeKeywordC", Language::c, "𝒳 int x = 1; // 😀 y",
     {{"𝒳 ", B}, {"int", K}, {" x = ", B}, {"1", N}, {"; ", B}, {"// 😀 y", C}}},
    {"OutsideBmpBeforeKeywordPython", Language::python, "😀def f(): return 'é𝒳' # 🎉 2",
     {{"😀", B}, {"def", K}, {" f(): ", B}, {"return", K}, {" ", B}, {"'é𝒳'", S}, {" ", B}, {"# 🎉 ", C}, {"2", N}}},
    {"OutsideBmpJsonKey", Language::json, "{\"😀\": 12}", {{"{", B}, {"\"😀\"", K}, {": 12", N}, {"}", B}}},
    {"CrLfEndsLineComment", Language::c, "// a\r\nint x;\r\n", {{"// a", C}, {"\r\n", B}, {"int", K}, {" x;\r\n", B}}},
    {"CrLfEndsHashComment", Language::python, "x # c\r\nif y", {{"x ", B}, {"# c", C}, {"\r\n", B}, {"if", K}, {" y", B}}},
    {"CrLfLineStartRules", Language::yaml, "a: 1\r\nb: x\r\n# c",
     {{"a", K}, {": 1", N}, {"\r\n", B}, {"b", K}, {": x\r\n", B}, {"# c", C}}},
    {"UnclosedBlockCommentStaysBase", Language::c, "/* open\nint x;", {{"/* open\n", B}, {"int", K}, {" x;", B}}},
};

// Several rows fix results that follow from rules painting over each other. In `$a = "x#y";` the
// comment runs from "#" to the end, then the string takes back its five characters, and the ";" is
// left as a comment. `r#"a"b"#` ends at the first inner quote, so `b"#` stays base. "12ab" is no
// number because letters follow the digits, while "3.x" gives "3." with its dot. A change to a
// pattern or to the order of rules shows up here first.
const RuleCase cLikeCases[] = {
    {"KotlinSharesSwiftWords", Language::kotlin, "fun f() { val x = 1; if (x) return }",
     {{"fun f() { val x = ", B}, {"1", N}, {"; ", B}, {"if", K}, {" (x) ", B}, {"return", K}, {" }", B}}},
    {"KotlinClass", Language::kotlin, "class Foo", {{"class", K}, {" ", B}, {"Foo", T}}},
    {"SwiftSelfEndsAsType", Language::swift, "let a: Self", {{"let", K}, {" a: ", B}, {"Self", T}}},
    {"SwiftCapitalInCommentAndString", Language::swift, "// Hello \"World\"", {{"// ", C}, {"Hello", T}, {" ", C}, {"\"", S}, {"World", T}, {"\"", S}}},
    {"SwiftSlashesInString", Language::swift, "let u = \"http://x\" // note 2",
     {{"let", K}, {" u = ", B}, {"\"http://x\"", S}, {" // note ", C}, {"2", N}}},
    {"SwiftTripleQuoted", Language::swift, "\"\"\"\nA b\n\"\"\"", {{"\"\"\"\n", S}, {"A", T}, {" b\n\"\"\"", S}}},
    {"SwiftAttributeWordNeedsWordBefore", Language::swift, "@objc x@objc", {{"@objc x", B}, {"@objc", K}}},
    {"CDefine", Language::c, "#define LIMIT 10", {{"#define LIMIT ", P}, {"10", N}}},
    {"CIndentedDirective", Language::cpp, "x;\n  #include <a.h>\n", {{"x;\n", B}, {"  #include <a.h>", P}, {"\n", B}}},
    {"CNumbers", Language::c, "x = 0x1F + 10UL + 2.5f;",
     {{"x = ", B}, {"0x1F", N}, {" + ", B}, {"10UL", N}, {" + ", B}, {"2.5f", N}, {";", B}}},
    {"CCharAndKeyword", Language::cpp, "char c = 'a'; return nullptr;",
     {{"char", K}, {" c = ", B}, {"'a'", S}, {"; ", B}, {"return", K}, {" ", B}, {"nullptr", K}, {";", B}}},
    {"CDigitsBeforeLetter", Language::c, "x 12ab 3.x", {{"x 12ab ", B}, {"3.", N}, {"x", B}}},
    {"JavaOverride", Language::java, "@Override", {{"@", P}, {"Override", T}}},
    {"JavaAtInterface", Language::java, "@interface Foo", {{"@", P}, {"interface", K}, {" ", B}, {"Foo", T}}},
    {"JavaNumberSuffix", Language::java, "long n = 10L + 1.5d;",
     {{"long", K}, {" n = ", B}, {"10L", N}, {" + ", B}, {"1.5d", N}, {";", B}}},
    {"JavaScriptTemplate", Language::typescript, "const s = `a ${b}` // C",
     {{"const", K}, {" s = ", B}, {"`a ${b}`", S}, {" ", B}, {"// ", C}, {"C", T}}},
    {"GoTypesAfterKeywords", Language::go, "var s string; var e error",
     {{"var", K}, {" s ", B}, {"string", T}, {"; ", B}, {"var", K}, {" e ", B}, {"error", T}}},
    {"GoRawString", Language::go, "x := `a\\n`", {{"x := ", B}, {"`a\\n`", S}}},
    {"RustAttribute", Language::rust, "#[derive(Debug)]", {{"#[derive(", P}, {"Debug", T}, {")]", P}}},
    {"RustRawString", Language::rust, "r#\"abc\"#", {{"r#\"abc\"#", S}}},
    {"RustRawStringWithQuote", Language::rust, "r#\"a\"b\"#", {{"r#\"a\"", S}, {"b\"#", B}}},
    {"RustNumbers", Language::rust, "let n = 1_000u64 + 2.5f32;",
     {{"let", K}, {" n = ", B}, {"1_000u64", N}, {" + ", B}, {"2.5f32", N}, {";", B}}},
    {"PhpVariableAndHash", Language::php, "$name = 1; # note if",
     {{"$name", T}, {" = ", B}, {"1", N}, {"; ", B}, {"# note ", C}, {"if", K}}},
    {"PhpHashInString", Language::php, "$a = \"x#y\";", {{"$a", T}, {" = ", B}, {"\"x#y\"", S}, {";", C}}},
};

// Keys and values often get their colours from separate matches: in `"t": true` both the key and
// ": true" are keywords, so they join into one piece, while ": 1.5" is a number including its
// colon. "**bold**" is first coloured whole as bold; the italic rule then takes "*bold*" from the
// second star to the next one, leaving a single star at each end. "2.5" in a shell line is two
// numbers around a base dot. "#fade" counts as a hex colour, since its four letters are hex
// digits.
const RuleCase scriptCases[] = {
    {"PythonBuiltinsAfterKeywords", Language::python, "type print True None @property",
     {{"type", Bi}, {" ", B}, {"print", Bi}, {" ", B}, {"True", K}, {" ", B}, {"None", K}, {" ", B}, {"@property", P}}},
    {"PythonFString", Language::python, "x = f\"hi {x}\"", {{"x = ", B}, {"f\"hi {x}\"", S}}},
    {"PythonTripleQuoted", Language::python, "'''a\nb'''\n\"\"\"c\nd\"\"\"", {{"'''a\nb'''", S}, {"\n", B}, {"\"\"\"c\nd\"\"\"", S}}},
    {"PythonHashInString", Language::python, "s = \"a#b\" + c", {{"s = ", B}, {"\"a#b\"", S}, {" + c", C}}},
    {"RubySymbolIvarRequire", Language::ruby, "require_relative 'x'\n@name = :name",
     {{"require_relative", K}, {" ", B}, {"'x'", S}, {"\n", B}, {"@name", T}, {" = ", B}, {":name", S}}},
    {"RubyInterpolationLeavesComment", Language::ruby, "puts \"#{name}\" + x",
     {{"puts ", B}, {"\"#{name}\"", S}, {" + x", C}}},
    {"ShellVariablesCommandsNumbers", Language::shell, "echo $HOME ${HOME} | grep x 2.5",
     {{"echo", K}, {" ", B}, {"$HOME", T}, {" ", B}, {"${HOME}", T}, {" | ", B}, {"grep", K}, {" x ", B}, {"2", N}, {".", B}, {"5", N}}},
    {"ShellSingleQuotesHaveNoEscapes", Language::shell, "a='x\\' b", {{"a=", B}, {"'x\\'", S}, {" b", B}}},
    {"ShellEmptyBracesThenVariable", Language::shell, "${} ${A}", {{"${} ", B}, {"${A}", T}}},
    {"SqlKeywordsAnyCase", Language::sql, "select Select SELECT \"x\"", {{"select", K}, {" ", B}, {"Select", K}, {" ", B}, {"SELECT", K}, {" \"x\"", B}}},
    {"SqlDoubledQuote", Language::sql, "'it''s' -- c", {{"'it''s'", S}, {" ", B}, {"-- c", C}}},
    {"MarkupTagAttribute", Language::html, "<div class=\"a\">",
     {{"<div", K}, {" class", T}, {"=", B}, {"\"a\"", S}, {">", K}}},
    {"MarkupCommentRecolouredByTags", Language::xml, "<!-- <b> -->", {{"<!-- ", C}, {"<b>", K}, {" --", C}, {">", K}}},
    {"MarkupSelfClosing", Language::xml, "<a x='1'/>", {{"<a", K}, {" x", T}, {"=", B}, {"'1'", S}, {"/>", K}}},
    {"CssHover", Language::css, "a:hover {", {{"a", T}, {":", B}, {"hover", K}, {" {", B}}},
    {"CssHexIdSelector", Language::css, "#fade {", {{"#fade", N}, {" {", B}}},
    {"CssUnits", Language::css, "width: 10px; height: 50%;",
     {{"width", T}, {": ", B}, {"10px", N}, {"; ", B}, {"height", T}, {": ", B}, {"50", N}, {"%;", B}}},
    {"JsonKeysAndValues", Language::json, "{\"a\": \"b\", \"n\": 1.5, \"t\": true, \"arr\": [1, 2]}",
     {{"{", B}, {"\"a\"", K}, {": \"b\"", S}, {", ", B}, {"\"n\"", K}, {": 1.5", N}, {", ", B}, {"\"t\": true", K},
      {", ", B}, {"\"arr\"", K}, {": [1, 2]}", B}}},
    {"YamlKeysAndValues", Language::yaml, "name: app\n  port: 8080\n- item: x\nenabled: yes\nnone: ~",
     {{"name", K}, {": app\n", B}, {"  port", K}, {": 8080", N}, {"\n- item: x\n", B}, {"enabled: yes", K}, {"\n", B},
      {"none", K}, {": ~", B}}},
    {"YamlComment", Language::yaml, "a: 1 # b", {{"a", K}, {": 1", N}, {" ", B}, {"# b", C}}},
    {"MarkdownBoldHoldsItalic", Language::markdown, "**bold**", {{"*", T}, {"*bold*", Bi}, {"*", T}}},
    {"MarkdownSnakeCase", Language::markdown, "snake_case_name", {{"snake", B}, {"_case_", Bi}, {"name", B}}},
    {"MarkdownListInFence", Language::markdown, "```\n- item\n```", {{"```\n", S}, {"- ", K}, {"item\n```", S}}},
    {"MarkdownHeadingLinkNumbered", Language::markdown, "# Title\nsee [x](y)\n1. one",
     {{"# Title", K}, {"\nsee ", B}, {"[x](y)", T}, {"\n", B}, {"1. ", K}, {"one", B}}},
    {"MarkdownCodeSpan", Language::markdown, "a `b` c", {{"a ", B}, {"`b`", S}, {" c", B}}},
};

// The names follow the prefix, as in
// "Engine/HighlighterRulesTest.ColoursAsTheRulesSay/PlainTextStaysBase". GoogleTest accepts
// letters, digits and underscores in them and wants each one only once per table.
INSTANTIATE_TEST_SUITE_P(Engine, HighlighterRulesTest, ::testing::ValuesIn(engineCases),
                         [](const auto &info) { return std::string(info.param.name); });
// A table runs only through a line like this one, so a new table needs its own with a prefix not
// used yet.
INSTANTIATE_TEST_SUITE_P(CLike, HighlighterRulesTest, ::testing::ValuesIn(cLikeCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Scripting, HighlighterRulesTest, ::testing::ValuesIn(scriptCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
