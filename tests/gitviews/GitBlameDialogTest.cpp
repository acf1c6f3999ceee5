/*
 * Runs the blame window on real git repositories and compares its text, gutter, history and search
 * with fixed values or with what GitHistoryManager returns for the same file. Loading is
 * asynchronous: BlameWindow starts it and settle() waits for its end, so a test has to settle
 * again after an action that loads before it reads the window. The gutter tests map the text line
 * and the gutter to the window's coordinates and compare them pixel by pixel.
 */
#include "gitviews/GitBlameDialog.h"
#include "gitviews/BlameGutterView.h"
#include "gitviews/ToolWindowSupport.h"

#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/ScriptedAlertPresenter.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QWheelEvent>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// story.txt: line 1 by Alice (written as old.txt), line 2 by Bob (who renamed the file), line 3
// by Carol.
struct BlameRepository {
    GitFixture fixture;
    QString repo;
    QString alice, bob, carol;

    BlameRepository()
    {
        repo = fixture.makeRepository(QStringLiteral("repo"));
        fixture.write(QStringLiteral("repo/old.txt"), "alpha one\nalpha two\nalpha three\n");
        alice = commitAs(QStringLiteral("Alice"), QStringLiteral("Write the story"));
        fixture.git(repo, {"mv", "old.txt", "story.txt"});
        fixture.write(QStringLiteral("repo/story.txt"), "alpha one\nbeta two\nalpha three\n");
        bob = commitAs(QStringLiteral("Bob"), QStringLiteral("Rename and edit"));
        fixture.write(QStringLiteral("repo/story.txt"), "alpha one\nbeta two\ngamma three\n");
        carol = commitAs(QStringLiteral("Carol"), QStringLiteral("Last line"));
    }

    QString commitAs(const QString &author, const QString &message)
    {
        fixture.git(repo, {"add", "-A"});
        fixture.git(repo, {"-c", "user.name=" + author, "-c", "user.email=" + author.toLower() + "@example.com",
                           "commit", "-q", "-m", message});
        // rev-parse ends its output with a line feed, which has to go before the hash can be
        // compared or passed on.
        return fixture.git(repo, {"rev-parse", "HEAD"}).trimmed();
    }
};

// Shows a blame window and loads the file in the constructor, which returns after the load has
// ended or timed out. Alerts raised by this first load come before the test body can touch the
// window, so a presenter meant to catch them has to be installed earlier.
struct BlameWindow {
    std::unique_ptr<GitBlameDialog> view = std::make_unique<GitBlameDialog>();

    BlameWindow(const QString &repo, const QString &file)
    {
        view->setRepository(GitRepository::open(repo));
        // The file goes in as an absolute path in the file system's byte encoding; the window
        // itself reduces it to a path relative to the repository.
        view->setFile(QFile::encodeName(repo + QLatin1Char('/') + file));
        view->show();
        view->loadBlame();
        settle();
    }

    // A fatal assertion only leaves the function it stands in. After a timeout the failure is
    // recorded, but the calling test goes on with a window that is still loading.
    void settle() { ASSERT_TRUE(waitUntil([this] { return !view->isLoading(); }, 30000)); }

    // Collects one gutter column from top to bottom. The numbers used by the tests are 0 for the
    // short hash, 1 for the author, 2 for the date and 3 for the line number.
    QStringList column(int column) const
    {
        QStringList texts;
        for (qsizetype row = 0; row < view->blameGutterView()->rowCount(); ++row)
            texts.append(view->blameGutterView()->cellText(row, BlameGutterView::Column(column)));
        return texts;
    }
};

