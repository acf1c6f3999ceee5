// Rule lists of the scripting, query, markup and data languages, in ICU syntax; IcuRegex
// runs them.
#include "preview/SyntaxHighlighter.h"

namespace SyntaxHighlighter {

namespace {

using IcuRegex::Option;

const QString hashComment = QStringLiteral(R"re(#.*$)re");
const QString blockComment = QStringLiteral(R"re(/\*[\s\S]*?\*/)re");
const QString doubleQuoted = QStringLiteral(R"re("(?:[^"\\]|\\.)*")re");
const QString singleQuoted = QStringLiteral(R"re('(?:[^'\\]|\\.)*')re");
const QString decimalNumber = QStringLiteral(R"re(\b\d+\.?\d*\b)re");
const QString plainDoubleQuoted = QStringLiteral(R"re("[^"]*")re");
const QString plainSingleQuoted = QStringLiteral(R"re('[^']*')re");

} // namespace

void highlightPython(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif", "else",
        "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
        "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "True", "False", "None",
        "self", "cls", "match", "case", "type",
    });
    static const QString builtins = keywordPattern({
        "int", "float", "str", "bool", "list", "dict", "set", "tuple", "bytes", "object", "type", "range",
        "enumerate", "zip", "map", "filter", "print", "len", "open", "input", "format", "isinstance",
        "hasattr", "getattr", "setattr",
    });
    const Palette p = palette(dark);
    colorMatches(text, hashComment, p.commentColor, Option::Lines);
    colorMatches(text, QStringLiteral(R"re("""[\s\S]*?""")re"), p.stringColor);
    colorMatches(text, QStringLiteral(R"re('''[\s\S]*?''')re"), p.stringColor);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, singleQuoted, p.stringColor);
    colorMatches(text, QStringLiteral(R"re(f"(?:[^"\\]|\\.)*")re"), p.stringColor);
    colorMatches(text, QStringLiteral(R"re(f'(?:[^'\\]|\\.)*')re"), p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, QStringLiteral(R"re(@[a-zA-Z_][a-zA-Z0-9_]*)re"), p.preprocessorColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, builtins, p.builtinColor);
}

void highlightRuby(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "alias", "and", "begin", "break", "case", "class", "def", "defined", "do", "else", "elsif", "end",
        "ensure", "false", "for", "if", "in", "module", "next", "nil", "not", "or", "redo", "rescue",
        "retry", "return", "self", "super", "then", "true", "undef", "unless", "until", "when", "while",
        "yield", "require", "require_relative", "include", "extend", "attr_reader", "attr_writer",
        "attr_accessor", "private", "protected", "public",
    });
    const Palette p = palette(dark);
    colorMatches(text, hashComment, p.commentColor, Option::Lines);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, singleQuoted, p.stringColor);
    colorMatches(text, QStringLiteral(R"re(:[a-zA-Z_][a-zA-Z0-9_]*)re"), p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, keywords, p.keywordColor);
    colorMatches(text, QStringLiteral(R"re(@[a-zA-Z_][a-zA-Z0-9_]*)re"), p.typeColor);
}

void highlightShell(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do", "done", "in",
        "function", "return", "exit", "break", "continue", "export", "source", "alias", "unalias", "local",
        "readonly", "declare", "typeset", "set", "unset", "shift", "echo", "printf", "read", "cd", "pwd",
        "ls", "cp", "mv", "rm", "mkdir", "rmdir", "cat", "grep", "sed", "awk", "find", "xargs", "sudo",
        "chmod", "chown", "curl", "wget",
    });
    const Palette p = palette(dark);
    colorMatches(text, hashComment, p.commentColor, Option::Lines);
    colorMatches(text, doubleQuoted, p.stringColor);
    colorMatches(text, plainSingleQuoted, p.stringColor);
    colorMatches(text, QStringLiteral(R"re(\$[a-zA-Z_][a-zA-Z0-9_]*)re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(\$\{[^}]+\})re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(\b\d+\b)re"), p.numberColor);
    colorMatches(text, keywords, p.keywordColor);
}

void highlightSQL(ColoredText &text, bool dark)
{
    static const QString keywords = keywordPattern({
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "IS", "NULL", "INSERT", "INTO", "VALUES",
        "UPDATE", "SET", "DELETE", "CREATE", "TABLE", "ALTER", "DROP", "INDEX", "VIEW", "JOIN", "LEFT",
        "RIGHT", "INNER", "OUTER", "ON", "AS", "ORDER", "BY", "ASC", "DESC", "GROUP", "HAVING", "LIMIT",
        "OFFSET", "UNION", "ALL", "DISTINCT", "COUNT", "SUM", "AVG", "MIN", "MAX", "CASE", "WHEN", "THEN",
        "ELSE", "END", "TRUE", "FALSE", "LIKE", "BETWEEN", "EXISTS", "PRIMARY", "KEY", "FOREIGN",
        "REFERENCES", "CONSTRAINT", "DEFAULT", "AUTO_INCREMENT", "VARCHAR", "INT", "INTEGER", "TEXT",
        "BOOLEAN", "DATE", "TIMESTAMP",
    });
    const Palette p = palette(dark);
    colorMatches(text, QStringLiteral(R"re(--.*$)re"), p.commentColor, Option::Lines);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, singleQuoted, p.stringColor);
    colorMatches(text, decimalNumber, p.numberColor);
    colorMatches(text, keywords, p.keywordColor, Option::CaseInsensitive);
}

void highlightMarkup(ColoredText &text, bool dark)
{
    const Palette p = palette(dark);
    colorMatches(text, QStringLiteral(R"re(<!--[\s\S]*?-->)re"), p.commentColor);
    colorMatches(text, QStringLiteral(R"re(</?[a-zA-Z][a-zA-Z0-9]*)re"), p.keywordColor);
    colorMatches(text, QStringLiteral(R"re(/?>)re"), p.keywordColor);
    colorMatches(text, QStringLiteral(R"re(\s[a-zA-Z-]+(?==))re"), p.typeColor);
    colorMatches(text, plainDoubleQuoted, p.stringColor);
    colorMatches(text, plainSingleQuoted, p.stringColor);
}

void highlightCSS(ColoredText &text, bool dark)
{
    const Palette p = palette(dark);
    colorMatches(text, blockComment, p.commentColor);
    colorMatches(text, QStringLiteral(R"re([.#]?[a-zA-Z_-][a-zA-Z0-9_-]*(?=\s*\{))re"), p.keywordColor);
    colorMatches(text, QStringLiteral(R"re([a-zA-Z-]+(?=\s*:))re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(#[0-9a-fA-F]{3,8}\b)re"), p.numberColor);
    colorMatches(text, QStringLiteral(R"re(\b\d+\.?\d*(px|em|rem|%|vh|vw|pt|cm|mm)?\b)re"), p.numberColor);
    colorMatches(text, plainDoubleQuoted, p.stringColor);
    colorMatches(text, plainSingleQuoted, p.stringColor);
}

void highlightJSON(ColoredText &text, bool dark)
{
    const Palette p = palette(dark);
    colorMatches(text, QStringLiteral(R"re("[^"]*"(?=\s*:))re"), p.keywordColor);
    colorMatches(text, QStringLiteral(R"re(:\s*"[^"]*")re"), p.stringColor);
    colorMatches(text, QStringLiteral(R"re(:\s*-?\d+\.?\d*([eE][+-]?\d+)?)re"), p.numberColor);
    colorMatches(text, QStringLiteral(R"re(:\s*(true|false|null)\b)re"), p.keywordColor);
}

void highlightYAML(ColoredText &text, bool dark)
{
    const Palette p = palette(dark);
    colorMatches(text, hashComment, p.commentColor, Option::Lines);
    colorMatches(text, QStringLiteral(R"re(^\s*[a-zA-Z_][a-zA-Z0-9_-]*(?=\s*:))re"), p.keywordColor,
                 Option::Lines);
    colorMatches(text, plainDoubleQuoted, p.stringColor);
    colorMatches(text, plainSingleQuoted, p.stringColor);
    colorMatches(text, QStringLiteral(R"re(:\s*-?\d+\.?\d*\b)re"), p.numberColor);
    colorMatches(text, QStringLiteral(R"re(:\s*(true|false|yes|no|on|off|null|~)\b)re"), p.keywordColor);
}

void highlightMarkdown(ColoredText &text, bool dark)
{
    const Palette p = palette(dark);
    colorMatches(text, QStringLiteral(R"re(^#+\s.*$)re"), p.keywordColor, Option::Lines);
    colorMatches(text, QStringLiteral(R"re(\*\*[^*]+\*\*)re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(__[^_]+__)re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(\*[^*]+\*)re"), p.builtinColor);
    colorMatches(text, QStringLiteral(R"re(_[^_]+_)re"), p.builtinColor);
    colorMatches(text, QStringLiteral(R"re(`[^`]+`)re"), p.stringColor);
    colorMatches(text, QStringLiteral(R"re(```[\s\S]*?```)re"), p.stringColor);
    colorMatches(text, QStringLiteral(R"re(\[([^\]]+)\]\([^)]+\))re"), p.typeColor);
    colorMatches(text, QStringLiteral(R"re(^\s*[-*+]\s)re"), p.keywordColor, Option::Lines);
    colorMatches(text, QStringLiteral(R"re(^\s*\d+\.\s)re"), p.keywordColor, Option::Lines);
}

} // namespace SyntaxHighlighter
