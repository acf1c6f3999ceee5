/*
 * Times syntax highlighting and Markdown rendering directly, without a window. The highlight and
 * Markdown benches read a file first and start the clock afterwards, so disk time stays out of the
 * figures. The hostile bench builds its own inputs from a short head and a repeated unit, saves
 * each one, and colours the text in memory once per language. Results go to stdout and are flushed
 * at once; the single-file benches put their timings on stderr. Status 2 means unusable arguments,
 * 1 a failure while working.
 */
#include "HighlightBench.h"

#include "preview/MarkdownRenderer.h"
#include "preview/PreviewFileReader.h"
#include "preview/SyntaxHighlighter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

// Larger than the preview's limit, so the bench can also time bigger inputs.
constexpr qint64 benchReadLimit = qint64(1) << 30;

// Prints the reason itself when nothing can be read, so callers only have to return a failure
// status.
std::optional<QString> readFile(const QString &path)
{
    std::optional<QString> text = PreviewFileReader::readText(QFile::encodeName(path), benchReadLimit);
    if (!text)
        std::fprintf(stderr, "cannot read %s as UTF-8 text\n", qPrintable(path));
    return text;
}

} // namespace

int runHighlightBench(const QStringList &args)
{
    if (args.isEmpty())
        return 2;
    const std::optional<QString> text = readFile(args.at(0));
    if (!text)
        return 1;

    QElapsedTimer timer;
    timer.start();
    // A given LANGUAGE replaces detection, so the same file can be timed under other rules. Either
    // way the lookup falls within the first timing.
    std::optional<SyntaxHighlighter::Language> language = args.size() > 1
        ? SyntaxHighlighter::languageFromRawValue(args.at(1))
        : SyntaxHighlighter::detectLanguage(QFileInfo(args.at(0)).fileName());
    // Covers both an unknown LANGUAGE and a file name that no language matches.
    if (!language) {
        std::fprintf(stderr, "no language for %s\n", qPrintable(args.at(0)));
        return 1;
    }
    const ColoredText colored = SyntaxHighlighter::colorize(*text, *language, false);
    const QList<ColorRun> runs = colored.runs();
    const qint64 colourNs = timer.nsecsElapsed();
    timer.restart();
    // Timed apart from the colouring, since this conversion works on the finished result.
    const StyledText styled = SyntaxHighlighter::styled(colored);
    const qint64 styleNs = timer.nsecsElapsed();

    std::printf("%lld\n", static_cast<long long>(runs.size()));
    // Keeps the count ahead of the stderr lines when both streams go to the same place, because a
    // redirected stdout is buffered.
    std::fflush(stdout);
    std::fprintf(stderr, "language: %s, %lld UTF-16 units\n", qPrintable(SyntaxHighlighter::rawValue(*language)),
                 static_cast<long long>(text->size()));
    std::fprintf(stderr, "elapsed: %.3f ms (detect and colour)\n", colourNs / 1e6);
    std::fprintf(stderr, "styled: %.3f ms (%lld runs)\n", styleNs / 1e6, static_cast<long long>(styled.runs().size()));
    return 0;
}

