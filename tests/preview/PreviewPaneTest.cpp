/*
 * Drives PreviewPaneController with files in a temporary home and checks whether it ends up
 * showing the placeholder, the text view or the Quick Look view. showPreview() only starts the
 * work; isPending() stays true until the answer is in, so show() waits through settle(), while
 * request() leaves the pane mid-way for the tests about late answers. What the text view shows is
 * compared with what SyntaxHighlighter or MarkdownRenderer return directly for the same text and
 * dark flag. Image tests wait further, until the picture or the refusal appears.
 */
#include "filesystem/FileSystemModel.h"
#include "preview/MarkdownRenderer.h"
#include "preview/SyntaxHighlighter.h"
#include "platform/NativePath.h"
#include "platform/ui/ElidedLabel.h"
#include "preview/ui/PreviewPaneController.h"
#include "preview/ui/QuickLookView.h"
#include "preview/ui/TextPreviewView.h"

#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/UserInput.h"
#include "support/WorkGate.h"

#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Presentation = PreviewPaneController::Presentation;
using SyntaxHighlighter::Language;

namespace {

class PreviewPaneTest : public TempHomeTest
{
protected:
    PreviewPaneTest() { pane.resize(400, 600); }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(tempHome.home()).filePath(name);
        // The file is flushed and closed by its destructor when the function returns, so the bytes
        // are on disk before a caller uses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Asks for the preview without waiting for it.
    void request(const QString &path) { pane.showPreview(std::optional<QUrl>(QUrl::fromLocalFile(path))); }
    // Asks for it and waits until it is shown.
    void show(const QString &path)
    {
        request(path);
        EXPECT_TRUE(settle());
    }

    // This may be called when nothing is pending. show() merely EXPECTs success, so tests that
    // cannot go on without a result call it again under ASSERT_TRUE.
    bool settle()
    {
        return waitUntil([&] { return !pane.isPending(); });
    }

    TextPreviewView *text() const { return pane.textPreviewView(); }