TEST(GitBlameDialogTest, BlamesThreeAuthorsAcrossARename)
{
    BlameRepository setup;
    BlameWindow window(setup.repo, QStringLiteral("story.txt"));
    GitBlameDialog &view = *window.view;
    EXPECT_EQ(view.filePath(), QStringLiteral("story.txt"));
    EXPECT_EQ(window.column(1), QStringList({"Alice", "Bob", "Carol"}));
    EXPECT_EQ(window.column(0), QStringList({setup.alice.left(7), setup.bob.left(7), setup.carol.left(7)}));
    EXPECT_EQ(window.column(2), QStringList({"01/02/24", "01/02/24", "01/02/24"}));
    EXPECT_EQ(window.column(3), QStringList({"1", "2", "3"}));
    ASSERT_EQ(view.blameLines().size(), 3);
    EXPECT_EQ(view.blameLines()[0].originalFilename, QStringLiteral("old.txt"));
    EXPECT_EQ(view.contentTextView()->toPlainText(), QStringLiteral("alpha one\nbeta two\ngamma three"));
    EXPECT_EQ(view.lineCountLabel()->text(), QStringLiteral("3 lines"));
    EXPECT_EQ(view.filePathLabel()->text(), QStringLiteral("story.txt"));

    // Three commits, three evenly spaced hues from 0.
    QSet<int> hues;
    // A hue runs from 0 to 1, so hues at 0, 1/3 and 2/3 become 0, 1 and 2. Rounding absorbs the
    // small error of the stored colour, and the set leaves open which commit gets which hue.
    for (const QColor &color : view.commitColors())
        hues.insert(qRound(color.hsvHueF() * 3));
    EXPECT_EQ(hues, QSet<int>({0, 1, 2}));
    EXPECT_EQ(view.blameGutterView()->rowTint(0), view.commitColors().value(setup.alice));

    // The first load makes the first history entry. With the index at 0 there is nothing earlier
    // to go back to, hence the disabled button.
    ASSERT_EQ(view.commitHistory().size(), 1);
    EXPECT_EQ(view.historyIndex(), 0);
    EXPECT_FALSE(view.backButton()->isEnabled());

    // Selecting a row selects its line in the text.
    view.blameGutterView()->selectRow(2);
    EXPECT_EQ(view.contentTextView()->textCursor().selectionStart(), 19);
    EXPECT_EQ(view.contentTextView()->textCursor().selectedText(), QStringLiteral("gamma three"));
}

TEST(GitBlameDialogTest, BlameAtParentAndBack)
{
    BlameRepository setup;
    BlameWindow window(setup.repo, QStringLiteral("story.txt"));
    GitBlameDialog &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();

    // The answer is an index into the alert's buttons, checked below as OK and Blame at Parent. It
    // must be queued before showCommitDetails raises the alert.
    alerts.answer(1); // Blame at Parent
    view.showCommitDetails(setup.carol);
    window.settle();
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown()[0].title, QStringLiteral("Commit ") + setup.carol.left(7));
    EXPECT_TRUE(alerts.shown()[0].message.startsWith(QStringLiteral("Author: Carol <carol@example.com>\nDate: ")));
    EXPECT_TRUE(alerts.shown()[0].message.endsWith(QStringLiteral("\n\nLast line")));
    EXPECT_EQ(alerts.shown()[0].buttons, QStringList({"OK", "Blame at Parent"}));
    EXPECT_EQ(view.contentTextView()->toPlainText(), QStringLiteral("alpha one\nbeta two\nalpha three"));
    EXPECT_EQ(window.column(1), QStringList({"Alice", "Bob", "Alice"}));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Git Blame - story.txt @ ") + setup.bob.left(7));
    EXPECT_EQ(view.commitHistory(),
              (QList<GitBlameDialog::HistoryEntry>{{"HEAD", "story.txt"}, {setup.bob, "story.txt"}}));
    EXPECT_TRUE(view.backButton()->isEnabled());

    // Back to the current state: no further entry, Back off.
    view.backButton()->click();
    window.settle();
    EXPECT_EQ(view.contentTextView()->toPlainText(), QStringLiteral("alpha one\nbeta two\ngamma three"));
    // Going back moves the index and leaves the later entry in the list, so there are still two
    // entries with the index at 0.
    EXPECT_EQ(view.commitHistory().size(), 2);
    EXPECT_EQ(view.historyIndex(), 0);
    EXPECT_FALSE(view.backButton()->isEnabled());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Git Blame - story.txt"));

    // The commit that gave the file its name: the parent has no such path.
    alerts.answer(1);
    // Bob's parent is Alice's commit, which holds the text as old.txt. The step to the parent
    // keeps the current name story.txt, so git finds no such file there.
    view.showCommitDetails(setup.bob);
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Blame Failed"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("File not found: '") + setup.repo + QStringLiteral("/story.txt'"));
    // The step is recorded in the history even though its load failed, while the text stays that
    // of the last load that worked.
    EXPECT_EQ(view.commitHistory().back().commitHash, setup.alice);
    EXPECT_EQ(view.contentTextView()->toPlainText(), QStringLiteral("alpha one\nbeta two\ngamma three"));

    // A root commit has no parent: "Blame at Parent" does nothing.
    const size_t before = alerts.shown().size();
    alerts.answer(1);
    // rev-list with --max-parents=0 prints the commits that have no parent. The output is used as
    // a single hash, so the repository must have exactly one root.
    view.showCommitDetails(setup.fixture.git(setup.repo, {"rev-list", "--max-parents=0", "HEAD"}).trimmed());
    window.settle();
    // The one new alert is the commit's details. A blame tried on a missing parent would have
    // added a failure alert to it.
    EXPECT_EQ(alerts.shown().size(), before + 1);
    EXPECT_EQ(view.commitHistory().back().commitHash, setup.alice);
}

