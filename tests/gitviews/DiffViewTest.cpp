/*
 * Drives the DiffView widget against real repositories and compares its text, buttons and hunk
 * ranges with what git reports. Loading, rendering and hunk actions run in the background, so a
 * test starts one, calls settle, and only then reads the result; checks made without settling are
 * there to show that something happens at once or not at all. Beyond staging and discarding, the
 * tests cover odd encodings and file names, wide line numbers, binary, conflicted and large files,
 * and sideways scrolling. Hunk ranges belong to the listing they were read from and are fetched
 * again after each reload.
 */
#include "gitviews/DiffView.h"

#include "git/GitRepository.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray lines(int changedA, int changedB)
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += (i == changedA || i == changedB ? "changed " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

// Stands in for an entry from git's status, so that a test can choose the side shown. The path is
// text here, which is not enough for a name that is not UTF-8; that test takes its entry from the
// repository.
GitFileStatusEntry entryFor(const QString &path, GitFileStatus::Kind index, GitFileStatus::Kind working)
{
    GitFileStatusEntry entry;
    entry.path = path;
    entry.indexStatus = GitFileStatus(index);
    entry.workingStatus = GitFileStatus(working);
    return entry;
}

// Every load, rendering and hunk action runs in the background: wait for the queue to empty.
void settle(DiffView &view)
{
    // A failed assertion here leaves only this helper, not the test that called it: the test is
    // marked as failed but runs on with the view still busy.
    ASSERT_TRUE(waitUntil([&view] { return !view.isBusy(); }));
}

TEST(DiffViewTest, AClickOnTheSecondHunksHeaderStagesOnlyThatHunk)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/f.txt", lines(0, 0));
    fixture.write("repo/other.txt", "other\n");
    fixture.commitAll(repo, "Thirty lines");
    fixture.write("repo/f.txt", lines(2, 25));
    fixture.write("repo/other.txt", "other changed\n");
    ScriptedAlertPresenter::installNew();

    DiffView view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    // Busy straight after the call: the diff is loaded after showDiff has returned, not inside it.
    EXPECT_TRUE(view.isBusy());
    settle(view);
    ASSERT_TRUE(view.currentDiff().has_value());
    EXPECT_EQ(view.currentDiff()->path, QStringLiteral("f.txt")); // this file's diff, not another's
    ASSERT_EQ(view.hunkRanges().size(), 2);
    const QString text = view.diffTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith("--- f.txt\n+++ f.txt\n  [Stage] @@ -1,5 +1,5 @@\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("   2      -line 2\n        2 +changed 2\n")) << text.toStdString();
    EXPECT_EQ(view.hunkActionButton()->text(), QStringLiteral("Stage All"));
    EXPECT_FALSE(view.hunkActionButton()->isHidden());

    // A second click while the first is being applied does nothing: one hunk is staged, once.
    view.clickAt(view.hunkRanges().at(1).start + 3);
    view.clickAt(view.hunkRanges().at(0).start + 3);
    settle(view);
    const QString cached = fixture.git(repo, {"diff", "--cached"});
    EXPECT_TRUE(cached.contains("+changed 25")) << cached.toStdString();
    EXPECT_FALSE(cached.contains("changed 2\n")) << cached.toStdString();
    EXPECT_FALSE(cached.contains("other")) << cached.toStdString();
    ASSERT_EQ(view.hunkRanges().size(), 1); // reloaded: only the first hunk is left unstaged
    EXPECT_FALSE(view.commitButton()->isHidden());

    // The staged side shows the staged hunk; a click there unstages it again.
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Modified, GitFileStatus::Kind::Unmodified));
    settle(view);
    EXPECT_EQ(view.diffSourceType(), DiffView::DiffSourceType::staged);
    ASSERT_EQ(view.hunkRanges().size(), 1);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains("[Unstage] @@ -22,7 +22,7 @@"));
    view.clickAt(view.hunkRanges().at(0).start);
    settle(view);
    EXPECT_TRUE(fixture.git(repo, {"diff", "--cached"}).isEmpty());
    // Nothing is staged any more: the viewer turns back to the working tree's two hunks.
    EXPECT_EQ(view.diffSourceType(), DiffView::DiffSourceType::workingTree);
    EXPECT_EQ(view.hunkRanges().size(), 2);

    // Unstaging has made the index equal to HEAD. The staged side is requested outright, so the
    // viewer stays there and reports no changes rather than turning to the working tree.
    view.showDiffFromSource(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified),
                            DiffView::DiffSourceType::staged);
    settle(view);
    EXPECT_EQ(view.diffTextView()->toPlainText(), QStringLiteral("No changes found for this file"));
    EXPECT_TRUE(view.hunkActionButton()->isHidden());

    // Side by side renders the same diff again without reloading it.
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    view.setDisplayMode(DiffView::DiffDisplayMode::sideBySide);
    // Changing the display mode renders in the background too, so the two sides are read only
    // after this.
    settle(view);
    EXPECT_TRUE(view.leftTextView()->toPlainText().contains("   2 line 2")) << view.leftTextView()->toPlainText().toStdString();
    EXPECT_TRUE(view.rightTextView()->toPlainText().contains("   2 changed 2"));
    EXPECT_EQ(view.leftHeaderLabel()->text(), QStringLiteral("Old: f.txt"));

    view.clearDiff();
    // Checked without settling: clearing takes effect within the call, and on the unified text as
    // well as on the sides now in view.
    EXPECT_TRUE(view.diffTextView()->toPlainText().isEmpty());
    EXPECT_TRUE(view.leftTextView()->toPlainText().isEmpty());
}

