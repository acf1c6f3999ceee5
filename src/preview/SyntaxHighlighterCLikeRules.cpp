// Rule lists of the C-like languages, in ICU syntax; IcuRegex runs them.
#include "preview/SyntaxHighlighter.h"

namespace SyntaxHighlighter {

namespace {

using IcuRegex::Option;

// Needs Option::Lines, so that $ matches at the end of each line and not just at the end of the
// text.
const QString lineComment = QStringLiteral(R"re(//.*$)re");
// [\s\S] also takes line breaks, so the comment may span lines. The lazy *? stops at the first
// closing mark; a greedy one would join two comments and colour the code between them. An unclosed
// comment doesn't match.
const QString blockComment = QStringLiteral(R"re(/\*[\s\S]*?\*/)re");
// Takes either a plain character or a backslash with the character after it, so an escaped quote
// doesn't end the string. No character fits both alternatives, which avoids exponential
// backtracking on an unclosed quote. The negated class also takes line breaks.
const QString doubleQuoted = QStringLiteral(R"re("(?:[^"\\]|\\.)*")re");
const QString singleQuoted = QStringLiteral(R"re('(?:[^'\\]|\\.)*')re");
// Matches 42 and 3.14 whole. The boundaries reject digits that touch letters: nothing matches in
// x1 or 0xFF, so suffixes and hexadecimal need patterns of their own.
const QString decimalNumber = QStringLiteral(R"re(\b\d+\.?\d*\b)re");
// Takes any word with an ASCII capital first as a type, constants such as MAX_SIZE included.
const QString capitalised = QStringLiteral(R"re(\b[A-Z][a-zA-Z0-9_]*\b)re");

} // namespace

void highlightSwift(ColoredText &text, bool dark)
{
    // Built on the first call and then shared; initialising a function-local static is
    // thread-safe. The other keyword lists work the same way.
    static const QString keywords = keywordPattern({
        "import", "class", "struct", "enum", "protocol", "extension", "func", "var", "let", "if", "else",
        "guard", "switch", "case", "default", "for", "while", "repeat", "return", "throw", "throws", "try",
        "catch", "do", "break", "continue", "fallthrough", "public", "private", "internal", "fileprivate",
        "open", "static", "final", "override", "init", "deinit", "self", "Self", "super", "nil", "true",
        "false", "as", "is", "in", "where", "typealias", "associatedtype", "inout", "mutating",
        "nonmutating", "lazy", "weak", "unowned", "async", "await", "actor", "some", "any", "@objc",
        "@available",
    });
    const Palette p = palette(dark);
    // The order of the rules decides the result, here and in the functions below, since a later
    // match recolours an earlier one. Strings come after comments, so in "a//b" the part that
    // lineComment took ends in the string colour.
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    // Runs after doubleQuoted to fill the gaps that it leaves. In """a "b" c""" the
    // single-quote-mark pattern pairs the marks as "", "a ", " c" and "", which leaves b out; this
    // one covers the whole literal, across lines too.
    colorMatches(text, QStringLiteral(R"re("""[\s\S]*?""")re"), p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, keywords, p.keywordColor);
    // Comes after the keywords, so Self, which fits both rules, ends in the type colour.
    colorMatches(text, capitalised, p.typeColor);
}

void highlightCFamily(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
        "extern", "float", "for", "goto", "if", "int", "long", "register", "return", "short", "signed",
        "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile",
        "while", "inline", "restrict", "class", "public", "private", "protected", "virtual", "override",
        "final", "namespace", "using", "template", "typename", "new", "delete", "this", "nullptr", "true",
        "false", "bool", "try", "catch", "throw", "const_cast", "dynamic_cast", "reinterpret_cast",
        "static_cast", "friend", "mutable", "operator", "explicit",
    });
    const Palette p = palette(dark);
    // Colours the whole directive line first, so that later rules can refine it: in #include "a.h"
    // the name ends in the string colour, and in #define N 10 the 10 ends in the number colour.
    // \s* allows for indentation.
    colorMatches(text, QStringLiteral(R"re(^\s*#.*$)re"), p.preprocessorColor, Option::Lines);
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, singleQuoted, p.stringColor);
    // Allows any run of suffix letters, as in 10UL or 1.5f. In 0x1F the x after the 0 breaks the
    // match, so hexadecimal has its own rule next.
    colorMatches(text, QStringLiteral(R"re(\b\d+\.?\d*[fFlLuU]*\b)re"), p.numberColor);
    colorMatches(text, QStringLiteral(R"re(\b0x[0-9a-fA-F]+\b)re"), p.numberColor);
    // No capitalised rule follows, unlike in Swift or Java, so capitalised names keep the base
    // colour unless an earlier rule took them.
    colorMatches(text, keywords, p.keywordColor);
}

void highlightJava(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "abstract", "assert", "boolean", "break", "byte", "case", "catch", "char", "class", "const",
        "continue", "default", "do", "double", "else", "enum", "extends", "final", "finally", "float",
        "for", "goto", "if", "implements", "import", "instanceof", "int", "interface", "long", "native",
        "new", "package", "private", "protected", "public", "return", "short", "static", "strictfp",
        "super", "switch", "synchronized", "this", "throw", "throws", "transient", "try", "void",
        "volatile", "while", "true", "false", "null", "var", "record", "sealed",
    });
    const Palette p = palette(dark);
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    // Takes at most one suffix letter, as in 10L or 1.5f.
    colorMatches(text, QStringLiteral(R"re(\b\d+\.?\d*[fFdDlL]?\b)re"), p.numberColor);
    colorMatches(text, QStringLiteral(R"re(@[a-zA-Z_][a-zA-Z0-9_]*)re"), p.preprocessorColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, capitalised, p.typeColor);
}

void highlightJavaScript(ColoredText &text, bool dark)
{
    // Serves TypeScript as well, hence words such as readonly and declare. They are coloured in
    // JavaScript too, wherever they stand as whole words.
    static const QString keywords = keywordPattern({
        "async", "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default",
        "delete", "do", "else", "export", "extends", "finally", "for", "function", "if", "import", "in",
        "instanceof", "let", "new", "of", "return", "static", "super", "switch", "this", "throw", "try",
        "typeof", "var", "void", "while", "with", "yield", "true", "false", "null", "undefined",
        "interface", "type", "enum", "implements", "public", "private", "protected", "readonly",
        "abstract", "declare", "namespace", "module", "as", "from",
    });
    const Palette p = palette(dark);
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, singleQuoted, p.stringColor);
    // Template literals may span lines, and an escaped backtick doesn't end them. A ${...} part is
    // first coloured as string text; the rules below then recolour the numbers, keywords and
    // capitalised names in it.
    colorMatches(text, QStringLiteral(R"re(`(?:[^`\\]|\\.)*`)re"), p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, capitalised, p.typeColor);
}

void highlightGo(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for",
        "func", "go", "goto", "if", "import", "interface", "map", "package", "range", "return", "select",
        "struct", "switch", "type", "var", "true", "false", "nil", "iota", "any",
    });
    // Go's predeclared types are lower case, so the capitalised pattern would miss them and they
    // need a list.
    static const QString types = keywordPattern({
        "bool", "byte", "complex64", "complex128", "error", "float32", "float64", "int", "int8", "int16",
        "int32", "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr",
    });
    const Palette p = palette(dark);
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    // A backslash has no special meaning in a Go raw string, so the next backtick ends it,
    // whatever stands before. That is why the JavaScript pattern would not fit here.
    colorMatches(text, QStringLiteral(R"re(`[^`]*`)re"), p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, types, p.typeColor);
}

void highlightRust(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum", "extern",
        "false", "fn", "for", "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut", "pub",
        "ref", "return", "self", "Self", "static", "struct", "super", "trait", "true", "type", "unsafe",
        "use", "where", "while", "try",
    });
    const Palette p = palette(dark);
    // singleQuoted is left out of this list: in Rust it would pair the marks of two lifetimes, as
    // in <'a, 'b>, and colour what lies between as a string.
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    // Runs after doubleQuoted, which colours just the quoted part of r#"a"#; this adds the r and
    // the hashes on both sides.
    colorMatches(text, QStringLiteral(R"re(r#*"[\s\S]*?"#*)re"), p.stringColor);
    // Covers digit groups and typed suffixes: 1_000u32 matches as 1, _000, u and 32, and 10usize
    // as 10, u and size.
    colorMatches(text, QStringLiteral(R"re(\b\d+\.?\d*(_\d+)*[iuf]?(8|16|32|64|128|size)?\b)re"), p.numberColor);
    // Stops at the first closing bracket. In #[derive(Debug)] the capitalised rule later gives
    // Debug the type colour, while derive keeps this one.
    colorMatches(text, QStringLiteral(R"re(#\[.*?\])re"),
                 p.preprocessorColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, capitalised, p.typeColor);
}

void highlightPHP(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "abstract", "and", "array", "as", "break", "callable", "case", "catch", "class", "clone", "const",
        "continue", "declare", "default", "die", "do", "echo", "else", "elseif", "empty", "enddeclare",
        "endfor", "endforeach", "endif", "endswitch", "endwhile", "eval", "exit", "extends", "final",
        "finally", "fn", "for", "foreach", "function", "global", "goto", "if", "implements", "include",
        "include_once", "instanceof", "insteadof", "interface", "isset", "list", "match", "namespace",
        "new", "or", "print", "private", "protected", "public", "readonly", "require", "require_once",
        "return", "static", "switch", "throw", "trait", "try", "unset", "use", "var", "while", "xor",
        "yield", "true", "false", "null",
    });
    const Palette p = palette(dark);
    colorMatches(text, lineComment, p.commentColor, Option::Lines);
    // PHP has a second line comment form, which needs Option::Lines for the same reason as the
    // first.
    colorMatches(text, QStringLiteral(R"re(#.*$)re"), p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, singleQuoted, p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    // The dollar sign is escaped because a bare one would be an end anchor. With no capitalised
    // rule in this list, the type colour marks variables here, not class names.
    colorMatches(text, QStringLiteral(R"re(\$[a-zA-Z_][a-zA-Z0-9_]*)re"), p.typeColor);
    colorMatches(text, keywords, p.keywordColor);
}

} // namespace SyntaxHighlighter