TEST(GitBlameDialogTest, SearchHighlightsTheOriginalTextIgnoringCase)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    // The capital dotted I (U+0130) becomes two characters when lower-cased. Offsets found in a
    // lower-cased copy of the text would be shifted by two here, so the expected ranges hold only
    // if they count in the original text.
    fixture.write(QStringLiteral("repo/t.txt"), QStringLiteral("\u0130\u0130 abc\nxABCx\naaa\n").toUtf8());
    fixture.commitAll(repo, QStringLiteral("Text"));
    BlameWindow window(repo, QStringLiteral("t.txt"));
    GitBlameDialog &view = *window.view;

    struct Case {
        QString query;
        QList<std::pair<int, int>> ranges;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), {{3, 3}, {8, 3}}},
        {QStringLiteral("ABC"), {{3, 3}, {8, 3}}},
        {QStringLiteral("aa"), {{13, 2}}},
        {QStringLiteral("zzz"), {}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        view.searchField()->setText(c.query);
        EXPECT_EQ(view.highlightedRanges(), c.ranges) << c.query.toStdString();
    }
}

TEST(GitBlameDialogTest, RelativePathsStripOnlyTheLeadingWorkingFolder)
{
    struct Case {
        QString path, workingDirectory, expected;
    };
    // The folder counts only at the start of the path and only when it ends at a slash: /w/repo is
    // no prefix of /w/repository. When it occurs twice, just the first occurrence goes, and a path
    // outside the folder is returned whole.
    const Case cases[] = {
        {"/w/repo/a/b.txt", "/w/repo", "a/b.txt"},
        {"/w/repo/a/b.txt", "/w/repo/", "a/b.txt"},
        {"/other/w/repo/b.txt", "/w/repo", "/other/w/repo/b.txt"},
        {"/w/repo/x/w/repo/b.txt", "/w/repo", "x/w/repo/b.txt"},
        {"/w/repository/b.txt", "/w/repo", "/w/repository/b.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToolWindowSupport::relativePath(c.path, c.workingDirectory), c.expected) << c.path.toStdString();
}

TEST(GitBlameDialogTest, EmptyFileDashNameAndMissingFile)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write(QStringLiteral("repo/empty.txt"), "");
    fixture.write(QStringLiteral("repo/-n.txt"), "dash\n");
    fixture.commitAll(repo, QStringLiteral("Empty"));
    BlameWindow empty(repo, QStringLiteral("empty.txt"));
    EXPECT_EQ(empty.view->blameGutterView()->rowCount(), 0);
    EXPECT_EQ(empty.view->lineCountLabel()->text(), QStringLiteral("0 lines"));

    // A name that looks like an option is still a path to git.
    BlameWindow dash(repo, QStringLiteral("-n.txt"));
    EXPECT_EQ(dash.view->contentTextView()->toPlainText(), QStringLiteral("dash"));
    EXPECT_EQ(dash.view->lineCountLabel()->text(), QStringLiteral("1 lines"));

    // The presenter has to be in place before the window is built, since the constructor already
    // runs the load that fails.
    auto &alerts = ScriptedAlertPresenter::installNew();
    BlameWindow missing(repo, QStringLiteral("gone.txt"));
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Blame Failed"));
    // A failing first load leaves the history empty, unlike a failing step to a parent, which is
    // recorded.
    EXPECT_TRUE(missing.view->commitHistory().isEmpty());
}

// The working file's text is shown from the file itself before its blame arrives: whatever its
// line ends and bytes, the window ends with the lines, texts and origins of git's own porcelain
// blame of the same file.
TEST(GitBlameDialogTest, TheWorkingFilesTextAndOriginsMatchGitsPorcelainBlame)
{
    struct Case {
        const char *name;
        QByteArray committed;
        QByteArray working; // as it is in the working folder, edits not committed
    };
    const Case cases[] = {
        {"ends-with-line-feed.txt", "one\ntwo\nthree\n", "one\ntwo\nthree\n"},
        {"no-last-line-feed.txt", "one\ntwo", "one\ntwo"},
        {"crlf.txt", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"not-utf8.txt", "caf\xFF\nna\xC3\xAFve\n", "caf\xFF\nna\xC3\xAFve\n"},
        {"edited.txt", "keep\nold\nkeep\n", "keep\nnew\nkeep\nadded\n"},
        {"blank-lines.txt", "\n\n\n", "\n\n\n"},
    };
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    for (const Case &c : cases)
        fixture.write(QStringLiteral("repo/") + QLatin1String(c.name), c.committed);
    fixture.commitAll(repo, QStringLiteral("Files"));
    // The working texts are written after the commit, so that a difference from the committed text
    // stays uncommitted.
    for (const Case &c : cases)
        fixture.write(QStringLiteral("repo/") + QLatin1String(c.name), c.working);
    const GitRepositoryPtr repository = GitRepository::open(repo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<GitHistoryManager::BlameLine> expected;
        {
            // The guard covers just this direct call and is gone before the window below starts a
            // load of its own.
            GitOnTestThread onTestThread;
            expected = GitHistoryManager().blameRange(QByteArray(c.name), *repository);
        }
        BlameWindow window(repo, QLatin1String(c.name));
        // This is a copy, so that the time stamps of uncommitted lines can be evened out before
        // the comparison.
        QList<GitHistoryManager::BlameLine> shown = window.view->blameLines();
        ASSERT_EQ(shown.size(), expected.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Lines not committed yet are dated when git looked, which differs between two runs.
            if (expected[i].commitHash == QString(40, QLatin1Char('0')))
                shown[i].timestamp = expected[i].timestamp;
            EXPECT_EQ(shown[i], expected[i]) << "line " << i + 1 << ": " << shown[i].content.toStdString();
        }
    }
}

} // namespace