TEST(DiffViewTest, AfterEachActionTheViewerFollowsWhatIsLeft)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/f.txt", lines(0, 0));
    fixture.commitAll(repo, "Thirty lines");
    fixture.write("repo/f.txt", lines(2, 25));
    auto &alerts = ScriptedAlertPresenter::installNew();

    DiffView view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    ASSERT_EQ(view.hunkRanges().size(), 2);

    // Discarding asks first; "Cancel" keeps the hunk, "Discard" removes it from the working tree.
    alerts.answer(1);
    view.discardHunk(0);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Discard Hunk?"));
    // After "Cancel" no work has been queued at all, which is why the count below can be read
    // without settling.
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(view.hunkRanges().size(), 2);
    alerts.answer(0);
    // The answer queued just before lets this call go ahead. The hunk is removed in the
    // background, unlike the question, which is asked within the call.
    view.discardHunk(0);
    settle(view);
    EXPECT_EQ(view.hunkRanges().size(), 1);
    EXPECT_FALSE(fixture.git(repo, {"diff"}).contains("changed 2\n"));

    // Staging the last unstaged hunk turns the viewer to the staged diff.
    QMenu *menu = view.contextMenuAt(view.hunkRanges().at(0).start);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Stage This Hunk"));
    menu->actions().at(0)->trigger();
    settle(view);
    EXPECT_EQ(view.diffSourceType(), DiffView::DiffSourceType::staged);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains("[Unstage]"));
    EXPECT_EQ(view.hunkActionButton()->text(), QStringLiteral("Unstage All"));

    // Unstaging it leaves it in the working tree again.
    view.stageOrUnstageAllHunks();
    settle(view);
    EXPECT_EQ(view.diffSourceType(), DiffView::DiffSourceType::workingTree);
    EXPECT_TRUE(fixture.git(repo, {"diff", "--cached"}).isEmpty());
    ASSERT_EQ(view.hunkRanges().size(), 1);

    // A hunk that no longer applies to the index (staged from a terminal meanwhile): the alert,
    // and the viewer as it was.
    fixture.write("repo/f.txt", QByteArray(lines(0, 0)).replace("line 24\nline 25\nline 26\n", "x\n"));
    fixture.git(repo, {"add", "f.txt"});
    view.stageHunk(0);
    settle(view);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Hunk Operation Failed"));
    EXPECT_EQ(view.hunkRanges().size(), 1);
}

