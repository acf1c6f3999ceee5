#include "HighlightBench.h"

#include "preview/MarkdownRenderer.h"
#include "preview/PreviewFileReader.h"
#include "preview/SyntaxHighlighter.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

// Larger than the preview's limit, so the bench can also time bigger inputs.
constexpr qint64 benchReadLimit = qint64(1) << 30;

std::optional<QString> readFile(const QString &path)
{
    std::optional<QString> text = PreviewFileReader::readText(path, benchReadLimit);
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
    std::optional<SyntaxHighlighter::Language> language = args.size() > 1
        ? SyntaxHighlighter::languageFromRawValue(args.at(1))
        : SyntaxHighlighter::detectLanguage(QFileInfo(args.at(0)).fileName());
    if (!language) {
        std::fprintf(stderr, "no language for %s\n", qPrintable(args.at(0)));
        return 1;
    }
    const ColoredText colored = SyntaxHighlighter::colorize(*text, *language, false);
    const QList<ColorRun> runs = colored.runs();
    const qint64 colourNs = timer.nsecsElapsed();
    timer.restart();
    const StyledText styled = SyntaxHighlighter::styled(colored);
    const qint64 styleNs = timer.nsecsElapsed();

    std::printf("%lld\n", static_cast<long long>(runs.size()));
    std::fflush(stdout);
    std::fprintf(stderr, "language: %s, %lld UTF-16 units\n", qPrintable(SyntaxHighlighter::rawValue(*language)),
                 static_cast<long long>(text->size()));
    std::fprintf(stderr, "elapsed: %.3f ms (detect and colour)\n", colourNs / 1e6);
    std::fprintf(stderr, "styled: %.3f ms (%lld runs)\n", styleNs / 1e6, static_cast<long long>(styled.runs().size()));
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

    std::printf("%lld runs, %lld lines\n", static_cast<long long>(rendered.runs().size()),
                static_cast<long long>(rendered.text().count(QLatin1Char('\n'))));
    std::fflush(stdout);
    std::fprintf(stderr, "elapsed: %.3f ms\n", ns / 1e6);
    return 0;
}
