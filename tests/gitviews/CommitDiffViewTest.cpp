/*
 * Checks how CommitDiffView turns a commit into a file list, a summary and a diff, shown either as
 * two aligned panes or as one unified text. Tests of loading commit real files, take the newest
 * commit with head() and configure a view with it, often through load(), which returns once the
 * diffs are in. Tests of pure formatting pass handmade GitFileDiff values straight to the render
 * methods or to summaryText(). Loads and large renderings end on other threads and report through
 * signals, so tests count signals while the event loop runs. Where nothing more may arrive, they
 * drain the thread pool first and then the posted events.
 */
#include "gitviews/CommitDiffView.h"

#include "git/GitHistoryManager.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/UserInput.h"

#include <QAbstractItemDelegate>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// GoogleTest makes a new object for each test, so each one starts with its own repository, and
// commits made in one do not reach another.
class CommitDiffTest : public ::testing::Test
{
protected:
    // The repository starts with one commit, "Initial commit", which adds README.md with the line
    // "hello". Several tests rely on exactly that content.
    void SetUp() override { repo = fixture.makeRepository(QStringLiteral("repo")); }

    // The newest commit as the history hands it over (subject line only).
    GitCommit head() const
    {
        // Named so that it lives until the function returns; an unnamed temporary would be gone
        // before the history call on the next line.
        const GitOnTestThread directCall;
        // Asks for one commit at most and takes it without a check, so the repository must have at
        // least one.
        return GitHistoryManager().commitHistory(*GitRepository::open(repo), std::nullopt, 1).first();
    }

    // A controller that has loaded `commit`.
    std::unique_ptr<CommitDiffView> load(const GitCommit &commit)
    {
        auto controller = std::make_unique<CommitDiffView>();
        int loaded = 0;
        // Connected before configure(), so the signal of a fast load cannot be missed.
        QObject::connect(controller.get(), &CommitDiffView::diffLoaded, [&loaded] { ++loaded; });
        controller->configure(commit, GitRepository::open(repo));
        // The signal also comes after a failed load, so this returns for a missing commit too.
        // EXPECT and not ASSERT, because a function that returns a value cannot hold an ASSERT.
        EXPECT_TRUE(waitUntil([&] { return loaded > 0; }));
        return controller;
    }

    // The foreground colour of the first character of `text` in `view`.
    static QColor colorOf(QPlainTextEdit *view, const QString &text)
    {
        // A line break counts as one character both in the plain text and in document positions,
        // so the index can serve as a cursor position.
        const int at = int(view->toPlainText().indexOf(text));
        // Text that is not found gives an invalid colour, which equals none of the expected ones,
        // so the caller's check fails.
        if (at < 0)
            return {};
        QTextCursor cursor(view->document());
        // A cursor reports the format of the character before it. One step past the start of the
        // text therefore reads its first character; without the step, text in mid-line would give
        // its predecessor's colour.
        cursor.setPosition(at + 1);
        return cursor.charFormat().foreground().color();
    }

    GitFixture fixture;
    QString repo;
};

TEST_F(CommitDiffTest, ARootCommitListsTheFilesItAdded)
{
    auto controller = load(head());
    ASSERT_EQ(controller->diffFiles().size(), 1);
    EXPECT_EQ(controller->fileListTableView()->rowCount(), 1);
    EXPECT_EQ(controller->fileListTableView()->item(0, 0)->text(), QStringLiteral("README.md"));
    // The second column holds lines added and removed; the one line of README.md counts as +1.
    EXPECT_EQ(controller->fileListTableView()->item(0, 1)->text(), QStringLiteral("+1/-0"));
    EXPECT_EQ(controller->selectedRow(), 0) << "the first file is shown at once";
    // An added file: nothing on the old side but fillers.
    EXPECT_EQ(controller->leftTextView()->toPlainText(),
              QStringLiteral("--- a/README.md\n\n@@ -0,0 +1 @@\n     \u2502 \n\n"));
    // A row is the line number right-aligned to four places, a bar and the text. The filler
    // opposite has blanks for the number, so the bars line up and both sides have equally many
    // rows.
    EXPECT_EQ(controller->rightTextView()->toPlainText(),
              QStringLiteral("+++ b/README.md\n\n@@ -0,0 +1 @@\n   1 \u2502 hello\n\n"));
    EXPECT_EQ(controller->summaryLabel()->text(), controller->commit()->shortHash + QStringLiteral(": Initial commit"));
}