namespace {

// However the text is scrolled (its scroll bar, the wheel over the gutter, the keys in the gutter),
// each gutter row stands beside its own line, and the line numbers stay whole.
TEST(GitBlameDialogTest, TheGutterStaysBesideItsLinesWhileScrolling)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    QByteArray text;
    for (int i = 1; i <= 12000; ++i)
        text += "line " + QByteArray::number(i) + (i == 11000 ? QByteArray(400, 'w') : QByteArray()) + "\n";
    fixture.write(QStringLiteral("repo/long.txt"), text);
    fixture.commitAll(repo, QStringLiteral("Long"));
    text.replace("line 7000\n", "changed 7000\n");
    fixture.write(QStringLiteral("repo/long.txt"), text);
    fixture.commitAll(repo, QStringLiteral("Change"));

    BlameWindow window(repo, QStringLiteral("long.txt"));
    GitBlameDialog &view = *window.view;
    view.resize(900, 600);
    // The resize takes effect in the layout only after its events are handled; positions read
    // before that could belong to the old size.
    QCoreApplication::processEvents();
    ASSERT_EQ(view.lineCount(), 12000);
    BlameGutterView *gutter = view.blameGutterView();
    QPlainTextEdit *content = view.contentTextView();
    QScrollBar *bar = content->verticalScrollBar();