TEST(DiffViewTest, WithoutARepositoryNothingIsComputed)
{
    DiffView view;
    view.showDiff(entryFor("f.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    // Not busy, so the message below was set within the call and no load was started.
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(view.diffTextView()->toPlainText(), QStringLiteral("No repository"));
    EXPECT_TRUE(view.hunkActionButton()->isHidden());
}

// Lines in another encoding and with carriage returns are staged hunk by hunk exactly as the
// file holds them.
TEST(DiffViewTest, HunkStagingKeepsTheFilesBytes)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    QByteArray before, after, expected;
    for (int i = 1; i <= 30; ++i) {
        // A lone \xe9 is "é" in Latin-1 but not valid UTF-8, so turning the line into text and
        // back as UTF-8 would change its bytes. A hex escape in C++ runs on over every hex digit
        // that follows, so the characters after these escapes must not be hex digits.
        const QByteArray line = "caf\xe9 " + QByteArray::number(i) + "\r\n";
        before += line;
        after += i == 3 ? QByteArray("r\xe9sum\xe9 3\r\n") : i == 27 ? QByteArray("na\xefve 27\r\n") : line;
        expected += i == 27 ? QByteArray("na\xefve 27\r\n") : line;
    }
    fixture.write("repo/latin.txt", before);
    fixture.commitAll(repo, "Latin-1");
    fixture.write("repo/latin.txt", after);
    ScriptedAlertPresenter::installNew();

    DiffView view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("latin.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    ASSERT_EQ(view.hunkRanges().size(), 2);
    view.clickAt(view.hunkRanges().at(1).start);
    settle(view);
    // Compared as bytes, because decoding the output first could hide a changed character or a
    // lost carriage return.
    EXPECT_EQ(fixture.gitBytes(repo, {"show", ":latin.txt"}), expected);
    // Staging touches the index only, so the committed file must be as it was.
    EXPECT_EQ(fixture.gitBytes(repo, {"show", "HEAD:latin.txt"}), before);
}

// A name that is not UTF-8 is shown with its bytes marked in the title, the listing's file lines
// and the side-by-side captions (its decoded text would read as another name), and a hunk of it
// is staged into that very file.
TEST(DiffViewTest, ANameThatIsNotUtf8IsShownMarkedAndStagedByItsBytes)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    const QByteArray name("na\xefve-\xff.txt");
    const QByteArray file = QFile::encodeName(repo) + '/' + name;
    // Written through the system calls because the name has to reach the file system as these
    // exact bytes, which a path held as text may not carry. The assertions inside leave only the
    // lambda, not the test.
    const auto write = [&](const QByteArray &content) {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    };
    write(lines(0, 0));
    fixture.commitAll(repo, "Odd name");
    write(lines(3, 0));
    ScriptedAlertPresenter::installNew();

    const GitRepositoryPtr repository = GitRepository::open(repo);
    // The entry comes from the repository this time, since one built from decoded text could not
    // tell which bytes the name really has.
    const QList<GitFileStatusEntry> entries = repository->statusEntries();
    ASSERT_EQ(entries.size(), 1);
    DiffView view;
    view.setRepository(repository);
    view.showDiff(entries.first());
    settle(view);
    // The backslashes are doubled for C++, so the name shown has a literal \xEF and \xFF in place
    // of the two bytes.
    const QString shown = QStringLiteral("na\\xEFve-\\xFF.txt");
    EXPECT_EQ(view.titleLabel()->text(), shown);
    const QString text = view.diffTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith("--- " + shown + "\n+++ " + shown + "\n")) << text.toStdString();
    view.setDisplayMode(DiffView::DiffDisplayMode::sideBySide);
    settle(view);
    EXPECT_EQ(view.leftHeaderLabel()->text(), "Old: " + shown);
    EXPECT_EQ(view.rightHeaderLabel()->text(), "New: " + shown);

    // Back to the unified listing before the click, with the ranges read only once it has been
    // rendered.
    view.setDisplayMode(DiffView::DiffDisplayMode::unified);
    settle(view);
    ASSERT_EQ(view.hunkRanges().size(), 1);
    view.clickAt(view.hunkRanges().at(0).start);
    settle(view);
    // With -z git prints the name unquoted and ends it with a zero byte, so the output can be
    // compared with the raw name directly.
    EXPECT_EQ(fixture.gitBytes(repo, {"diff", "--cached", "--name-only", "-z"}), name + '\0');
    // Nothing is left unstaged, so the change went into this file's own index entry in full.
    EXPECT_TRUE(fixture.gitBytes(repo, {"diff"}).isEmpty());
}