    PreviewPaneController pane;
};

TEST_F(PreviewPaneTest, EmptyStateShowsOnlyThePlaceholderImage)
{
    // The pane starts from a shown file, so the checks below prove that clearing it resets the
    // labels and the item, not that they were never set.
    show(write("photo.jpeg", "not really"));
    ASSERT_EQ(pane.presentation(), Presentation::QuickLook);

    // showPreview() takes an optional FileItem or an optional QUrl, so a bare std::nullopt would
    // not tell which one is meant.
    pane.showPreview(std::optional<FileItem>());
    EXPECT_EQ(pane.presentation(), Presentation::Placeholder);
    // isHidden() reports the widget's own state. isVisible() would be false for every child here,
    // since the pane itself is never shown in this test.
    EXPECT_TRUE(pane.placeholderLabel()->isHidden());
    EXPECT_TRUE(pane.fileInfoLabel()->isHidden());
    EXPECT_TRUE(pane.markdownToggleButton()->isHidden());
    EXPECT_FALSE(pane.quickLookView()->hasItem());
    EXPECT_EQ(pane.currentURL(), std::nullopt);
    EXPECT_EQ(pane.objectName(), QStringLiteral("previewPane"));
}

TEST_F(PreviewPaneTest, MissingFileSaysFileNotFound)
{
    // A link whose target is gone counts as missing too.
    const QString dangling = QDir(tempHome.home()).filePath("dangling.swift");
    ASSERT_TRUE(QFile::link(QDir(tempHome.home()).filePath("nowhere.swift"), dangling));
    for (const QString &path : {QDir(tempHome.home()).filePath("gone.swift"), dangling}) {
        SCOPED_TRACE(path.toStdString());
        // A readable file comes first in each round, so the info label has been filled and must be
        // hidden again by the missing one.
        show(write("before.txt", "x\n"));
        show(path);
        EXPECT_EQ(pane.presentation(), Presentation::Placeholder);
        EXPECT_FALSE(pane.placeholderLabel()->isHidden());
        EXPECT_EQ(pane.placeholderLabel()->text(), QStringLiteral("File not found"));
        EXPECT_TRUE(pane.fileInfoLabel()->isHidden());
    }
}

TEST_F(PreviewPaneTest, TextFileIsHighlightedOffTheGuiThreadAsSynchronously)
{
    const QByteArray source = "import Foundation\n// note\nlet x = 42\n";
    show(write("main.swift", source));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane.presentation(), Presentation::Text);
    EXPECT_EQ(pane.fileInfoLabel()->fullText(), QStringLiteral("main.swift"));
    EXPECT_FALSE(pane.fileInfoLabel()->isHidden());
    EXPECT_TRUE(pane.markdownToggleButton()->isHidden());
    EXPECT_FALSE(text()->isShowingRenderedMarkdown());
    EXPECT_EQ(text()->codeView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(text()->codeView()->document()->toPlainText(), QString::fromUtf8(source));
    // The view's result must equal a direct call with the same text, language and dark flag,
    // formats included.
    EXPECT_EQ(text()->shownText(), SyntaxHighlighter::highlight(QString::fromUtf8(source), Language::swift, text()->isDark()));
    EXPECT_EQ(text()->codeView()->verticalScrollBar()->value(), 0);

    // The document carries the colours: "import" in the keyword colour, "42" a number.
    const QTextDocument *doc = text()->codeView()->document();
    const auto palette = SyntaxHighlighter::palette(text()->isDark());
    EXPECT_EQ(doc->begin().begin().fragment().charFormat().foreground().color(), palette.keywordColor);
    const QTextBlock last = doc->findBlockByNumber(2);
    QTextCursor cursor(last);
    // QTextCursor::charFormat() gives the format of the character before the cursor. In "let x =
    // 42" the "4" is at 8, so the cursor goes to 9.
    cursor.setPosition(last.position() + 9);
    EXPECT_EQ(cursor.charFormat().foreground().color(), palette.numberColor);
}

// Minified JSON or JavaScript is one line of megabytes. The code view lays out each block whole,
// so such a line reaches it in pieces that follow each other; nothing of the text is lost.
TEST_F(PreviewPaneTest, AVeryLongLineIsShownWholeInPiecesTheViewCanLayOut)
{
    QString line = QStringLiteral("[");
    // The last addition is cut so that the line has exactly 998 units. The quote then takes index
    // 998, and the emoji's halves take 999 and 1000, so a cut after 1000 units would split the
    // pair.
    while (line.size() < 998)
        line += QStringLiteral("{\"k\":1},").left(998 - line.size());
    line += QStringLiteral("\"\U0001F600"); // the emoji's two halves straddle the 1000th unit
    while (line.size() < 300000)
        line += QStringLiteral("{\"k\":\"v\"},");
    const QString exact(1000, QLatin1Char('a')); // a line at the limit stays one block
    const QString source = line + QLatin1Char('\n') + exact + QStringLiteral("\nshort\n");
    show(write("data.json", source.toUtf8()));
    ASSERT_TRUE(settle());
    ASSERT_EQ(pane.presentation(), Presentation::Text);

    const QTextDocument *doc = text()->codeView()->document();
    QString joined;
    qsizetype longest = 0;
    int blocks = 0;
    // Rebuilds the source from the blocks. A break between two pieces of the long line adds
    // nothing; real line ends are put back around the two recognisable lines, `exact` and "short".
    // The long line has no letter "a", so none of its pieces can be taken for `exact`.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next(), ++blocks) {
        const QString piece = block.text();
        longest = std::max(longest, piece.size());
        EXPECT_FALSE(!piece.isEmpty() && piece.back().isHighSurrogate()) << "block " << blocks;
        if (piece == exact)
            joined += QLatin1Char('\n'); // the end of the long line
        joined += piece;
        if (piece == exact || piece == QLatin1String("short"))
            joined += QLatin1Char('\n');
    }
    // One unit over 1000 is allowed so that a piece can take in the second half of a surrogate
    // pair.
    EXPECT_LE(longest, 1001);
    // 300000 / 1001 is 299, and the two short lines make it 301. This is a lower bound, since the
    // empty last block and the rounding add more.
    EXPECT_GE(blocks, 300000 / 1001 + 2);
    EXPECT_EQ(joined, source) << "the pieces are the text, in order";
    EXPECT_EQ(text()->currentText(), source) << "the text kept for re-display is the file's";