    // Compares up to 20 rows from the first visible line down. Each line's top is mapped from the
    // viewport to the window and made relative to the gutter, then it must equal the top of the
    // row, and the middle of the line must hit the same row. The count at the end keeps the check
    // from passing when hardly a line was in sight.
    const auto expectAligned = [&](const char *where) {
        QCoreApplication::processEvents();
        // One block holds one line in this file, so the block number serves directly as the gutter
        // row.
        const int first = content->cursorForPosition(QPoint(0, 0)).blockNumber();
        int checked = 0;
        for (int row = first; row < first + 20; ++row) {
            const QRect line = content->cursorRect(QTextCursor(content->document()->findBlockByNumber(row)));
            if (line.top() >= content->viewport()->height())
                break;
            const int top = content->viewport()->mapTo(&view, line.topLeft()).y() - gutter->mapTo(&view, QPoint()).y();
            EXPECT_EQ(gutter->rowRect(row).top(), top) << where << " row " << row;
            EXPECT_EQ(gutter->rowAt(top + line.height() / 2), row) << where << " row " << row;
            EXPECT_EQ(gutter->cellText(row, BlameGutterView::LineColumn), QString::number(row + 1)) << where;
            ++checked;
        }
        EXPECT_GT(checked, 10) << where;
    };
    expectAligned("top");
    bar->setValue(6990);
    expectAligned("middle");
    EXPECT_EQ(gutter->cellText(6999, BlameGutterView::AuthorColumn), QStringLiteral("Test User"));
    bar->setValue(bar->maximum()); // the long line's sideways scroll bar shows here
    expectAligned("end");

    // A wheel notch is 120 units, so this is five notches. A positive angle scrolls towards the
    // start, and the bar stands at its maximum here, so its value has to fall.
    QWheelEvent wheel(QPointF(10, 10), gutter->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const int before = bar->value();
    QApplication::sendEvent(gutter, &wheel);
    EXPECT_LT(bar->value(), before) << "the wheel over the gutter scrolls the text";
    expectAligned("wheel");

    gutter->setFocus();
    gutter->selectRow(100);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(gutter, &end);
    EXPECT_EQ(gutter->selectedRow(), 11999);
    EXPECT_EQ(content->textCursor().block().blockNumber(), 11999);
    expectAligned("key");

    // The largest line number fits its column even with the gutter at its narrowest.
    view.splitView()->setSizes({0, 10000});
    QCoreApplication::processEvents();
    EXPECT_EQ(gutter->width(), gutter->minimumWidth());
    const auto [left, width] = gutter->columnSpans().at(BlameGutterView::LineColumn);
    const QFontMetrics metrics(ToolWindowSupport::monospacedFont(11));
    EXPECT_GE(width - 8, metrics.horizontalAdvance(QStringLiteral("12000")));
    // The line number column comes last, so its right edge has to meet the edge of the gutter; a
    // gap or an overhang would cut or misplace the numbers.
    EXPECT_EQ(left + width, gutter->width());
    // So do the seven characters of a hash.
    EXPECT_GE(gutter->columnSpans().at(BlameGutterView::HashColumn).second - 8, metrics.horizontalAdvance(QStringLiteral("0000000")));
}

// A carriage return or a paragraph separator inside a line is no line end for git: the window
// keeps such a line one line beside its own gutter row, the character marked, in the working
// file and at a commit alike.
TEST(GitBlameDialogTest, ACarriageReturnInsideALineKeepsTheLinesBesideTheirRows)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    // The literal is split after A9 because the f of "five" is a hex digit and would otherwise be
    // read as part of the escape.
    fixture.write(QStringLiteral("repo/odd.txt"), "one\rtwo\nthree\nfour\xE2\x80\xA9" "five\nsix\n");
    fixture.commitAll(repo, QStringLiteral("Odd"));
    const QString head = fixture.git(repo, {"rev-parse", "HEAD"}).trimmed();
    QList<GitHistoryManager::BlameLine> expected;
    {
        GitOnTestThread onTestThread;
        expected = GitHistoryManager().blameRange(QByteArray("odd.txt"), *GitRepository::open(repo));
    }
    ASSERT_EQ(expected.size(), 4);
    ASSERT_EQ(expected[0].content, QStringLiteral("one\rtwo"));
    expected[0].content = QStringLiteral("one\u240Dtwo");
    expected[2].content = QStringLiteral("four\uFFFD" "five");

