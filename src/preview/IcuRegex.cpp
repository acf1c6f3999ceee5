#include "preview/IcuRegex.h"

#include <QHash>

namespace IcuRegex {

const QList<LinearForm> &linearForms()
{
    static const QList<LinearForm> forms = {
        // Comments and long strings: an opener without a closer means no later opener has one.
        {R"re(/\*[\s\S]*?\*/)re", R"re(/\*(*COMMIT)[\s\S]*?\*/)re"},
        {R"re(<!--[\s\S]*?-->)re", R"re(<!--(*COMMIT)[\s\S]*?-->)re"},
        {R"re("""[\s\S]*?""")re", R"re("""(*COMMIT)[\s\S]*?""")re"},
        {R"re('''[\s\S]*?''')re", R"re('''(*COMMIT)[\s\S]*?''')re"},
        {R"re(```[\s\S]*?```)re", R"re(```(*COMMIT)[\s\S]*?```)re"},
        {R"re(r#*"[\s\S]*?"#*)re", R"re(r#*+"(*COMMIT)[\s\S]*?"#*)re"},
        // Escaped strings: one backtracking frame per character overflows PCRE2's stack on
        // literals of some hundred kilobytes, which then go uncoloured. An opener without a
        // closer scans to where its string can go no further (the end, or a backslash before a
        // line end); every quote it passed was escaped, and a scan from one of those follows the
        // same escapes to the same dead end, so the next search starts there (*SKIP) instead of
        // at each escaped quote in turn, which made an unclosed string quadratic.
        {R"re("(?:[^"\\]|\\.)*")re", R"re("(?:[^"\\]++|\\.)*+(*SKIP)")re"},
        {R"re('(?:[^'\\]|\\.)*')re", R"re('(?:[^'\\]++|\\.)*+(*SKIP)')re"},
        {R"re(`(?:[^`\\]|\\.)*`)re", R"re(`(?:[^`\\]++|\\.)*+(*SKIP)`)re"},
        {R"re(f"(?:[^"\\]|\\.)*")re", R"re(f"(?:[^"\\]++|\\.)*+(*SKIP)")re"},
        {R"re(f'(?:[^'\\]|\\.)*')re", R"re(f'(?:[^'\\]++|\\.)*+(*SKIP)')re"},
        {R"re(\$\{[^}]+\})re", R"re(\$\{(?!\})(*COMMIT)[^}]++\})re"},
        // Numbers: "\d+" then "\d*" split a digit run every way before failing (quadratic).
        {R"re(\b\d+\.?\d*\b)re", R"re(\b\d++\.?\d*\b)re"},
        {R"re(\b\d+\.?\d*[fFlLuU]*\b)re", R"re(\b\d++\.?\d*[fFlLuU]*\b)re"},
        {R"re(\b\d+\.?\d*[fFdDlL]?\b)re", R"re(\b\d++\.?\d*[fFdDlL]?\b)re"},
        {R"re(\b\d+\.?\d*(_\d+)*[iuf]?(8|16|32|64|128|size)?\b)re",
         R"re(\b\d++\.?\d*(_\d+)*[iuf]?(8|16|32|64|128|size)?\b)re"},
        {R"re(\b\d+\.?\d*(px|em|rem|%|vh|vw|pt|cm|mm)?\b)re", R"re(\b\d++\.?\d*(px|em|rem|%|vh|vw|pt|cm|mm)?\b)re"},
        {R"re(:\s*-?\d+\.?\d*\b)re", R"re(:\s*+-?\d++\.?\d*\b)re"},
        // Line starts: blank lines are scanned once, not once per line start.
        {R"re(^\s*#.*$)re", R"re(^\s*+(*SKIP)#.*$)re"},
        {R"re(^\s*[-*+]\s)re", R"re(^\s*+(*SKIP)[-*+]\s)re"},
        {R"re(^\s*\d+\.\s)re", R"re(^\s*+(*SKIP)\d++\.\s)re"},
        {R"re(^\s*[a-zA-Z_][a-zA-Z0-9_-]*(?=\s*:))re", R"re(^\s*+(*SKIP)[a-zA-Z_][a-zA-Z0-9_-]*+(?=\s*+:))re"},
        // Words before a look-ahead: every start inside a failed word fails alike.
        {R"re([.#]?[a-zA-Z_-][a-zA-Z0-9_-]*(?=\s*\{))re", R"re([.#]?[a-zA-Z_-][a-zA-Z0-9_-]*+(*SKIP)(?=\s*+\{))re"},
        {R"re([a-zA-Z-]+(?=\s*:))re", R"re([a-zA-Z-]++(*SKIP)(?=\s*+:))re"},
        // Up to the first "]" of the line; a failed opener skips the rest of its line.
        {R"re(#\[.*?\])re", R"re(#\[[^\]\n\x0B\f\r\x{85}\x{2028}\x{2029}]*+(*SKIP)\])re"},
        // Links: a failed text skips to its "]"; a target without ")" means no later link closes.
        {R"re(\[([^\]]+)\]\([^)]+\))re", R"re(\[([^\]]++)(*SKIP)\]\((?!\))(*COMMIT)[^)]++\))re"},
        {R"re(\[([^\]]+)\]\(([^)]+)\))re", R"re(\[([^\]]++)(*SKIP)\]\((?!\))(*COMMIT)([^)]++)\))re"},
        // Markdown spans of one line: an opener without a closer on the line means no later opener has one.
        {R"re(`(.+?)`)re", R"re(`(*COMMIT)(.+?)`)re", true},
        {R"re(\*\*\*(.+?)\*\*\*)re", R"re(\*\*\*(*COMMIT)(.+?)\*\*\*)re", true},
        {R"re(___(.+?)___)re", R"re(___(*COMMIT)(.+?)___)re", true},
        {R"re(\*\*(.+?)\*\*)re", R"re(\*\*(*COMMIT)(.+?)\*\*)re", true},
        {R"re(__(.+?)__)re", R"re(__(*COMMIT)(.+?)__)re", true},
        {R"re(\*(.+?)\*)re", R"re(\*(*COMMIT)(.+?)\*)re", true},
        {R"re((?<=\s|^)_(.+?)_(?=\s|$|[.,!?;:]))re", R"re((?<=\s|^)_(*COMMIT)(.+?)_(?=\s|$|[.,!?;:]))re", true},
        {R"re(~~(.+?)~~)re", R"re(~~(*COMMIT)(.+?)~~)re", true},
    };
    return forms;
}

QRegularExpression compile(const QString &pattern, Options options)
{
    static const QHash<QString, LinearForm> linear = [] {
        QHash<QString, LinearForm> map;
        for (const LinearForm &form : linearForms())
            map.insert(form.plain, form);
        return map;
    }();
    QString source = pattern;
    const auto it = linear.constFind(pattern);
    if (it != linear.constEnd() && (!it->singleLineOnly || options.testFlag(Option::SingleLine)))
        source = it->linear;
    QRegularExpression::PatternOptions qtOptions = QRegularExpression::UseUnicodePropertiesOption;
    if (options.testFlag(Option::Lines))
        qtOptions |= QRegularExpression::MultilineOption;
    if (options.testFlag(Option::CaseInsensitive))
        qtOptions |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QStringLiteral("(*ANY)") + source, qtOptions);
}

namespace {

// Lone surrogates replaced by U+FFFD, so the text is valid UTF-16 with the same offsets.
QString validUtf16(const QString &text)
{
    QString out;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar ch = text.at(i);
        if (!ch.isSurrogate())
            continue;
        if (ch.isHighSurrogate() && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out.isNull())
            out = text;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? text : out;
}

} // namespace

void forEachMatch(const QRegularExpression &re, const QString &subject,
                  const std::function<void(const QRegularExpressionMatch &)> &visit,
                  const std::function<bool()> &stopRequested)
{
    if (!re.isValid())
        return;
    // PCRE2 otherwise re-checks the rest of the subject on every search, which makes a
    // pass quadratic in the length of the text; the text is made valid once instead.
    const QString text = validUtf16(subject);
    const qsizetype length = text.size();
    qsizetype offset = 0;
    while (offset <= length) {
        if (stopRequested && stopRequested())
            return;
        const QRegularExpressionMatch match =
            re.match(text, offset, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.hasMatch())
            return;
        visit(match);
        const qsizetype end = match.capturedEnd(0);
        if (match.capturedLength(0) > 0) {
            offset = end;
        } else {
            offset = end + 1;
            if (offset < length && text.at(offset - 1).isHighSurrogate() && text.at(offset).isLowSurrogate())
                ++offset;
        }
    }
}

} // namespace IcuRegex
