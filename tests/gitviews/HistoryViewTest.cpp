/*
 * Checks the commit history view on generated repositories: paging, the progress line of a long
 * walk, search, the details pane, and the context menu's copy, branch, tag, cherry-pick and revert
 * actions. The repository builders feed git fast-import with a stream, which makes thousands of
 * commits affordable, and openHistory() returns a view whose first page has arrived. Loads,
 * details and operations end asynchronously, so the tests wait on isLoadingData(),
 * isRunningOperation() or a signal before reading results. The actions work on the selected
 * commit, which contextMenuForRow() sets as a side effect.
 */
#include "gitviews/HistoryView.h"
#include "gitviews/RefNamePrompt.h"

#include "git/GitRepository.h"
#include "gitviews/HistoryCommitModel.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// A linear history of `count` commits, each changing f.txt, written in one fast-import run.
QString makeLinearRepository(GitFixture &fixture, int count)
{
    const QString repo = fixture.makeRepository(QStringLiteral("repo"), false);
    // HEAD has to name the branch that the import writes, whatever the default branch of the
    // installed git is; the reset at the end then checks out main.
    fixture.git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = "Commit number " + QByteArray::number(i) + "\n";
        const QByteArray content = "line " + QByteArray::number(i) + "\n";
        // The mark names commit i within the stream, so that the next commit can refer to it as
        // its parent. The first commit has no "from" line and becomes the root.
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(i) + "\n";
        // The dates lie a minute apart and rise with i, so the commits have distinct times and the
        // newest is the one with the highest number.
        stream += "author Ada <ada@example.com> " + QByteArray::number(1700000000 + i * 60) + " +0000\n";
        stream += "committer Ada <ada@example.com> " + QByteArray::number(1700000000 + i * 60) + " +0000\n";
        // fast-import reads exactly as many bytes as "data" announces. "Commit number 1" and its
        // newline make 16 bytes, for number 10 it is 17, so the size is taken from the finished
        // text.
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        if (i > 1)
            stream += "from :" + QByteArray::number(i - 1) + "\n";
        stream += "M 644 inline f.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    QProcess git;
    git.setWorkingDirectory(repo);
    git.start(QStringLiteral("git"), {"fast-import", "--quiet"});
    git.write(stream);
    // fast-import reads until its input ends. Without closing the channel it would go on waiting
    // and the wait below would run out.
    git.closeWriteChannel();
    // The function returns a value, which rules out the ASSERT macros; EXPECT records a failure
    // and goes on.
    EXPECT_TRUE(git.waitForFinished(30000));
    EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    // The import writes objects and the branch but leaves the index and the working tree alone, so
    // they are brought up to the new tip here.
    fixture.git(repo, {"reset", "--hard", "-q"});
    return repo;
}

// A linear history of `count` commits that change nothing, made quickly: the shape of a long
// history for git's walk, without a commit-graph file.
QString makeLongHistory(GitFixture &fixture, int count)
{
    const QString repo = fixture.makeRepository(QStringLiteral("long"));
    // The branch starts at the repository's existing commit, so `count` imported commits make a
    // history of count + 1.
    QByteArray stream = "reset refs/heads/main\nfrom HEAD\n\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = "Step " + QByteArray::number(i) + "\n";
        // No "from" line is needed: within one stream a further commit on the same branch follows
        // that branch's current tip. With no file lines the tree stays the same throughout.
        stream += "commit refs/heads/main\ncommitter Ada <ada@example.com> " + QByteArray::number(1700000000 + i)
                  + " +0000\ndata " + QByteArray::number(message.size()) + "\n" + message + "\n";
    }
    QProcess git;
    git.setWorkingDirectory(repo);
    git.start(QStringLiteral("git"), {"fast-import", "--quiet", "--force"});
    git.write(stream);
    git.closeWriteChannel();
    EXPECT_TRUE(git.waitForFinished(60000));
    EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    fixture.git(repo, {"reset", "--hard", "-q", "main"});
    return repo;
}