    BlameWindow window(repo, QStringLiteral("odd.txt"));
    GitBlameDialog &view = *window.view;
    // The working file comes first, as the constructor has already loaded it. The same window then
    // loads the commit, which has the same content, so one expected list serves both rounds.
    for (const bool atCommit : {false, true}) {
        SCOPED_TRACE(atCommit ? "at a commit" : "working file");
        if (atCommit) {
            view.loadBlameAtCommit(head);
            window.settle();
        }
        EXPECT_EQ(view.lineCount(), 4);
        EXPECT_EQ(view.contentTextView()->document()->blockCount(), 4);
        EXPECT_EQ(view.blameLines(), expected);
        QCoreApplication::processEvents();
        QPlainTextEdit *content = view.contentTextView();
        for (int row = 0; row < 4; ++row) {
            const QRect line = content->cursorRect(QTextCursor(content->document()->findBlockByNumber(row)));
            const int top = content->viewport()->mapTo(&view, line.topLeft()).y()
                            - view.blameGutterView()->mapTo(&view, QPoint()).y();
            EXPECT_EQ(view.blameGutterView()->rowRect(row).top(), top) << "row " << row;
        }
    }
}

// A long working file is laid out several lines to a block: its lines, texts and origins are
// still git's own, each gutter row stands beside its line however the text is scrolled or the
// window resized, the scroll range counts every line, and a row chosen selects its line. A line
// holding a line separator of its own keeps the file at one line to a block, and just as right.
TEST(GitBlameDialogTest, ALongWorkingFileKeepsItsLinesOriginsAndGutterRows)
{
    constexpr int lineCount = 60001;
    struct Case {
        const char *name;
        QByteArray oddLine; // line 30000 as committed
    };
    // The first odd line mixes valid UTF-8 with bytes that are not; the second holds U+2028, the
    // line separator.
    const Case cases[] = {{"plain.txt", "caf\xC3\xA9 na\xFF\xFEve"}, {"separator.txt", "a\xE2\x80\xA8" "b"}};
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    for (const Case &c : cases) {
        QByteArray text;
        for (int i = 1; i <= lineCount; ++i) {
            // Each 997th line is empty, which puts 60 empty lines into the file, so that lines
            // without any width are placed and counted too.
            text += i == 30000 ? c.oddLine : i % 997 == 0 ? QByteArray() : "line " + QByteArray::number(i);
            if (i < lineCount)
                text += '\n'; // the last line without a line feed
        }
        fixture.write(QStringLiteral("repo/") + QLatin1String(c.name), text);
        fixture.commitAll(repo, QStringLiteral("Add"));
        text.replace("line 70\n", "changed 70\n");
        fixture.write(QStringLiteral("repo/") + QLatin1String(c.name), text);
        fixture.commitAll(repo, QStringLiteral("Change"));
        // Not committed: dated when git looks.
        text.replace("line 45000\n", "edited 45000\n");
        fixture.write(QStringLiteral("repo/") + QLatin1String(c.name), text);
    }
    const GitRepositoryPtr repository = GitRepository::open(repo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<GitHistoryManager::BlameLine> expected;
        {
            GitOnTestThread onTestThread;
            expected = GitHistoryManager().blameRange(QByteArray(c.name), *repository);
        }
        ASSERT_EQ(expected.size(), lineCount);
        BlameWindow window(repo, QLatin1String(c.name));
        GitBlameDialog &view = *window.view;
        QList<GitHistoryManager::BlameLine> shown = view.blameLines();
        ASSERT_EQ(shown.size(), expected.size());
        int differing = 0;
        // Stops after five differences, since one shifted line could otherwise report tens of
        // thousands of failures.
        for (qsizetype i = 0; i < shown.size() && differing < 5; ++i) {
            if (expected[i].commitHash == QString(40, QLatin1Char('0')))
                shown[i].timestamp = expected[i].timestamp;
            if (shown[i] != expected[i]) {
                ++differing;
                ADD_FAILURE() << "line " << i + 1 << ": " << shown[i].content.toStdString();
            }
        }
        EXPECT_EQ(view.lineCountLabel()->text(), QStringLiteral("60001 lines"));

        view.resize(900, 600);
        QCoreApplication::processEvents();
        BlameGutterView *gutter = view.blameGutterView();
        QPlainTextEdit *content = view.contentTextView();
        QScrollBar *bar = content->verticalScrollBar();
        // Where each line starts in the text (a line separator the file holds is no line end).
        QList<int> starts{0};
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            starts.append(starts.back() + int(shown[i].content.size()) + 1);
        // Does the same comparison as in the scrolling test, but finds lines by character
        // position, because a block can hold several lines here and its number says nothing about
        // the row.
        const auto expectAligned = [&](const char *where) {
            QCoreApplication::processEvents();
            const int first = content->cursorForPosition(QPoint(0, 0)).position();
            // upper_bound gives the first start beyond the position, and the line before that one
            // holds it. With starts 0, 7 and 14, position 7 gives index 2 and so row 1.
            qsizetype row = std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1;
            int checked = 0;
            for (; row < lineCount && checked < 20; ++row) {
                QTextCursor at(content->document());
                at.setPosition(starts[row]);
                const QRect line = content->cursorRect(at);
                if (line.top() >= content->viewport()->height())
                    break;
                // A line partly scrolled off the top is passed over and not counted.
                if (line.top() < 0)
                    continue;
                const int top = content->viewport()->mapTo(&view, line.topLeft()).y() - gutter->mapTo(&view, QPoint()).y();
                EXPECT_EQ(gutter->rowRect(row).top(), top) << where << " row " << row;
                EXPECT_EQ(gutter->rowAt(top + line.height() / 2), row) << where << " row " << row;
                EXPECT_EQ(gutter->cellText(row, BlameGutterView::LineColumn), QString::number(row + 1)) << where;
                ++checked;
            }
            EXPECT_GT(checked, 10) << where;
        };
        expectAligned("top");
        // Every line counts in the scroll range before it was ever laid out.
        EXPECT_GT(bar->maximum(), lineCount - 100);
        bar->setValue(bar->maximum() / 2);
        expectAligned("middle");
        bar->setValue(bar->maximum());
        expectAligned("end");
        // A new width lays the text out anew: the counts stay, and so does the line in sight.
        bar->setValue(bar->maximum() / 2);
        // Pending scroll and layout events are handled first, so that the top line noted below is
        // the settled one.
        QCoreApplication::processEvents();
        const auto topRow = [&] {
            const int first = content->cursorForPosition(QPoint(0, 0)).position();
            return std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1;
        };
        const qsizetype before = topRow();
        // Both width and height change, so the text is laid out anew and the page size differs,
        // yet the same line has to stay on top.
        view.resize(700, 500);
        QCoreApplication::processEvents();
        EXPECT_GT(bar->maximum(), lineCount - 100) << "after a resize";
        EXPECT_EQ(topRow(), before) << "the resize moved the text";
        bar->setValue(bar->maximum() / 3);
        expectAligned("resized");

        gutter->setFocus();
        gutter->selectRow(29999);
        // Row 29999 is the odd line. In separator.txt the selection must run across the separator
        // inside the line and not stop at it.
        EXPECT_EQ(content->textCursor().selectedText(), expected[29999].content);
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(gutter, &end);
        EXPECT_EQ(gutter->selectedRow(), lineCount - 1);
        EXPECT_EQ(content->textCursor().selectedText(), QStringLiteral("line 60001"));
        expectAligned("key");
    }
}