TEST_F(CommitDiffTest, AChangedBlockStaysOnTheSameRowsInBothSides)
{
    fixture.write("repo/f.txt", "keep 1\nold a\nold b\nold c\nkeep 2\n");
    fixture.commitAll(repo, "Add f");
    // Against the first version, three old lines become one new line and one line is added at the
    // end. The changed block is therefore taller on the left, and the last row exists on the right
    // alone.
    fixture.write("repo/f.txt", "keep 1\nnew a\nkeep 2\nadded\n");
    fixture.git(repo, {"add", "f.txt"});
    // The body matters because the commit from the history holds the subject alone; the summary
    // below gets the full message as a separate argument.
    fixture.git(repo, {"commit", "-q", "-m", "Change f\n\nWith a body."});
    auto controller = load(head());
    ASSERT_EQ(controller->diffFiles().size(), 1);

    // The summary is replaced by the first file at once; it reads as the commit's whole text.
    const QString summary = CommitDiffView::summaryText(
        controller->commit(), QStringLiteral("Change f\n\nWith a body."), controller->diffFiles());
    // The two insertions are "new a" and "added", the three deletions "old a" to "old c". A count
    // of one file is written in the singular.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("---\n1 file changed\n2 insertions(+)\n3 deletions(-)\n\nFiles:\n"
                                                "  [M] f.txt (+2/-3)")))
        << summary.toStdString();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Commit: ") + controller->commit()->id + QStringLiteral("\nAuthor: ")));

    EXPECT_EQ(controller->leftTextView()->toPlainText(),
              QStringLiteral("--- a/f.txt\n\n@@ -1,5 +1,4 @@\n"
                             "   1 \u2502 keep 1\n"
                             "   2 \u2502 old a\n"
                             "   3 \u2502 old b\n"
                             "   4 \u2502 old c\n"
                             "   5 \u2502 keep 2\n"
                             "     \u2502 \n\n"));
    EXPECT_EQ(controller->rightTextView()->toPlainText(),
              QStringLiteral("+++ b/f.txt\n\n@@ -1,5 +1,4 @@\n"
                             "   1 \u2502 keep 1\n"
                             "   2 \u2502 new a\n"
                             "     \u2502 \n"
                             "     \u2502 \n"
                             "   3 \u2502 keep 2\n"
                             "   4 \u2502 added\n\n"));
    // Removed text is red and added text green, in either display form.
    EXPECT_EQ(colorOf(controller->leftTextView(), "old a"), QColor(255, 59, 48));
    EXPECT_EQ(colorOf(controller->rightTextView(), "new a"), QColor(52, 199, 89));

    // Unified: numbers from the hunk's ranges, both counters, a prefix per line.
    controller->setDisplayMode(DiffDisplayMode::unified);
    // Setting the mode in code must move the selector too: index 0 is unified and 1 is side by
    // side.
    EXPECT_EQ(controller->modeSelector()->currentIndex(), 0);
    // A context line steps both counters, a removal the old one and an addition the new one. "keep
    // 2" thus reads 5 and 3: old 1 + 3 removed + 1, new 1 + 1 added + 1.
    EXPECT_EQ(controller->unifiedTextView()->toPlainText(),
              QStringLiteral("--- f.txt\n+++ f.txt\n"
                             "        @@ -1,5 +1,4 @@\n"
                             "   1    1  keep 1\n"
                             "   2      -old a\n"
                             "   3      -old b\n"
                             "   4      -old c\n"
                             "        2 +new a\n"
                             "   5    3  keep 2\n"
                             "        4 +added\n"));
    EXPECT_EQ(colorOf(controller->unifiedTextView(), "-old b"), QColor(255, 59, 48));
    // Stripes: the first line has the plain background, the second the blended one.
    QTextCursor first(controller->unifiedTextView()->document()->findBlockByNumber(3));
    // Blocks 0 to 2 are the two file lines and the hunk header, so block 3 is "keep 1" and block 8
    // is "keep 2". Both are context lines, which leaves the stripe as the reason for differing
    // backgrounds; they are five lines apart, so one is on an even and the other on an odd stripe.
    first.movePosition(QTextCursor::NextCharacter);
    QTextCursor fifth(controller->unifiedTextView()->document()->findBlockByNumber(8));
    fifth.movePosition(QTextCursor::NextCharacter);
    EXPECT_NE(first.charFormat().background().color(), fifth.charFormat().background().color());

    // Back to the two sides: the same text again, the selection kept.
    controller->modeSelector()->setCurrentIndex(1);
    // The change came from the selector this time, the opposite direction to setDisplayMode()
    // above.
    EXPECT_EQ(controller->displayMode(), DiffDisplayMode::sideBySide);
    EXPECT_EQ(controller->selectedRow(), 0);
    EXPECT_TRUE(controller->rightTextView()->toPlainText().contains("   2 \u2502 new a\n     \u2502 \n"));
}