struct Opened {
    // Members are destroyed in reverse order, so the view goes before this reference to the
    // repository is given up.
    GitRepositoryPtr repository;
    std::unique_ptr<HistoryView> view;
};

// Without `file` the view shows the history of the whole repository, otherwise that of one path,
// passed in the file system's byte encoding. Both settings are made before loadCommits(), and the
// result is returned once the first page is in.
Opened openHistory(const QString &repo, std::optional<QString> file = std::nullopt)
{
    Opened opened{GitRepository::open(repo), std::make_unique<HistoryView>()};
    opened.view->setRepository(opened.repository);
    opened.view->setFilePath(file ? std::optional<QByteArray>(QFile::encodeName(*file)) : std::nullopt);
    opened.view->resize(1100, 700);
    opened.view->show();
    opened.view->loadCommits(false);
    EXPECT_TRUE(waitUntil([&] { return !opened.view->isLoadingData(); }, 20000));
    return opened;
}

void scrollToEnd(HistoryView &view)
{
    view.commitTableView()->scrollToBottom();
    QScrollBar *bar = view.commitTableView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // A scroll bar that already stands at its maximum emits no change when it is set there again.
    // Calling the handler directly makes sure that the view checks for a further page.
    view.scrollViewDidScroll();
    EXPECT_TRUE(waitUntil([&] { return !view.isLoadingData(); }, 20000));
}

TEST(HistoryViewTest, PagesFollowScrollingUntilTheHistoryEnds)
{
    GitFixture fixture;
    const QString repo = makeLinearRepository(fixture, 120);
    // git's own log is the yardstick for the order and completeness of the pages.
    const QStringList expected = fixture.git(repo, {"log", "--format=%H"}).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), 120);

    // Each commit changes f.txt, so the file's history has the same 120 commits as the
    // repository's and one set of expectations serves both.
    for (const std::optional<QString> &file : {std::optional<QString>(), std::optional<QString>(repo + "/f.txt")}) {
        SCOPED_TRACE(file ? "file history" : "repository history");
        Opened opened = openHistory(repo, file);
        HistoryView &view = *opened.view;
        // A page holds 50 commits, so the list grows from 50 to 100 and then by the remaining 20
        // to 120, where the status line no longer invites scrolling.
        EXPECT_EQ(view.commits().size(), 50);
        EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("50 commits (scroll for more)"));
        scrollToEnd(view);
        EXPECT_EQ(view.commits().size(), 100);
        scrollToEnd(view);
        ASSERT_EQ(view.commits().size(), 120);
        EXPECT_FALSE(view.hasMoreCommits());
        EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("120 commits"));
        QStringList ids;
        for (const GitCommit &commit : view.commits())
            ids.append(commit.id);
        EXPECT_EQ(ids, expected); // each page continues where the last one ended
        EXPECT_EQ(view.filteredCommits().size(), 120);

        scrollToEnd(view);
        EXPECT_EQ(view.commits().size(), 120) << "no page is asked for past the end";
    }
}