// A blame larger than one piece arrives in pieces: the first lines are on screen before the
// rest, and closing the window mid-way ends the load quietly.
TEST(GitBlameDialogTest, ALongBlameArrivesInPiecesAndStopsWithTheWindow)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    QByteArray text;
    for (int i = 1; i <= 20000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    fixture.write(QStringLiteral("repo/big.txt"), text);
    fixture.commitAll(repo, QStringLiteral("Big"));

    auto view = std::make_unique<GitBlameDialog>();
    view->setRepository(GitRepository::open(repo));
    view->setFile(QFile::encodeName(repo + QStringLiteral("/big.txt")));
    view->show();
    QList<qsizetype> shown;
    bool finished = false;
    // Connected before the load starts, so that the first piece is seen. The signal carries the
    // number of lines shown so far, not the size of the piece, which is why the last value is the
    // full 20000.
    QObject::connect(view.get(), &GitBlameDialog::linesShown, [&](qsizetype count) { shown.append(count); });
    QObject::connect(view.get(), &GitBlameDialog::loadFinished, [&] { finished = true; });
    view->loadBlame();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    // The first lines, then the rest of the text (laid out on the worker), then the origins.
    ASSERT_GE(shown.size(), 2);
    EXPECT_LT(shown.first(), 20000);
    EXPECT_EQ(shown.last(), 20000);
    EXPECT_EQ(view->lineCountLabel()->text(), QStringLiteral("20000 lines"));
    EXPECT_EQ(view->contentTextView()->document()->blockCount(), 20000);
    EXPECT_EQ(view->blameLines().at(19999).content, QStringLiteral("line 20000"));

    // A refresh closed after its first piece: nothing arrives for the gone window.
    shown.clear();
    // The list was emptied just before, so the wait below ends at the first piece of this second
    // load, when the rest may still be on its way.
    view->refresh();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 30000));
    view.reset();
    // Delivers what is still queued after the window is gone; anything addressed to it would show
    // up here.
    QCoreApplication::processEvents();
}