// Numbers of five places widen the columns of the whole listing, so every line's text still
// starts in one column.
TEST(DiffViewTest, WideLineNumbersWidenTheWholeColumn)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    QByteArray text;
    for (int i = 1; i <= 12000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    fixture.write("repo/n.txt", text);
    fixture.commitAll(repo, "Numbers");
    fixture.write("repo/n.txt", QByteArray(text).replace("\nline 3\n", "\nthree\n").replace("\nline 11000\n", "\neleven\n"));

    DiffView view;
    view.setRepository(GitRepository::open(repo));
    view.showDiff(entryFor("n.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    const QStringList listing = view.diffTextView()->toPlainText().split(u'\n');
    ASSERT_EQ(view.hunkRanges().size(), 2);
    int body = 0;
    for (const QString &line : listing) {
        if (line.startsWith(QStringLiteral("---")) || line.startsWith(QStringLiteral("+++")) || line.contains(QStringLiteral("@@")))
            continue;
        ASSERT_GE(line.size(), 13) << line.toStdString();
        // Two number columns of five places, each followed by a space, take up positions 0 to 11.
        // The sign is therefore at 12 and the text starts at 13, for small numbers as well as
        // large.
        EXPECT_TRUE(QStringLiteral(" +-").contains(line.at(12))) << line.toStdString();
        EXPECT_TRUE(line.at(13).isLetter()) << line.toStdString();
        ++body;
    }
    EXPECT_EQ(body, 15);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains(QStringLiteral("10998 10998  line 10998\n")));
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains(QStringLiteral("    1     1  line 1\n")));
}

TEST(DiffViewTest, BinaryFilesShowBothSizes)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    // The length is passed because the literal contains zero bytes, at which it would otherwise
    // end. Those bytes also make git treat the file as binary. The sizes are 7 + 1993 = 2000 bytes
    // before and 7 + 5 = 12 after.
    fixture.write("repo/image.bin", QByteArray("\x89PNG\0\0\0", 7) + QByteArray(1993, 'x'));
    fixture.commitAll(repo, "Binary");
    fixture.write("repo/image.bin", QByteArray("\x89PNG\0\0\0", 7) + QByteArray(5, 'y'));
    fixture.write("repo/added.bin", QByteArray("\0\1\2", 3));
    // Added to the index but never committed, so the staged diff has no old side and its size
    // reads "none".
    fixture.git(repo, {"add", "added.bin"});

    struct Case {
        QString path;
        GitFileStatusEntry entry;
        QString expected;
    };
    const Case cases[] = {
        {"image.bin", entryFor("image.bin", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified),
         "Binary files differ\nOld: 2.0 kB (2,000 bytes)\nNew: 12 bytes"},
        {"added.bin", entryFor("added.bin", GitFileStatus::Kind::Added, GitFileStatus::Kind::Unmodified),
         "Binary files differ\nOld: none\nNew: 3 bytes"},
    };
    for (const Case &c : cases) {
        // A new view for each case, as the previous one was left side by side.
        DiffView view;
        view.setRepository(GitRepository::open(repo));
        view.showDiff(c.entry);
        settle(view);
        EXPECT_EQ(view.diffTextView()->toPlainText(), c.expected) << c.path.toStdString();
        EXPECT_TRUE(view.hunkActionButton()->isHidden()) << c.path.toStdString();
        view.setDisplayMode(DiffView::DiffDisplayMode::sideBySide);
        settle(view);
        EXPECT_EQ(view.leftTextView()->toPlainText(), c.expected) << c.path.toStdString();
    }
}