// Without a commit-graph file git walks the whole history before it can print the first commit
// of the topological order: meanwhile the footer says how many commits have been read, and the
// list's own line replaces that when the first page is shown.
TEST(HistoryViewTest, AWalkWithoutACommitGraphSaysHowManyCommitsItHasRead)
{
    GitFixture fixture;
    const QString repo = makeLongHistory(fixture, 30000);
    // Checks the premise: with a commit-graph file present, git would not need the long walk and
    // there would be no progress to observe.
    ASSERT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/objects/info/commit-graph")));
    HistoryView view;
    view.setRepository(GitRepository::open(repo));
    view.resize(1100, 700);
    view.show();
    QStringList said;
    // The text is copied at each signal, because the footer is overwritten by the next count and
    // finally by the list's own line. Both connections are made before the load starts, so that no
    // signal is missed.
    QObject::connect(&view, &HistoryView::walkProgressShown, [&] { said.append(view.statusLabel()->text()); });
    int loads = 0;
    QObject::connect(&view, &HistoryView::commitsLoaded, [&] { ++loads; });
    view.loadCommits(false);
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }, 60000));
    ASSERT_FALSE(said.isEmpty()) << "nothing was said while git walked";
    const QRegularExpression counted(QStringLiteral("^Reading history\u2026 (\\d+) commits so far$"));
    qint64 previous = 0;
    for (const QString &text : said) {
        const QRegularExpressionMatch match = counted.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const qint64 read = match.captured(1).toLongLong();
        // The counts must rise strictly; a repeated or smaller number would mean that an outdated
        // report was shown. The limit is the 30000 imported commits and the one the repository
        // began with.
        EXPECT_GT(read, previous);
        EXPECT_LE(read, 30001);
        previous = read;
    }
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("50 commits (scroll for more)"));
    // The count's own walk has ended, and nothing it posted late replaces the list's line.
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("50 commits (scroll for more)"));

    // With a commit-graph the first page comes at once: there is no walk to count.
    fixture.git(repo, {"commit-graph", "write", "--reachable"});
    said.clear();
    view.refreshHistory();
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }, 60000));
    EXPECT_TRUE(said.isEmpty()) << said.join(u'|').toStdString();
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("50 commits (scroll for more)"));
}

TEST(HistoryViewTest, SearchMatchesTextAndHashes)
{
    GitFixture fixture;
    // 49 commits stay below the page size of 50, so the first page holds the whole history and the
    // search covers all of it.
    const QString repo = makeLinearRepository(fixture, 49);
    Opened opened = openHistory(repo);
    HistoryView &view = *opened.view;
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("49 commits"));
    // Rows run from the newest commit down: row 0 is number 49, so row 30 is number 19.
    const GitCommit target = view.commits().at(30);

    // The cases cover hash prefixes in either case, a string that no hash can contain because of
    // its "x", text in the message and in the author's address, and blanks around the query. A
    // query of blanks matches everything but is still reported as a search; only an empty field
    // brings back the plain count.
    const struct {
        QString query;
        qsizetype matches;
        QString status;
    } cases[] = {
        {target.id.left(12).toUpper(), 1, "1 of 49 commits matching search"},
        {target.shortHash, 1, "1 of 49 commits matching search"},
        {target.shortHash.left(6) + "x", 0, "0 of 49 commits matching search"},
        {"  COMMIT NUMBER 4", 11, "11 of 49 commits matching search"}, // 4 and 40..49
        {"ada@example", 49, "49 of 49 commits matching search"},
        {"   ", 49, "49 of 49 commits matching search"},
        {"", 49, "49 commits"},
    };
    for (const auto &c : cases) {
        view.searchField()->setText(c.query);
        // The filter works on the commits already loaded and is applied within setText(), so there
        // is nothing to wait for.
        EXPECT_EQ(view.filteredCommits().size(), c.matches) << c.query.toStdString();
        EXPECT_EQ(view.statusLabel()->text().toStdString(), c.status.toStdString()) << c.query.toStdString();
    }
    view.searchField()->setText(target.id.left(10));
    ASSERT_EQ(view.filteredCommits().size(), 1);
    EXPECT_EQ(view.filteredCommits().first(), target);
}