// A blame at a commit longer than one piece, with a line in another encoding, a CRLF line and
// lines from two commits, ends with the lines, texts and origins of git's porcelain blame there.
TEST(GitBlameDialogTest, ABlameAtACommitEndsWithGitsOwnLinesTextsAndOrigins)
{
    BlameRepository setup;
    QByteArray text;
    for (int i = 1; i <= 3000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    setup.fixture.write(QStringLiteral("repo/big.txt"), text);
    setup.commitAs(QStringLiteral("Alice"), QStringLiteral("Big"));
    // Bob's two changed lines cover a byte that is not UTF-8 together with a CRLF end, and valid
    // characters of three bytes each.
    text.replace("line 1500\n", "caf\xFF 1500\r\n");
    text.replace("line 2999\n", "\xE6\x97\xA5\xE6\x9C\xAC 2999\n");
    setup.fixture.write(QStringLiteral("repo/big.txt"), text);
    const QString edited = setup.commitAs(QStringLiteral("Bob"), QStringLiteral("Edit"));
    // The working file is cut down to one line, so a blame that took its text from there instead
    // of the commit would be noticed at once.
    setup.fixture.write(QStringLiteral("repo/big.txt"), "not committed\n");

    BlameWindow window(setup.repo, QStringLiteral("big.txt"));
    QList<qsizetype> shown;
    // The constructor has already settled the load of the working file, so only the pieces of the
    // load at the commit are recorded.
    QObject::connect(window.view.get(), &GitBlameDialog::linesShown, [&](qsizetype count) { shown.append(count); });
    window.view->loadBlameAtCommit(edited);
    window.settle();
    QList<GitHistoryManager::BlameLine> expected;
    {
        GitOnTestThread onTestThread;
        expected = GitHistoryManager().blameFile("big.txt", edited, *GitRepository::open(setup.repo));
    }
    ASSERT_EQ(expected.size(), 3000);
    EXPECT_GT(shown.size(), 1) << "in pieces";
    // The lines can be compared as they are, time stamps included, because at a commit there are
    // no uncommitted lines dated at the time of the call.
    EXPECT_EQ(window.view->blameLines(), expected);
    EXPECT_EQ(window.view->lineCountLabel()->text(), QStringLiteral("3000 lines"));
    EXPECT_EQ(window.column(1).count(QStringLiteral("Bob")), 2);
}

TEST(GitBlameDialogTest, ShowWindowOpensAWindowOfItsOwnThatDeletesItselfOnClose)
{
    BlameRepository setup;
    QWidget opener;
    opener.setGeometry(100, 100, 1200, 800);
    opener.show();
    // The window deletes itself, so the test holds it by a QPointer, which turns null at that
    // moment, and not by an owning pointer.
    QPointer<GitBlameDialog> view = GitBlameDialog::showWindow(
        QFile::encodeName(setup.repo + QStringLiteral("/story.txt")), GitRepository::open(setup.repo), &opener);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Git Blame"));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Git Blame - story.txt"));
    EXPECT_EQ(view->minimumSize(), QSize(630, 420));
    // The opener is passed in, but the result must still be a top-level window and not a widget
    // embedded in it.
    EXPECT_TRUE(view->isWindow());
    // No loadBlame call is needed here: showWindow has started the load itself.
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 30000));
    EXPECT_EQ(view->blameLines().size(), 3);
    view->close();
    // The deletion may come only after close() has returned, so the event loop has to run until
    // the pointer is null.
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
}

} // namespace