    // Copying gives the file's text, not a line break between the pieces of a line: all of it,
    // and a selection across a piece's end.
    PreviewCodeView *view = text()->codeView();
    pane.show();
    ASSERT_TRUE(UserInput::activate(&pane));
    // Key presses go to the focused widget, so the window is activated and the view clicked before
    // the shortcuts are sent.
    UserInput::click(view->viewport());
    ASSERT_TRUE(UserInput::key(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(UserInput::key(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
    QTextCursor across(view->document());
    // The first piece ends near position 1000, and the break after it takes one document position.
    // The selection from 990 to 1010 therefore spans 20 positions but 19 units of the file, hence
    // mid(990, 19).
    across.setPosition(990);
    across.setPosition(1010, QTextCursor::KeepAnchor);
    view->setTextCursor(across);
    ASSERT_TRUE(UserInput::key(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source.mid(990, 19));
}

TEST_F(PreviewPaneTest, MarkdownRendersAndTogglesToSourceWithoutRereading)
{
    const QByteArray markdown = "# Title\n\nSome **bold** and [a link](https://example.org).\n";
    const QString path = write("README.MD", markdown);
    show(path);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pane.isMarkdownFile());
    EXPECT_FALSE(pane.markdownToggleButton()->isHidden());
    EXPECT_EQ(pane.markdownToggleButton()->text(), QStringLiteral("Rendered"));
    EXPECT_TRUE(text()->isShowingRenderedMarkdown());
    EXPECT_EQ(text()->markdownView()->lineWrapMode(), QTextEdit::WidgetWidth);
    // The link colour must come from the pane's own palette, as the view uses it; another colour
    // would make the formats differ although the text is equal.
    const StyledText rendered = MarkdownRenderer::renderMarkdownDocument(QString::fromUtf8(markdown), text()->isDark(),
                                                                         pane.palette().color(QPalette::Link));
    EXPECT_EQ(text()->shownText(), rendered);
    EXPECT_EQ(text()->markdownView()->document()->toPlainText(), rendered.text());
    EXPECT_EQ(pane.cachedMarkdownContent(), QString::fromUtf8(markdown));

    // Toggling re-uses the cached text even after the file is gone.
    ASSERT_TRUE(QFile::remove(path));
    pane.markdownToggleButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pane.renderMarkdown());
    EXPECT_EQ(pane.markdownToggleButton()->text(), QStringLiteral("Source"));
    EXPECT_FALSE(pane.markdownToggleButton()->isChecked());
    EXPECT_FALSE(text()->isShowingRenderedMarkdown());
    EXPECT_EQ(text()->shownText(), SyntaxHighlighter::highlight(QString::fromUtf8(markdown), Language::markdown, text()->isDark()));

    // The choice survives a change of file.
    show(write("other.markdown", "*x*"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane.markdownToggleButton()->text(), QStringLiteral("Source"));
    EXPECT_FALSE(text()->isShowingRenderedMarkdown());
    EXPECT_EQ(text()->codeView()->document()->toPlainText(), QStringLiteral("*x*"));

    // Not Markdown: the toggle hides; mdown is not a Markdown extension.
    show(write("notes.mdown", "x"));
    // The file is readable text, but its extension maps to no language, and that alone sends it to
    // Quick Look.
    EXPECT_TRUE(pane.markdownToggleButton()->isHidden());
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
}

// Rendered, Markdown of some hundred thousand paragraphs held the window up for minutes while the
// view laid it out, and one paragraph of megabytes for seconds. Past 200,000 lines, or with a line
// of more than 100,000 characters, it is shown as its highlighted source instead.
TEST_F(PreviewPaneTest, MarkdownTooLargeToRenderIsShownAsSource)
{
    QString manyLines;
    // The loop runs 66,667 times with three lines each, which makes 200,001 lines, just past the
    // limit.
    for (int lines = 0; lines <= 200'000; lines += 3)
        manyLines += QStringLiteral("# Title\n\nsome *text* here\n");
    QString longLine = QStringLiteral("# Title\n\n");
    // The 9 added is the length of "# Title\n\n", so it is the last line itself that exceeds
    // 100,000 characters, not merely the whole text.
    while (longLine.size() <= 100'000 + 9)
        longLine += QStringLiteral("some *text* here ");
    QString atTheLimits;
    // This gives 66,666 rounds or 199,998 lines, and the line of "w" makes 199,999. That last line
    // has exactly 100,000 characters, which still counts as within the limit.
    for (int lines = 0; lines < 200'000 - 3; lines += 3)
        atTheLimits += QStringLiteral("# T\n\nx\n");
    atTheLimits += QString(100'000, QLatin1Char('w'));
    const struct {
        const char *name;
        QString markdown;
        bool rendered;
    } cases[] = {
        {"lines.md", manyLines, false},
        {"line.md", longLine, false},
        {"limits.md", atTheLimits, true},
        {"short.md", QStringLiteral("# Title\n\nsome *text* here\n"), true},
    };
    pane.show();
    ASSERT_TRUE(UserInput::activate(&pane));
    QPushButton *toggle = pane.markdownToggleButton();
    // The two oversized files come first, so the rows after them also prove that the toggle is
    // enabled and checked again for a file that can be rendered.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        show(write(row.name, row.markdown.toUtf8()));
        ASSERT_TRUE(settle());
        EXPECT_EQ(pane.presentation(), Presentation::Text);
        // The user's choice and what is on screen are separate states: renderMarkdown() stays true
        // even while an oversized file is shown as source.
        EXPECT_TRUE(pane.renderMarkdown());
        EXPECT_EQ(text()->isShowingRenderedMarkdown(), row.rendered);
        // The header says what is shown: a text shown as source says "Source" and cannot be
        // switched to a rendering it would not get; the next file is back to the choice.
        EXPECT_FALSE(toggle->isHidden());
        EXPECT_EQ(toggle->isChecked(), row.rendered);
        EXPECT_EQ(toggle->text(), row.rendered ? QStringLiteral("Rendered") : QStringLiteral("Source"));
        EXPECT_EQ(toggle->isEnabled(), row.rendered);
        if (!row.rendered) {
            // The button is disabled, so the click must change nothing: no work is started, and
            // the choice, the title and the view stay as they were.
            UserInput::click(toggle);
            EXPECT_FALSE(text()->isPending());
            EXPECT_TRUE(pane.renderMarkdown());
            EXPECT_FALSE(toggle->isChecked());
            EXPECT_EQ(toggle->text(), QStringLiteral("Source"));
            EXPECT_FALSE(text()->isShowingRenderedMarkdown());
            // Line feeds are left out of the comparison because the code view breaks a very long
            // line into several blocks, and toPlainText() reports each of those breaks as a line
            // feed.
            EXPECT_EQ(text()->codeView()->document()->toPlainText().remove(QLatin1Char('\n')),
                      QString(row.markdown).remove(QLatin1Char('\n')));
            EXPECT_EQ(text()->shownText(), SyntaxHighlighter::highlight(row.markdown, Language::markdown, text()->isDark()));
        }
    }
}

TEST_F(PreviewPaneTest, SizeGateSendsLargeFilesToQuickLook)
{
    // Each line is 1,000 bytes with its line feed, so 5,000 of them hit the limit exactly. That is
    // far below the line limits for rendering, so size alone decides between this file and the
    // next, which has one byte more.
    QByteArray line(999, 'a');
    line += '\n';
    QByteArray exact;
    while (exact.size() < 5'000'000)
        exact += line;
    ASSERT_EQ(exact.size(), 5'000'000);

    show(write("big.md", exact));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane.presentation(), Presentation::Text);
    EXPECT_TRUE(text()->isShowingRenderedMarkdown());

    show(write("bigger.md", exact + 'b'));
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
    // The toggle goes by the file's name, so it stays available although no text was read and
    // nothing is cached.
    EXPECT_FALSE(pane.markdownToggleButton()->isHidden());
    EXPECT_EQ(pane.cachedMarkdownContent(), std::nullopt);
    EXPECT_FALSE(text()->isPending());

    // Toggling without cached text changes only the flag and the title.
    pane.markdownToggleButton()->click();
    EXPECT_EQ(pane.markdownToggleButton()->text(), QStringLiteral("Source"));
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
}

TEST_F(PreviewPaneTest, UnreadableTextGoesToQuickLookWithFacts)
{
    // The extension promises text, but 0xE9 followed by a space is not valid UTF-8. The pane then
    // falls back to Quick Look instead of showing replacement characters.
    show(write("latin1.txt", "caf\xE9 au lait\n"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
    EXPECT_EQ(pane.quickLookView()->item().name, QStringLiteral("latin1.txt"));

    const QString folder = QDir(tempHome.home()).filePath("dir.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    show(folder);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
    EXPECT_EQ(pane.fileInfoLabel()->fullText(), QStringLiteral("dir.json"));

    // Named like source but not regular files: never read, never waited on.
    const QString fifo = QDir(tempHome.home()).filePath("pipe.c");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = QDir(tempHome.home()).filePath("zero.md");
    // A link is used so that the type check has to look at the target: the link's own name and
    // location are those of an ordinary Markdown file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString &path : {fifo, device}) {
        show(path);
        // Reaching the end of this wait is part of the test, since a blocking open of the FIFO or
        // an endless read of the device would keep the pane pending.
        ASSERT_TRUE(settle());
        EXPECT_EQ(pane.presentation(), Presentation::QuickLook) << path.toStdString();
        EXPECT_EQ(pane.cachedMarkdownContent(), std::nullopt);
    }
}

TEST_F(PreviewPaneTest, BinaryFileShowsIconAndFacts)
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 7);
    show(write("blob.bin", bytes));
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
    // That no image appears cannot be waited for, so a fixed time is given in which a wrong one
    // could still arrive.
    spinEventLoop(100);
    const QuickLookView *view = pane.quickLookView();
    EXPECT_FALSE(view->isShowingImage());
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("quickLookName"))->text(), QStringLiteral("blob.bin"));
    const QString facts = view->factsText();
    EXPECT_TRUE(facts.contains(QStringLiteral("Size: ")));
    // The number is formatted by the locale, as group separators differ between systems and a
    // literal "3000" or "3,000" would not match everywhere.
    EXPECT_TRUE(facts.contains(QLocale().toString(3000) + QStringLiteral(" bytes")));
    EXPECT_TRUE(facts.contains(QStringLiteral("Modified: ")));
    EXPECT_TRUE(facts.contains(QStringLiteral("Kind: ")));
}

TEST_F(PreviewPaneTest, ANameThatIsNotUtf8IsShownAsTheListShowsIt)
{
    // The name has a byte that is not UTF-8 and a line feed. The first must appear as the text
    // "\xFF" and the second as an arrow sign, so that the name stays on one line and no byte is
    // lost from sight.
    const QByteArray path = QFile::encodeName(tempHome.home()) + "/blob\xff\n.bin";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x01\x02\x03", 3), 3);
    ::close(fd);
    // The item as a folder listing makes it, and as a URL (the Quick Look panel's way).
    const DirectoryListingResult listed = FileSystemModel::listDirectory(QUrl::fromLocalFile(tempHome.home()));
    ASSERT_TRUE(listed.isSuccess());
    // The item is found by its native bytes, because its displayed name is the very thing under
    // test.
    const auto item = std::find_if(listed.items().begin(), listed.items().end(),
                                   [&](const FileItem &candidate) { return candidate.nativePath() == path; });
    ASSERT_NE(item, listed.items().end());
    const QString shown = QString::fromUtf8("blob\\xFF\xe2\x86\xb5.bin");
    // Its creation date as the file system gives it (the test folder's does).
    struct statx info {};
    // The mask says which fields the file system really filled in; the birth time has no meaning
    // unless its bit is set. Nanoseconds divided by 1,000,000 give the milliseconds that QDateTime
    // takes.
    ASSERT_EQ(::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info), 0);
    ASSERT_TRUE(info.stx_mask & STATX_BTIME) << "the test folder's file system records no creation time";
    const QDateTime born = QDateTime::fromMSecsSinceEpoch(qint64(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000);
    const QString created = QStringLiteral("Created: ") + QLocale().toString(born.toLocalTime(), QLocale::LongFormat);
    // Both ways must agree. The URL comes from NativePath::toUrl(), which starts from the bytes,
    // whereas QUrl::fromLocalFile() needs a QString and could not name this file.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "listed" : "URL");
        if (way == 0)
            pane.showPreview(std::optional<FileItem>(*item));
        else
            pane.showPreview(std::optional<QUrl>(NativePath::toUrl(path)));
        ASSERT_TRUE(settle());
        ASSERT_EQ(pane.presentation(), Presentation::QuickLook);
        EXPECT_EQ(pane.fileInfoLabel()->fullText(), shown);
        EXPECT_EQ(pane.quickLookView()->findChild<QLabel *>(QStringLiteral("quickLookName"))->text(), shown);
        const QString facts = pane.quickLookView()->factsText();
        EXPECT_TRUE(facts.contains(QLocale().toString(3) + QStringLiteral(" bytes"))) << facts.toStdString();
        EXPECT_TRUE(facts.split(QLatin1Char('\n')).contains(created)) << facts.toStdString();
    }
    // The temporary home is removed through text, which cannot reach this name.
    ::unlink(path.constData());
}

// The facts give the creation date the file system keeps, and none where it keeps none (a
// listing's item carries the time of listing there instead).
TEST_F(PreviewPaneTest, ACreationDateIsShownOnlyWhereTheFileSystemKeepsOne)
{
    // Neither path is assumed to have a creation date or to lack one. The test asks statx for each
    // and builds the expected line from the answer, so it holds on any file system.
    for (const QString &path : {write("kept.bin", QByteArray("\x01\x02", 2)), QStringLiteral("/proc/version")}) {
        SCOPED_TRACE(path.toStdString());
        struct statx info {};
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info), 0);
        std::optional<QString> created;
        if (info.stx_mask & STATX_BTIME) {
            const QDateTime born = QDateTime::fromMSecsSinceEpoch(qint64(info.stx_btime.tv_sec) * 1000
                                                                  + info.stx_btime.tv_nsec / 1000000);
            created = QStringLiteral("Created: ") + QLocale().toString(born.toLocalTime(), QLocale::LongFormat);
        }
        show(path);
        ASSERT_EQ(pane.presentation(), Presentation::QuickLook);
        const QStringList facts = pane.quickLookView()->factsText().split(QLatin1Char('\n'));
        const auto line = std::find_if(facts.begin(), facts.end(),
                                       [](const QString &fact) { return fact.startsWith(QStringLiteral("Created: ")); });
        // Both sides are optional, so a missing line equals a missing date, while a line shown
        // without a recorded date fails, as does a wrong one.
        EXPECT_EQ(line == facts.end() ? std::nullopt : std::optional<QString>(*line), created);
    }
}

TEST_F(PreviewPaneTest, ImageIsDecodedAndShown)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = QDir(tempHome.home()).filePath("picture.png");
    ASSERT_TRUE(image.save(path));
    show(path);
    EXPECT_EQ(pane.presentation(), Presentation::QuickLook);
    // The picture is waited for by itself, and its size and a pixel then show that it is this
    // file's, kept at its own size because it is small.
    ASSERT_TRUE(waitUntil([&] { return pane.quickLookView()->isShowingImage(); }));
    EXPECT_EQ(pane.quickLookView()->image().size(), QSize(64, 32));
    EXPECT_EQ(pane.quickLookView()->image().pixelColor(3, 3), QColor(Qt::red));