TEST(DiffViewTest, AConflictedFileShowsTheCombinedDiff)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/c.txt", "base\n");
    fixture.commitAll(repo, "Base");
    fixture.git(repo, {"checkout", "-q", "-b", "theirs"});
    fixture.write("repo/c.txt", "theirs\n");
    fixture.commitAll(repo, "Theirs");
    fixture.git(repo, {"checkout", "-q", "main"});
    fixture.write("repo/c.txt", "ours\n");
    fixture.commitAll(repo, "Ours");
    // Both branches rewrote the only line of the file, so the merge stops on a conflict and git
    // exits with an error. The index then holds several versions of the file, and the working copy
    // holds the conflict markers.
    fixture.git(repo, {"merge", "theirs"}, true);
    ScriptedAlertPresenter::installNew();

    // Both the conflict's own status and a plain "modified" entry (as a caller may build it) show it.
    for (const GitFileStatusEntry &entry : {entryFor("c.txt", GitFileStatus::Kind::Conflicted, GitFileStatus::Kind::Conflicted),
                                            entryFor("c.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified)}) {
        DiffView view;
        view.setRepository(GitRepository::open(repo));
        view.showDiff(entry);
        settle(view);
        const QString text = view.diffTextView()->toPlainText();
        EXPECT_TRUE(text.startsWith("diff --cc c.txt\n")) << text.toStdString();
        // One range for each parent and one for the result: a single line on either side, and five
        // lines in the file, made up of three markers, "ours" and "theirs".
        EXPECT_TRUE(text.contains("@@@ -1,1 -1,1 +1,5 @@@\n")) << text.toStdString();
        // A combined diff has one sign column per parent, ours first. " +ours" is in our version
        // but new to theirs, "+ theirs" is the reverse, and the markers are "++" because neither
        // parent has them.
        EXPECT_TRUE(text.contains("++<<<<<<< HEAD\n +ours\n++=======\n+ theirs\n++>>>>>>> theirs")) << text.toStdString();
        // The combined diff offers nothing to click: no hunk of it can be staged while the file is
        // in conflict.
        EXPECT_TRUE(view.hunkRanges().isEmpty());
        EXPECT_TRUE(view.hunkActionButton()->isHidden());
    }
}

TEST(DiffViewTest, ALargeFileWaitsForShowAnyway)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    fixture.write("repo/big.txt", text);
    fixture.commitAll(repo, "Big");
    // The file ends up at 3493 bytes: 70 for the ten one-digit lines, 720 for two digits, 2700 for
    // three, and 3 more for the longer word. That is the 3.5 kB in the notice.
    text.replace("line 200\n", "changed 200\n");
    fixture.write("repo/big.txt", text);
    ScriptedAlertPresenter::installNew();

    DiffView view;
    view.setRepository(GitRepository::open(repo));
    // Set before the diff is asked for, and far below the file's size, so that a small file is
    // enough to count as large.
    view.setLargeFileThreshold(1000);
    view.showDiff(entryFor("big.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    EXPECT_TRUE(view.diffTextView()->toPlainText().startsWith("This file is large (3.5 kB)"))
        << view.diffTextView()->toPlainText().toStdString();
    // No diff is held while the notice is up, so there is nothing to stage until the button is
    // pressed.
    EXPECT_FALSE(view.currentDiff().has_value());
    EXPECT_TRUE(view.hunkActionButton()->isHidden());
    ASSERT_FALSE(view.showAnywayButton()->isHidden());

    view.showAnywayButton()->click();
    settle(view);
    EXPECT_TRUE(view.showAnywayButton()->isHidden());
    ASSERT_EQ(view.hunkRanges().size(), 1);
    EXPECT_TRUE(view.diffTextView()->toPlainText().contains("+changed 200"));

    // Staging from the diff shown anyway works as for any other.
    view.clickAt(view.hunkRanges().at(0).start);
    settle(view);
    EXPECT_TRUE(fixture.git(repo, {"diff", "--cached"}).contains("+changed 200"));
}

TEST(DiffViewTest, LongLinesScrollSidewaysOnBothSidesTogether)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write("repo/wide.txt", "short\n" + QByteArray(3000, 'a') + "\nend\n");
    fixture.commitAll(repo, "Wide");
    fixture.write("repo/wide.txt", "short\n" + QByteArray(3000, 'b') + "\nend\n");

    DiffView view;
    view.resize(900, 600);
    // The view is given a size and shown so that its text areas are laid out; at 900 pixels for
    // both sides, 3000 characters cannot fit in either.
    view.show();
    view.setRepository(GitRepository::open(repo));
    view.setDisplayMode(DiffView::DiffDisplayMode::sideBySide);
    view.showDiff(entryFor("wide.txt", GitFileStatus::Kind::Unmodified, GitFileStatus::Kind::Modified));
    settle(view);
    // The whole line must be in the text, not a shortened one, or the scrolling below would prove
    // little.
    ASSERT_TRUE(view.rightTextView()->toPlainText().contains(QString(3000, u'b')));
    QScrollBar *left = view.leftTextView()->horizontalScrollBar(), *right = view.rightTextView()->horizontalScrollBar();
    // The scroll ranges come from the layout, which may be updated after the view has stopped
    // being busy, so settling alone is not enough.
    ASSERT_TRUE(waitUntil([&] { return right->maximum() > 0 && left->maximum() > 0; }));
    // The end of the long line is reachable, and the other side follows.
    right->setValue(right->maximum());
    // The letters on the two sides can differ in width, and so can the ranges. The left bar can
    // follow only as far as its own maximum.
    EXPECT_EQ(left->value(), std::min(left->maximum(), right->maximum()));
    // Compared with 2000 characters rather than 3000, because a scroll bar's maximum leaves out
    // the part that is already visible.
    EXPECT_GT(right->maximum(), view.rightTextView()->fontMetrics().horizontalAdvance(QString(2000, u'b')));
}

} // namespace
