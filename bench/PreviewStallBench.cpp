#include "PreviewStallBench.h"

#include "preview/SyntaxHighlighter.h"
#include "preview/ui/PreviewPaneController.h"
#include "preview/ui/TextPreviewView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int runPreviewStallBench(const QStringList &args)
{
    if (args.isEmpty())
        return 2;
    const QString path = args.at(0);
    const std::optional<SyntaxHighlighter::Language> language = SyntaxHighlighter::detectLanguage(QFileInfo(path).fileName());
    if (!language) {
        std::fprintf(stderr, "no language for %s\n", qPrintable(path));
        return 1;
    }
    const bool markdown = PreviewPaneController::isMarkdownExtension(QFileInfo(path).fileName());

    TextPreviewView view;
    view.setRenderMarkdown(!args.contains(QStringLiteral("source")));
    view.resize(300, 600);
    view.show();
    QCoreApplication::processEvents();

    // A timer that should fire every 5 ms: the longest gap between two firings is the longest
    // time the GUI thread was held up.
    QElapsedTimer gap;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, gap.restart()); });
    bool unreadable = false;
    QObject::connect(&view, &TextPreviewView::unreadable, [&] { unreadable = true; });

    QElapsedTimer timer;
    timer.start();
    gap.start();
    tick.start();
    view.showFile(QFile::encodeName(path), *language, markdown);
    while (view.isPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 shownMs = timer.elapsed();
    // What the view does after the text is in (laying it out, painting) runs on for a while.
    QDeadlineTimer settle(3000);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (unreadable) {
        std::fprintf(stderr, "%s cannot be shown as text\n", qPrintable(path));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(worst));
    std::fflush(stdout);
    std::fprintf(stderr, "shown after %lld ms (%s)\n", static_cast<long long>(shownMs),
                 view.isShowingRenderedMarkdown() ? "rendered" : "as text");
    return 0;
}