TEST(HistoryViewTest, DetailsFollowTheSelectionAndDropLateAnswers)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"checkout", "-q", "-b", "side"});
    fixture.write("repo/side.txt", "side\n");
    fixture.commitAll(repo, "Side work\n\nWith a body line.");
    // The dash returns to the branch that was checked out before, so that side and main each get a
    // commit of their own and the merge has two real parents.
    fixture.git(repo, {"checkout", "-q", "-"});
    fixture.write("repo/main.txt", "main\nmore\n");
    fixture.commitAll(repo, "Main work");
    fixture.git(repo, {"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    // Writes the remote-tracking ref directly, which gives the view a remote branch to label
    // without any remote being set up.
    fixture.git(repo, {"update-ref", "refs/remotes/origin/side", "side"});

    Opened opened = openHistory(repo);
    HistoryView &view = *opened.view;
    EXPECT_EQ(view.detailsTextView()->toPlainText(), QString());

    // Rows are found by their summary, so the test does not depend on the order in which the two
    // parallel branches are listed. A summary that is not there gives -1.
    const auto rowOf = [&](const QString &summary) {
        for (int row = 0; row < view.filteredCommits().size(); ++row)
            if (view.filteredCommits().at(row).summary() == summary)
                return row;
        return -1;
    };
    const GitCommit merge = view.filteredCommits().at(rowOf("Merge side"));
    view.commitTableView()->selectRow(rowOf("Merge side"));
    // The details are filled in asynchronously; the separator appears when the part with the
    // change statistics has arrived.
    EXPECT_TRUE(waitUntil([&] { return view.detailsTextView()->toPlainText().contains("---"); }));
    const QString mergeDetails = view.detailsTextView()->toPlainText();
    EXPECT_TRUE(mergeDetails.contains("Parents: " + merge.parentHashes.join(u' ') + "\n")) << mergeDetails.toStdString();
    // The merge is compared with its first parent, so only side.txt with its one line counts.
    // Against the second parent it would be main.txt with two insertions.
    EXPECT_TRUE(mergeDetails.contains("1 file changed, 1 insertion(+), 0 deletions(-)")) << mergeDetails.toStdString();

    // Two selections in a row: the first answer may come back last, and must not win.
    int answers = 0;
    QObject::connect(&view, &HistoryView::detailsLoaded, [&] { ++answers; });
    view.commitTableView()->selectRow(rowOf("Main work"));
    view.commitTableView()->selectRow(rowOf("Side work"));
    // The signal counts a discarded answer as well as the one that is shown. Waiting for both
    // means that the late one has had its chance to overwrite the text before it is read.
    EXPECT_TRUE(waitUntil([&] { return answers == 2; }));
    const QString sideDetails = view.detailsTextView()->toPlainText();
    EXPECT_TRUE(sideDetails.contains("\nSide work\n\nWith a body line.\n")) << sideDetails.toStdString();
    EXPECT_FALSE(sideDetails.contains("Parents:"));
    // One insertion belongs to side.txt; the answer for "Main work" would have said two.
    EXPECT_TRUE(sideDetails.contains("1 file changed, 1 insertion(+), 0 deletions(-)")) << sideDetails.toStdString();

    view.commitTableView()->clearSelection();
    EXPECT_EQ(view.detailsTextView()->toPlainText(), QStringLiteral("Select a commit to view details"));

    // Branch labels: the lane opened by a tip carries its branches, local then remote.
    const int sideRow = rowOf("Side work");
    // The lane is taken from the model, because which lane the side branch gets is decided by the
    // layout and not by this test.
    const int sideLane = static_cast<const HistoryCommitModel *>(view.commitTableView()->model())->lanes().at(sideRow).commitLane;
    EXPECT_EQ(view.laneBranchNames().value(0), QStringLiteral("main"));
    EXPECT_EQ(view.laneBranchNames().value(sideLane), QStringLiteral("side, origin/side"));
}

TEST(HistoryViewTest, ContextMenuCopiesAndCreatesABranchAtADeepCommit)
{
    GitFixture fixture;
    const QString repo = makeLinearRepository(fixture, 120);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Opened opened = openHistory(repo);
    HistoryView &view = *opened.view;
    // Two more pages are loaded so that row 110 exists: it lies on the third page, in a part of
    // the history the first load does not reach.
    scrollToEnd(view);
    scrollToEnd(view);
    ASSERT_EQ(view.commits().size(), 120);
    const GitCommit deep = view.filteredCommits().at(110);

    // Building the menu also selects the row, and the actions below work on that selection. Row
    // 110 of 120 is commit number 10.
    QMenu *menu = view.contextMenuForRow(110);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(view.selectedCommit().has_value());
    EXPECT_EQ(view.selectedCommit()->id, deep.id);
    EXPECT_TRUE(waitUntil([&] { return view.detailsTextView()->toPlainText().contains(deep.id); }));
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The positions matter further on, separators included: 0 and 1 copy, 3 and 4 are cherry-pick
    // and revert, 6 and 7 create a branch or a tag.
    EXPECT_EQ(titles, QStringList({"Copy Commit Hash", "Copy Short Hash", "-", "Cherry-pick...", "Revert...", "-",
                                   "Create Branch...", "Create Tag..."}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), deep.shortHash);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), deep.id);
    // The rows run from 0 to 119, so 120 is the first one without a commit and gets no menu.
    EXPECT_EQ(view.contextMenuForRow(120), nullptr);

    const auto openPrompt = [&] {
        // Prompts that were closed earlier may still be waiting for their deferred deletion and
        // would be found as children. Carrying the deletions out first leaves the new prompt as
        // the one to find.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.createBranchFromCommit();
        const auto prompts = view.findChildren<RefNamePrompt *>();
        return prompts.isEmpty() ? nullptr : prompts.last();
    };
    RefNamePrompt *prompt = openPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->createButton()->isEnabled());
    // A blank is not allowed inside a git ref name. Blanks around the name are a different matter:
    // they are trimmed, as the next name shows.
    prompt->nameField()->setText(QStringLiteral("bad name"));
    EXPECT_FALSE(prompt->createButton()->isEnabled());
    EXPECT_FALSE(prompt->errorLabel()->text().isEmpty());
    prompt->nameField()->setText(QStringLiteral("  deep  "));
    ASSERT_TRUE(prompt->createButton()->isEnabled());
    prompt->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(fixture.git(repo, {"rev-parse", "refs/heads/deep"}).trimmed(), deep.id);
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Success"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Branch 'deep' created"));

    // The same name again fails; "Try Again" asks afresh, "Cancel" ends it.
    prompt = openPrompt();
    ASSERT_NE(prompt, nullptr);
    // Queued before the click that raises the alert: index 0 is "Try Again", which opens a new,
    // empty prompt in place of the used one.
    alerts.answer(0);
    prompt->nameField()->setText(QStringLiteral("deep"));
    prompt->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Create Branch Failed"));
    EXPECT_TRUE(alerts.shown().back().message.endsWith("\n\nWould you like to try again?"));
    const auto retries = view.findChildren<RefNamePrompt *>();
    ASSERT_FALSE(retries.isEmpty());
    RefNamePrompt *retry = retries.last();
    EXPECT_NE(retry, prompt);
    EXPECT_TRUE(retry->nameField()->text().isEmpty());
    retry->cancelButton()->click();

    // A tag at the same deep commit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Called for its side effect of selecting the commit; the menu itself is not needed and is
    // deleted at once.
    delete view.contextMenuForRow(110);
    view.createTagFromCommit();
    const auto tagPrompts = view.findChildren<RefNamePrompt *>();
    ASSERT_FALSE(tagPrompts.isEmpty());
    tagPrompts.last()->nameField()->setText(QStringLiteral("deep-tag"));
    tagPrompts.last()->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    // The suffix follows a tag to its commit, so the comparison holds for a lightweight and for an
    // annotated tag.
    EXPECT_EQ(fixture.git(repo, {"rev-parse", "deep-tag^{commit}"}).trimmed(), deep.id);
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Tag 'deep-tag' created"));
}