TEST_F(CommitDiffTest, TheSummaryNamesEveryFileAndARenamedFileShowsBothPaths)
{
    // Handmade diffs without hunks: neither a pure rename nor a binary file has lines to count or
    // show.
    GitFileDiff renamed;
    renamed.path = QStringLiteral("new/name.txt");
    renamed.oldPath = QStringLiteral("old/name.txt");
    renamed.status = GitFileDiffStatus::renamed;
    GitFileDiff binary;
    binary.path = QStringLiteral("picture.png");
    binary.status = GitFileDiffStatus::added;
    binary.isBinary = true;

    // No commit, no message and no files must still give a complete frame: an empty id, plural
    // zero counts, and "Files:" with nothing after it.
    const QString empty = CommitDiffView::summaryText(std::nullopt, QString(), {});
    EXPECT_TRUE(empty.startsWith(QStringLiteral("Commit: \n")));
    EXPECT_TRUE(empty.endsWith(QStringLiteral("0 files changed\n0 insertions(+)\n0 deletions(-)\n\nFiles:")));
    // The letter in brackets comes from the status, R for renamed and A for added. The binary file
    // is listed like any other, with zero counts.
    const QString two = CommitDiffView::summaryText(std::nullopt, QStringLiteral("m"), {renamed, binary});
    EXPECT_TRUE(two.endsWith(QStringLiteral("Files:\n  [R] new/name.txt (+0/-0)\n  [A] picture.png (+0/-0)")));

    // Never configured: the render methods need just the diff passed to them, no commit or
    // repository.
    CommitDiffView controller;
    // A file without hunks shows its header alone.
    controller.renderSideBySide(renamed);
    EXPECT_EQ(controller.leftTextView()->toPlainText(), QStringLiteral("--- a/old/name.txt\n\n"));
    EXPECT_EQ(controller.rightTextView()->toPlainText(), QStringLiteral("+++ b/new/name.txt\n\n"));
    // The unified form names the bare paths, without the a/ and b/ that the side-by-side form puts
    // in front.
    controller.renderUnified(renamed);
    EXPECT_EQ(controller.unifiedTextView()->toPlainText(), QStringLiteral("--- old/name.txt\n+++ new/name.txt\n"));
}