namespace {

struct HostileInput {
    const char *name;
    QString head;
    QString unit; // repeated after the head up to the size
};

QList<HostileInput> hostileInputs()
{
    // The units hold sequences that almost close what was opened. In "unclosed-double" every quote
    // in the unit is escaped; in "backslash-runs" 63 backslashes form 31 pairs and one more that
    // escapes the quote. The heredoc's EOF never returns on a line of its own.
    return {
        {"unclosed-double", QStringLiteral("x = \""), QStringLiteral(R"({\"key\": \"value\"}, )")},
        {"unclosed-single", QStringLiteral("x = '"), QStringLiteral(R"(\'a\', )")},
        {"unclosed-backtick", QStringLiteral("x = `"), QStringLiteral(R"(\`a\` )")},
        {"unclosed-fstring", QStringLiteral("x = f\""), QStringLiteral(R"(\"a )")},
        {"backslash-runs", QStringLiteral("\""), QString(63, QLatin1Char('\\')) + QStringLiteral("\" ")},
        {"backslash-lines", QStringLiteral("\""), QStringLiteral("a\\\n\"\\\"")},
        {"unclosed-block-comment", QStringLiteral("/*"), QStringLiteral("/* x ")},
        {"unclosed-markup-comment", QStringLiteral("<!--"), QStringLiteral("<!- \"a\" ")},
        {"unclosed-triple-quote", QStringLiteral("\"\"\""), QStringLiteral("\"\" x ")},
        {"unclosed-raw-string", QStringLiteral("r#\""), QStringLiteral("\"# r#\"")},
        {"unclosed-fence", QStringLiteral("```"), QStringLiteral("`` x ")},
        {"unclosed-substitution", QStringLiteral("${"), QStringLiteral("${a ")},
        {"heredoc", QStringLiteral("cat <<EOF\n"), QStringLiteral("line \"$x \\\" ${y 'z\n")},
        {"unclosed-link", QStringLiteral("["), QStringLiteral("[a](b ")},
    };
}

// Cuts at the exact size, even inside a unit. For size 8, "unclosed-link" grows from 1 to 7 to 13
// characters and is cut back to 8. The unit must not be empty, or the loop would not end.
QString repeated(const HostileInput &input, qsizetype size)
{
    QString text = input.head;
    // The last append can pass the size by less than one unit, so this room avoids a reallocation.
    text.reserve(size + input.unit.size());
    while (text.size() < size)
        text += input.unit;
    text.truncate(size);
    return text;
}

} // namespace

int runHostileHighlightBench(const QStringList &args)
{
    if (args.isEmpty())
        return 2;
    const QDir folder(args.at(0));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder.path()));
        return 1;
    }
    // The default of 256 gives 262144 UTF-16 units. The inputs are plain ASCII, so the saved files
    // have the same number of bytes. Text that is not a number becomes 0 and is refused below.
    const qsizetype size = (args.size() > 1 ? args.at(1).toLongLong() : 256) * 1024;
    if (size <= 0)
        return 2;
    using SyntaxHighlighter::Language;
    // One language per rule list.
    const Language families[] = {Language::swift, Language::cpp,  Language::java,     Language::javascript,
                                 Language::go,    Language::rust, Language::php,      Language::python,
                                 Language::ruby,  Language::shell, Language::sql,     Language::html,
                                 Language::css,   Language::json, Language::yaml,     Language::markdown};
    for (const HostileInput &input : hostileInputs()) {
        const QString text = repeated(input, size);
        // The name in the file matches the first column of the output, so timings of other tools
        // can be set beside these.
        QFile file(folder.filePath(QString::fromLatin1(input.name) + QStringLiteral(".txt")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        for (Language language : families) {
            QElapsedTimer timer;
            timer.start();
            // Works on the text in memory with the language given, so neither the file nor
            // detection affects the time.
            const ColoredText colored = SyntaxHighlighter::colorize(text, language, false);
            std::printf("%s %s %.1f\n", input.name, qPrintable(SyntaxHighlighter::rawValue(language)),
                        timer.nsecsElapsed() / 1e6);
            // Shows each pair as soon as it is done, so a slow one can be told from the last line
            // printed.
            std::fflush(stdout);
        }
    }
    return 0;
}

int runMarkdownBench(const QStringList &args)
{
    if (args.isEmpty())
        return 2;
    const std::optional<QString> text = readFile(args.at(0));
    if (!text)
        return 1;

    QElapsedTimer timer;
    timer.start();
    const StyledText rendered = MarkdownRenderer::renderMarkdownDocument(*text, false, QColor());
    const qint64 ns = timer.nsecsElapsed();

    // Counts newline characters, so a last line without one is not included: "a\nb" counts as 1.
    std::printf("%lld runs, %lld lines\n", static_cast<long long>(rendered.runs().size()),
                static_cast<long long>(rendered.text().count(QLatin1Char('\n'))));
    std::fflush(stdout);
    std::fprintf(stderr, "elapsed: %.3f ms\n", ns / 1e6);
    return 0;
}