    // A huge image is decoded scaled down.
    QImage wide(5000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const QString widePath = QDir(tempHome.home()).filePath("wide.png");
    ASSERT_TRUE(wide.save(widePath));
    show(widePath);
    ASSERT_TRUE(waitUntil([&] { return pane.quickLookView()->isShowingImage(); }));
    EXPECT_EQ(pane.quickLookView()->image().width(), QuickLookView::maxImageSide);
}

// A PNG whose header announces 30000 × 30000 pixels: decoding it would build a 3.6 GB image
// before scaling. Its size is read from the header and it is not decoded; the next image is
// shown at once.
TEST_F(PreviewPaneTest, AnImagePastThePixelBudgetIsNotDecoded)
{
    // Builds one PNG chunk: length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data. QDataStream writes big-endian by default, which is
    // the order PNG uses.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        QDataStream(&out, QIODevice::WriteOnly) << quint32(data.size());
        const QByteArray body = type + data;
        QByteArray crc;
        QDataStream(&crc, QIODevice::WriteOnly)
            << quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        return out + body + crc;
    };
    QByteArray header;
    // The 13 header bytes are width, height, a depth of 8 bits, colour type 6 (RGBA), and zeros
    // for compression, filter and interlace. RGBA at this depth takes 4 bytes a pixel, which is
    // where the 3.6 GB come from.
    QDataStream(&header, QIODevice::WriteOnly) << quint32(30000) << quint32(30000) << quint8(8) << quint8(6)
                                               << quint8(0) << quint8(0) << quint8(0);
    // The pixel data is filler and the end chunk is left out. The header has to be enough for the
    // decision, so its checksum must be right.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray(64, '\0'));
    show(write("huge.png", png));
    ASSERT_TRUE(waitUntil([&] { return pane.quickLookView()->factsText().contains("Preview: not shown"); }));
    EXPECT_TRUE(pane.quickLookView()->factsText().endsWith(
        QStringLiteral("Preview: not shown, the image is too large (30000 × 30000 pixels)")));
    EXPECT_FALSE(pane.quickLookView()->isShowingImage());

    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::green);
    const QString smallPath = QDir(tempHome.home()).filePath("small.png");
    ASSERT_TRUE(small.save(smallPath));
    show(smallPath);
    ASSERT_TRUE(waitUntil([&] { return pane.quickLookView()->isShowingImage(); }));
    EXPECT_EQ(pane.quickLookView()->image().pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(PreviewPaneTest, LateResultForAFileNoLongerShownIsDropped)
{
    QByteArray big;
    // About 3 MB is below the size limit, so the file does go through reading and highlighting,
    // and takes longer than the small one.
    while (big.size() < 3'000'000)
        big += "let value = \"text\" // comment 12345\n";
    const QString bigPath = write("big.swift", big);
    const QString smallPath = write("small.py", "print(1)\n");
    int shown = 0;
    QObject::connect(text(), &TextPreviewView::contentShown, [&] { ++shown; });

    request(bigPath);
    // The second request follows without the event loop running in between, so the first cannot
    // have been shown before it is superseded.
    request(smallPath);
    ASSERT_TRUE(settle());
    // settle() ends once the small file is shown. The extra time lets the big file's result
    // arrive, and the count of 1 then proves it was shown neither before nor after.
    spinEventLoop(300);
    EXPECT_EQ(text()->codeView()->document()->toPlainText(), QStringLiteral("print(1)\n"));
    EXPECT_EQ(shown, 1);
}

// The facts of a file are read in the background: a read held up (a slow mount) leaves the window
// free, and the file selected after it is shown; the late answer changes nothing.
TEST_F(PreviewPaneTest, ANewerSelectionWinsOverAFactsReadStillWaiting)
{
    const QString slow = write("slow.txt", "old\n");
    const QString fast = write("fast.py", "print(2)\n");
    WorkGate gate;
    // The gate is closed before it is installed, and the hook compares paths, so the slow file's
    // read stops there while other reads pass.
    gate.close();
    pane.setFactsReadGateForTesting(
        [pass = gate.passage(), slowPath = QFile::encodeName(slow)](const QByteArray &path) {
            if (path == slowPath)
                pass();
        });

    request(slow);
    // Waits until the read has really reached the gate. Otherwise the next selection might replace
    // a request that had not begun, and no late answer would be tested.
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_TRUE(pane.isPending());
    // The name is shown before the facts are known, so the header already follows the selection
    // while the read hangs.
    EXPECT_EQ(pane.fileInfoLabel()->fullText(), QStringLiteral("slow.txt"));

    show(fast);
    // Run twice, before and after the held read is let go: the same state both times means that
    // the late answer changed nothing.
    const auto showsFast = [&] {
        EXPECT_FALSE(pane.isPending());
        EXPECT_EQ(pane.currentURL(), std::optional<QUrl>(QUrl::fromLocalFile(fast)));
        EXPECT_EQ(pane.presentation(), Presentation::Text);
        EXPECT_EQ(pane.fileInfoLabel()->fullText(), QStringLiteral("fast.py"));
        EXPECT_EQ(text()->codeView()->document()->toPlainText(), QStringLiteral("print(2)\n"));
    };
    showsFast();

    gate.open();
    // The pane is no longer pending at this point, so isPending() cannot tell when the old read
    // ends. The count of reads in flight does.
    ASSERT_TRUE(waitUntil([&] { return pane.factsReadsInFlight() == 0; }));
    showsFast();
}

TEST_F(PreviewPaneTest, PaletteDecidesLightOrDarkAndChangesRecolour)
{
    QPalette light = pane.palette();
    // The palette's window colour is what decides: a light grey gives the light colours here, and
    // a near-black one the dark colours below.
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    pane.setPalette(light);
    show(write("a.go", "var s string\n"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(text()->shownDark());
    EXPECT_EQ(text()->shownText().formatAt(0).foreground().color(), SyntaxHighlighter::palette(false).keywordColor);

    QPalette dark = pane.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    pane.setPalette(dark);
    // Recolouring runs in the background after the palette change, so both conditions are needed:
    // the dark flag of what is shown, and no work left.
    ASSERT_TRUE(waitUntil([&] { return text()->shownDark() && !text()->isPending(); }));
    EXPECT_EQ(text()->shownText().formatAt(0).foreground().color(), SyntaxHighlighter::palette(true).keywordColor);
    // Offset 3 is the space after "var", which has no syntax colour and so takes the plain text
    // colour.
    EXPECT_EQ(text()->shownText().formatAt(3).foreground().color(), QColor(Qt::white));
}

TEST_F(PreviewPaneTest, OnlyWebAndMailLinksOpen)
{
    const struct {
        // Schemes count without regard to case, in both directions: "HTTP" opens and "FILE" does
        // not. "docs/readme.md" has no scheme at all and is refused too.
        const char *url;
        bool opens;
    } cases[] = {{"https://example.org", true}, {"HTTP://example.org", true},   {"mailto:a@b.c", true},
                 {"file:///tmp/x", false},      {"FILE:///etc/passwd", false}, {"javascript:alert(1)", false},
                 {"ftp://x/y", false},          {"docs/readme.md", false},     {"smb://host/share", false},
                 {"velmora-app://open?x", false}};
    QList<QUrl> opened;
    // The opener is replaced so that accepted links are recorded instead of starting a browser or
    // mail program.
    text()->setLinkOpener([&](const QUrl &url) { opened.append(url); });
    for (const auto &c : cases) {
        opened.clear();
        // The signal is emitted directly, which stands for a click without needing a rendered link
        // at a known position.
        emit text()->markdownView()->anchorClicked(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }

    // Rendering never follows links by itself.
    show(write("links.md", "[x](https://example.org)\n"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(text()->markdownView()->openLinks());
    EXPECT_FALSE(text()->markdownView()->openExternalLinks());
    // The last row opens nothing and each round starts with a cleared list, so an entry here could
    // come only from showing the file.
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