// Two files whose names decode to the same text, and one with a line break: one row each, each
// telling which file it is.
TEST_F(CommitDiffTest, LookAlikeNamesGetRowsThatTellThemApart)
{
    // Paths are put together as bytes, because a QString could not carry the lone 0xFF byte
    // through unchanged.
    const QByteArray root = QFile::encodeName(repo) + '/';
    // The first name has a byte that is not UTF-8, which plain decoding turns into U+FFFD. The
    // second contains a genuine U+FFFD, the bytes EF BF BD, so both would read the same. The third
    // has a line break that would split its row.
    const QList<QByteArray> names{QByteArray("bad\xff.txt"), QByteArray("bad\xef\xbf\xbd.txt"), QByteArray("a\nb")};
    for (const QByteArray &name : names) {
        FILE *out = fopen((root + name).constData(), "w");
        ASSERT_TRUE(out);
        fputs("x\n", out);
        fclose(out);
    }
    fixture.git(repo, {"add", "-A"});
    fixture.git(repo, {"commit", "-q", "-m", "Look-alikes"});
    auto controller = load(head());
    QStringList rows;
    for (int row = 0; row < controller->fileListTableView()->rowCount(); ++row)
        rows << controller->fileListTableView()->item(row, 0)->text();
    // The line break is shown as an arrow and the stray byte as \xFF, while the genuine U+FFFD
    // stays as it is. The rows follow the names' byte order: "a", then EF, then FF. The literal is
    // split before "b" because a "b" directly after \xb5 would be read as another hex digit.
    EXPECT_EQ(rows, (QStringList{QString::fromUtf8("a\xe2\x86\xb5" "b"), QString::fromUtf8("bad\xef\xbf\xbd.txt"), "bad\\xFF.txt"}));
    // Removed by their exact bytes, as they were created, before the fixture cleans up.
    for (const QByteArray &name : names)
        ::unlink((root + name).constData());
}

// End-of-file markers: numbered on both sides in the side-by-side form, blank numbers and no
// counter step in the unified one; a five-digit number widens its column, fillers do not.
TEST_F(CommitDiffTest, EndOfFileMarkersAndWideNumbers)
{
    GitDiffHunk hunk;
    hunk.header = "@@ -9999,2 +9999,2 @@\n";
    hunk.oldStart = 9999;
    hunk.oldLines = 2;
    hunk.newStart = 9999;
    hunk.newLines = 2;
    // The marker's text begins with a line break and has no line number of its own. The renderings
    // must drop that break, or an empty row would appear.
    hunk.lines = {
        {GitDiffLineType::context, "a\n", 9999},
        {GitDiffLineType::addition, "b\n", 10000},
        {GitDiffLineType::contextEOF, "\n\\ No newline at end of file\n", 0},
    };
    GitFileDiff file;
    file.path = QStringLiteral("f");
    file.hunks = {hunk};
    CommitDiffView controller;
    controller.renderSideBySide(file);
    EXPECT_EQ(controller.leftTextView()->toPlainText(),
              QStringLiteral("--- a/f\n\n@@ -9999,2 +9999,2 @@\n9999 \u2502 a\n     \u2502 \n"
                             "10000 \u2502 \\ No newline at end of file\n\n"));
    controller.renderUnified(file);
    EXPECT_EQ(controller.unifiedTextView()->toPlainText(),
              QStringLiteral("--- f\n+++ f\n        @@ -9999,2 +9999,2 @@\n9999 9999  a\n     10000 +b\n"
                             "           \\ No newline at end of file\n"));
}

TEST_F(CommitDiffTest, AFailedLoadShowsTheErrorOnTheLeft)
{
    GitCommit missing = head();
    // A well-formed id of 40 hex digits that names no commit here, so the load fails on looking it
    // up.
    missing.id = QString(40, QLatin1Char('e'));
    missing.shortHash = missing.id.left(7);
    auto controller = load(missing);
    EXPECT_TRUE(controller->leftTextView()->toPlainText().startsWith(QStringLiteral("Error loading diff: ")));
    EXPECT_TRUE(controller->rightTextView()->toPlainText().isEmpty());
    // The error stands in for the left text; the right side and the file list must be empty and
    // not half filled.
    EXPECT_EQ(controller->fileListTableView()->rowCount(), 0);
}