TEST(HistoryViewTest, CherryPickRevertAndTagActOnTheChosenCommit)
{
    GitFixture fixture;
    const QString repo = makeLinearRepository(fixture, 6);
    // A seventh commit that only adds a file. The rows are now 0 for this one, 1 for number 6, and
    // so on to row 4 for number 3.
    fixture.write("repo/new.txt", "new\n");
    fixture.commitAll(repo, "Add new file");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Opened opened = openHistory(repo);
    HistoryView &view = *opened.view;
    const GitCommit tip = view.filteredCommits().at(0);

    // A tag at a deep commit is lightweight and carries the trimmed name.
    delete view.contextMenuForRow(4);
    view.createTagFromCommit();
    auto *prompt = view.findChild<RefNamePrompt *>();
    ASSERT_NE(prompt, nullptr);
    prompt->nameField()->setText(QStringLiteral(" v1.0.0 "));
    prompt->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(fixture.git(repo, {"cat-file", "-t", "refs/tags/v1.0.0"}).trimmed(), QStringLiteral("commit"));
    EXPECT_EQ(fixture.git(repo, {"rev-parse", "v1.0.0"}).trimmed(), view.filteredCommits().at(4).id);
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Tag 'v1.0.0' created"));

    // Cherry-pick the tip onto a branch that lacks it; the list stays as it was.
    fixture.git(repo, {"checkout", "-q", "-b", "older", "HEAD~3"});
    delete view.contextMenuForRow(0);
    alerts.answer(0);
    // Returns while the operation is still running, which is what lets the block below look at the
    // menu in that state.
    view.cherryPickCommit();
    {
        // While it runs, the actions that change the repository are off; copying is not.
        const std::unique_ptr<QMenu> busy(view.contextMenuForRow(0));
        EXPECT_TRUE(busy->actions().at(0)->isEnabled());
        for (int changing : {3, 4, 6, 7})
            EXPECT_FALSE(busy->actions().at(changing)->isEnabled()) << busy->actions().at(changing)->text().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(alerts.shown().at(alerts.shown().size() - 2).title, QStringLiteral("Cherry-pick Commit?"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Cherry-pick successful"));
    EXPECT_EQ(fixture.git(repo, {"log", "-1", "--format=%s"}).trimmed(), QStringLiteral("Add new file"));
    // The pick went onto the checked-out branch, but the list is not reloaded, so its first row is
    // still the commit chosen before.
    EXPECT_EQ(view.filteredCommits().first(), tip);

    // A commit whose change collides stops with its conflicts, and says that no commit was made.
    delete view.contextMenuForRow(1);
    alerts.answer(0);
    view.cherryPickCommit();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Cherry-pick Stopped with Conflicts"));
    EXPECT_TRUE(alerts.shown().back().message.endsWith(QStringLiteral("\nf.txt")))
        << alerts.shown().back().message.toStdString();
    // Ends the stopped cherry-pick; with conflicts still open git would refuse to switch to main.
    fixture.git(repo, {"cherry-pick", "--abort"});

    // Revert reloads the first page, with the new commit on top.
    fixture.git(repo, {"checkout", "-q", "main"});
    delete view.contextMenuForRow(0);
    alerts.answer(0);
    view.revertCommit();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Revert successful"));
    // The success alert can come before the reload has ended, so the list is waited for
    // separately: seven commits and the revert make eight.
    EXPECT_TRUE(waitUntil([&] { return !view.isLoadingData() && view.commits().size() == 8; }));
    EXPECT_TRUE(view.filteredCommits().first().summary().startsWith(QStringLiteral("Revert")));

    // "Cancel" runs nothing.
    const QString head = fixture.git(repo, {"rev-parse", "HEAD"});
    delete view.contextMenuForRow(0);
    alerts.answer(1);
    view.revertCommit();
    ASSERT_TRUE(waitUntil([&] { return !view.isRunningOperation(); }));
    EXPECT_EQ(fixture.git(repo, {"rev-parse", "HEAD"}), head);
}

TEST(HistoryViewTest, WithoutARepositoryNothingLoads)
{
    HistoryView view;
    // With no repository set the call must return without starting a load, so there is nothing to
    // wait for and the indicator and status line stay as they were.
    view.loadCommits(false);
    EXPECT_FALSE(view.isLoadingData());
    EXPECT_TRUE(view.loadingIndicator()->isHidden());
    EXPECT_TRUE(view.statusLabel()->text().isEmpty());
}


TEST(HistoryViewTest, AHugeMessageShowsItsBeginningUntilShowAllAndNamesAreMarked)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"), false);
    fixture.git(repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
    // Five megabytes: a subject of 100,000 characters, then lines of text, then the last words.
    QByteArray message = "Huge " + QByteArray(100000, 'x') + "\n\n";
    // Fills up to at least 5 MiB with short lines, so the message is large through one very long
    // line as well as through many ordinary ones.
    while (message.size() < 5 * 1024 * 1024)
        message += "A body line of the long message that goes on and on.\n";
    message += "THE END\n";
    // An author whose name turns the text after it around and holds an escape character.
    QByteArray stream = "commit refs/heads/main\n";
    // The three bytes are the UTF-8 form of U+202E, the right-to-left override. The literal is
    // split because the following "e" is a hex digit and would otherwise be read as part of the
    // last escape.
    stream += "author Ev\xE2\x80\xAE" "e\x1b[31m <eve@example.com> 1700000000 +0000\n";
    stream += "committer Eve <eve@example.com> 1700000000 +0000\n";
    stream += "data " + QByteArray::number(message.size()) + "\n" + message;
    stream += "M 644 inline f.txt\ndata 2\nf\n\n";
    QProcess git;
    git.setWorkingDirectory(repo);
    git.start(QStringLiteral("git"), {"fast-import", "--quiet"});
    git.write(stream);
    git.closeWriteChannel();
    ASSERT_TRUE(git.waitForFinished(30000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();

    Opened opened = openHistory(repo);
    HistoryView &view = *opened.view;
    ASSERT_EQ(view.filteredCommits().size(), 1);
    const QAbstractItemModel *model = view.commitTableView()->model();
    const QString subject = model->index(0, HistoryCommitModel::MessageColumn).data().toString();
    EXPECT_LT(subject.size(), 1000);
    EXPECT_TRUE(subject.startsWith(QStringLiteral("Huge xxx")));
    // Both characters are shown as visible escapes, so the name can neither reverse the text after
    // it nor pass on a control sequence. The details pane has to show the same form.
    EXPECT_EQ(model->index(0, HistoryCommitModel::AuthorColumn).data().toString(), QStringLiteral("Ev\\u202Ee\\x1B[31m"));

    bool loaded = false;
    QObject::connect(&view, &HistoryView::detailsLoaded, [&] { loaded = true; });
    view.commitTableView()->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
    const QString preview = view.detailsTextView()->toPlainText();
    EXPECT_LT(preview.size(), 30000) << "the whole message was laid out";
    EXPECT_TRUE(preview.contains(QStringLiteral("more characters not shown")));
    EXPECT_TRUE(preview.contains(QStringLiteral("Author: Ev\\u202Ee\\x1B[31m <eve@example.com>")));
    // The end of the message must be missing from the preview, and the note about further
    // characters tells the reader so.
    EXPECT_FALSE(preview.contains(QStringLiteral("THE END")));
    ASSERT_TRUE(view.showAllButton()->isVisible());

    UserInput::click(view.showAllButton());
    // The full text is in place as soon as the click returns. The message is plain ASCII, so its
    // characters number the same as its bytes, at least 5 MiB.
    const QString all = view.detailsTextView()->toPlainText();
    EXPECT_TRUE(all.contains(QStringLiteral("\nTHE END\n")));
    EXPECT_GT(all.size(), 5 * 1024 * 1024);
    EXPECT_FALSE(view.showAllButton()->isVisible());
}

} // namespace