TEST_F(CommitDiffTest, OnlyTheNewestOfTwoLoadsIsShown)
{
    // A large commit still loading when the view is given another: its answer never shows, and
    // the view reports one load.
    const GitCommit root = head();
    // 300 files of 200 lines spread over 11 directories keep the first load busy long enough to
    // overlap with the second.
    for (int i = 0; i < 300; ++i)
        fixture.write(QString("repo/d%1/f%2.txt").arg(i % 11).arg(i), QByteArray("line\n").repeated(200));
    fixture.commitAll(repo, "Many");
    const GitCommit many = head();
    CommitDiffView controller;
    int loaded = 0;
    QObject::connect(&controller, &CommitDiffView::diffLoaded, [&loaded] { ++loaded; });
    const GitRepositoryPtr repository = GitRepository::open(repo);
    // The event loop does not run between the two calls, so no answer to the first can be
    // delivered before the second replaces it.
    controller.configure(many, repository);
    controller.configure(root, repository);
    ASSERT_TRUE(waitUntil([&] { return loaded > 0; }));
    // Both loads have ended once the pool is idle; their answers are posted by then.
    QThreadPool::globalInstance()->waitForDone();
    // Has to follow waitForDone(): the answers are posted by the pool's threads and are delivered
    // on this one when events are processed. Checking earlier could pass just because a stale
    // answer had not arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded, 1);
    ASSERT_EQ(controller.diffFiles().size(), 1);
    EXPECT_EQ(controller.diffFiles().first().path, QStringLiteral("README.md"));
    EXPECT_EQ(controller.fileListTableView()->rowCount(), 1);
}

TEST_F(CommitDiffTest, ALargeFileIsShownWhenItsRenderingArrivesUnlessAnotherWasChosen)
{
    // 6000 added lines are enough for the text to be rendered apart from the load and to arrive
    // after it.
    QByteArray large;
    for (int i = 1; i <= 6000; ++i)
        large += "added line " + QByteArray::number(i) + "\n";
    // The prefixes a- and b- put the large file on row 0, the row that is selected by itself.
    fixture.write("repo/a-large.txt", large);
    fixture.write("repo/b-small.txt", "small\n");
    fixture.commitAll(repo, "Large and small");
    CommitDiffView controller;
    // Two separate moments: diffLoaded means the file list is in, fileShown that a file's text is
    // on display. For the large file the second can come well after the first.
    int loaded = 0, shown = 0;
    QObject::connect(&controller, &CommitDiffView::diffLoaded, [&loaded] { ++loaded; });
    QObject::connect(&controller, &CommitDiffView::fileShown, [&shown] { ++shown; });
    controller.configure(head(), GitRepository::open(repo));
    ASSERT_TRUE(waitUntil([&] { return loaded > 0; }));
    ASSERT_EQ(controller.diffFiles().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return shown > 0; })) << "the large first file arrives";
    EXPECT_EQ(controller.selectedRow(), 0);
    EXPECT_TRUE(controller.rightTextView()->toPlainText().contains(QStringLiteral("6000 \u2502 added line 6000\n")));
    // The left side of an added file is fillers, one per line on the right, so both documents must
    // have equally many blocks.
    EXPECT_EQ(controller.rightTextView()->document()->blockCount(), controller.leftTextView()->document()->blockCount());

    // Chosen again in the other mode, then the small file at once: the large one's rendering is
    // dropped, whenever it ends.
    controller.setDisplayMode(DiffDisplayMode::unified);
    // Follows the mode change without a turn of the event loop, so the large rendering cannot be
    // delivered in between.
    controller.selectFile(1);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.selectedRow(), 1);
    // The unified form writes both counts out, "+1,1", where the side-by-side form shows "+1" for
    // a file of one line.
    EXPECT_EQ(controller.unifiedTextView()->toPlainText(),
              QStringLiteral("--- b-small.txt\n+++ b-small.txt\n        @@ -0,0 +1,1 @@\n        1 +small\n"));
    // One for the large file at first and one for the small file; the dropped rendering must not
    // report itself.
    EXPECT_EQ(shown, 2);
}

TEST_F(CommitDiffTest, TheWindowIsTitledByItsOpener)
{
    const GitCommit commit = head();
    // Both titles hold the short hash and the subject, but with different words and separators for
    // each opener.
    EXPECT_EQ(CommitDiffView::windowTitle(commit, CommitDiffView::WindowKind::history),
              QStringLiteral("Changes in ") + commit.shortHash + QStringLiteral(": Initial commit"));
    EXPECT_EQ(CommitDiffView::windowTitle(commit, CommitDiffView::WindowKind::statusBar),
              QStringLiteral("Commit: ") + commit.shortHash + QStringLiteral(" - Initial commit"));
    // The pointer turns null when the window is deleted, which is how the end of the test sees
    // that closing also destroys it.
    QPointer<CommitDiffView> window = CommitDiffView::openWindow(
        commit, GitRepository::open(repo), CommitDiffView::WindowKind::history, nullptr);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->minimumSize(), QSize(800, 500));
    ASSERT_TRUE(waitUntil([&] { return window->diffFiles().size() == 1; }));
    // The file list starts 350 wide; the two sides share the rest evenly.
    EXPECT_EQ(window->splitView()->sizes().first(), 350);
    const QList<int> sides = window->diffSplitView()->sizes();
    // Allows one pixel, since an odd width cannot be halved evenly.
    EXPECT_LE(std::abs(sides.at(0) - sides.at(1)), 1);
    window->close();
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

// A message of megabytes: the window shows its beginning at once and says how much is left;
// "Show all" lays out the rest, and the summary then holds the message exactly.
TEST_F(CommitDiffTest, ALongMessageShowsItsBeginningAndShowAllRevealsTheWholeMessage)
{
    QString message = QStringLiteral("Long message\n\n");
    // Counts UTF-16 units, not bytes. The accented letter, arrow, CJK characters and tab make sure
    // that cutting and rejoining the text is tried on more than ASCII.
    for (int line = 0; message.size() < 5'000'000; ++line)
        message += QStringLiteral("Zeile %1: caf\u00e9 \u2192 \u65e5\u672c\u8a9e\tand words enough to make a line\n").arg(line);
    message += QStringLiteral("Last line");
    // Written beside the repository, not in it, so the message file never becomes part of a
    // commit.
    fixture.write("message.txt", message.toUtf8());
    // Verbatim cleanup stops git from tidying blank lines and trailing space, as the exact text is
    // compared later. The commit is empty because a changed file's diff would take the summary's
    // place.
    fixture.git(repo, {"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-F", fixture.path("message.txt")});
    const GitCommit commit = head();

    QPointer<CommitDiffView> window =
        CommitDiffView::openWindow(commit, GitRepository::open(repo), CommitDiffView::WindowKind::history, nullptr);
    ASSERT_TRUE(window);
    QPlainTextEdit *left = window->leftTextView();
    // Tests for the start of the summary, as the pane may be empty while the commit loads.
    ASSERT_TRUE(waitUntil([&] { return left->toPlainText().startsWith(QStringLiteral("Commit: ")); }, 20000));
    const QString preview = left->toPlainText();
    // The preview is cut to a limit; twice that limit leaves room for the header, the notice and
    // the counts around it.
    EXPECT_LT(preview.size(), 2 * CommitMessageText::previewLimit);
    EXPECT_TRUE(preview.contains(QStringLiteral(" more characters not shown: Show all]\n\n---\n"))) << preview.right(300).toStdString();
    ASSERT_TRUE(window->showAllButton()->isVisible());

    int shown = 0;
    // Connected before the click, so the signal cannot be missed. The button hides once the whole
    // text is in.
    QObject::connect(window, &CommitDiffView::wholeMessageShown, [&shown] { ++shown; });
    ASSERT_TRUE(UserInput::activate(window));
    UserInput::click(window->showAllButton());
    ASSERT_TRUE(waitUntil([&] { return shown > 0; }, 20000));
    EXPECT_FALSE(window->showAllButton()->isVisible());
    // From here on this string hides the fixture's head(), which is why the later call is written
    // this->head().
    const QString head = QStringLiteral("Commit: ") + commit.id + QStringLiteral("\nAuthor: Test User <test@example.com>\n\n");
    const QString tail = QStringLiteral("\n\n---\n0 files changed\n0 insertions(+)\n0 deletions(-)\n\nFiles:");
    const QString whole = left->toPlainText();
    // The lengths are compared first, so a mismatch prints two numbers. The texts go through
    // EXPECT_TRUE because EXPECT_EQ would print megabytes on failure.
    EXPECT_EQ(whole.size(), head.size() + message.size() + tail.size());
    EXPECT_TRUE(whole == head + message + tail) << "the message shown differs from the one committed";
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));

    // A commit that changes a file shows that file's diff where the summary was: nothing to show all of.
    fixture.write("repo/file.txt", "changed\n");
    fixture.git(repo, {"add", "file.txt"});
    fixture.git(repo, {"commit", "-q", "--cleanup=verbatim", "-F", fixture.path("message.txt")});
    auto controller = load(this->head());
    // load() returns when the diffs are in; the text of the first file is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return controller->leftTextView()->toPlainText().startsWith(QStringLiteral("--- ")); }));
    // This view was never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_TRUE(controller->showAllButton()->isHidden());
}

TEST_F(CommitDiffTest, TheTwoSidesScrollTogether)
{
    QString before;
    QString after;
    // Odd lines get a prefix and even lines stay as they are, so 1500 of the 3000 lines change,
    // each as one removal and one addition.
    for (int line = 1; line <= 3000; ++line) {
        before += QString::number(line) + QLatin1Char('\n');
        after += (line % 2 ? QStringLiteral("odd ") : QString()) + QString::number(line) + QLatin1Char('\n');
    }
    fixture.write("repo/big.txt", before.toUtf8());
    fixture.commitAll(repo, "Add big");
    fixture.write("repo/big.txt", after.toUtf8());
    fixture.commitAll(repo, "Change odd lines");
    QPointer<CommitDiffView> window = CommitDiffView::openWindow(
        head(), GitRepository::open(repo), CommitDiffView::WindowKind::history, nullptr);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->diffFiles().size() == 1; }));
    // The counts are shown whole, however many lines changed.
    EXPECT_EQ(window->fileListTableView()->item(0, 1)->text(), QStringLiteral("+1500/-1500"));
    QTableWidget *files = window->fileListTableView();
    QStyleOptionViewItem option;
    option.initFrom(files);
    // Asks the item delegate how wide the counts cell wants to be; a narrower column would cut the
    // text off.
    const int needed = files->itemDelegate()->sizeHint(option, files->model()->index(0, 1)).width();
    EXPECT_GE(files->columnWidth(1), needed);
    QScrollBar *left = window->leftTextView()->verticalScrollBar();
    QScrollBar *right = window->rightTextView()->verticalScrollBar();
    // A precondition: with a smaller range, setValue(100) would be clamped and the check after it
    // would fail for the wrong reason.
    ASSERT_GT(right->maximum(), 100);

    // Dragging either bar moves the other side.
    right->setValue(100);
    EXPECT_EQ(left->value(), 100);
    // The return direction, with a different value, so a leftover from the first move cannot pass
    // for a result.
    left->setValue(60);
    EXPECT_EQ(right->value(), 60);
    // So does a view that scrolls to its cursor, as Ctrl+End and Page Down make it.
    window->rightTextView()->moveCursor(QTextCursor::End);
    window->rightTextView()->ensureCursorVisible();
    // Makes sure the view really moved far down before the sides are compared; two bars that had
    // not moved would be equal as well.
    ASSERT_GT(right->value(), 2000);
    EXPECT_EQ(left->value(), right->value());
    // Back to the top from the other side, so that cursor-driven scrolling is tried in both
    // directions.
    window->leftTextView()->moveCursor(QTextCursor::Start);
    window->leftTextView()->ensureCursorVisible();
    EXPECT_EQ(left->value(), 0);
    EXPECT_EQ(right->value(), 0);
    window->close();
}

} // namespace
