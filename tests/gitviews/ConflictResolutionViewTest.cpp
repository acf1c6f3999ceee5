/*
 * Drives the conflict window against real git repositories: a test builds a merge or rebase that
 * stops on conflicts, opens the window on it, presses its buttons and checks the window, the files
 * and git's own state. The window works asynchronously, so actions are followed by a wait until it
 * is idle before results are read. Alerts go to a scripted presenter that records them and
 * supplies the answers. Settling the last conflict does not report success; that comes when a
 * Continue ends the operation, and an abort is reported once it has succeeded.
 */
#include "gitviews/ConflictResolutionView.h"

#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"

#include "ConflictTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"
#include "support/UserInput.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens a view on a repository and counts its two callbacks. These capture this, so a Window must
// stay where it was built: in a copy or moved object they would still count in the old one.
struct Window {
    std::unique_ptr<ConflictResolutionView> view = std::make_unique<ConflictResolutionView>();
    int resolved = 0;
    int aborted = 0;

    Window(const QString &repo, ConflictOperationType type)
    {
        // Repository, operation type and callbacks are in place before refreshConflicts starts the
        // loading.
        view->setRepository(GitRepository::open(repo));
        view->setOperationType(type);
        view->setOnConflictsResolved([this] { ++resolved; });
        view->setOnOperationAborted([this] { ++aborted; });
        view->refreshConflicts();
        // Tests can read the list and panes right after construction. The assertion inside settle
        // returns from settle alone, so a timeout is recorded as a failure but the calling test
        // runs on.
        settle();
    }

    // Waits until the window's git work and its answers are done.
    void settle() const { ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }, 60000)); }

    // Returns the names as displayed, which can differ from the paths in conflictedFiles:
    // sub/é.txt is shown as é.txt.
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < view->filesTableView()->rowCount(); ++row)
            texts.append(view->filesTableView()->item(row, 0)->text());
        return texts;
    }

    // Waits after selecting, because the three versions of the file have to be loaded before the
    // panes can be compared.
    void select(int row)
    {
        view->filesTableView()->selectRow(row);
        settle();
    }
};

TEST(ConflictResolutionViewTest, AcceptTheirsThenContinueCompletesTheMerge)
{
    ConflictSetup setup;
    // Kept to show later that a refused Continue makes no commit, and that the merge has this
    // commit as its first parent.
    const QString ours = setup.head();
    // Git exits with an error status when a merge stops on conflicts, which is the starting point
    // wanted here.
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    // Installed before the window does any work, so that an alert is recorded instead of waiting
    // for a person.
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(setup.work, ConflictOperationType::merge);
    EXPECT_EQ(window.view->conflictedFiles(), QStringList{"a.txt"});
    EXPECT_EQ(window.view->selectedFile(), std::optional<QString>("a.txt"));
    EXPECT_EQ(window.view->statusLabel()->text(), "Merge - 1 conflicted file");
    EXPECT_EQ(window.view->baseTextView()->toPlainText(), "base\n");
    EXPECT_EQ(window.view->oursTextView()->toPlainText(), "ours\n");
    EXPECT_EQ(window.view->theirsTextView()->toPlainText(), "theirs\n");
    EXPECT_FALSE(window.view->continueButton()->isEnabled());
    EXPECT_TRUE(window.view->resolveTheirsButton()->isEnabled());

    // Continue with a file left runs nothing.
    window.view->continueClicked();
    // The disabled button would ignore a click, so the handler was called directly to reach its
    // own check for remaining files.
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Conflicts Remaining");
    EXPECT_EQ(setup.head(), ours);

    window.view->resolveTheirsButton()->click();
    window.settle();
    EXPECT_EQ(readFile(setup.file("a.txt")), "theirs\n");
    EXPECT_TRUE(window.view->conflictedFiles().isEmpty());
    EXPECT_EQ(window.view->statusLabel()->text(), "Merge - All conflicts resolved");
    EXPECT_FALSE(window.view->selectedFile());
    EXPECT_FALSE(window.view->resolveOursButton()->isEnabled());
    EXPECT_TRUE(window.view->continueButton()->isEnabled());
    // An empty conflict list is not yet a finished merge: the callback waits for the commit made
    // by Continue.
    EXPECT_EQ(window.resolved, 0);

    window.view->continueButton()->click();
    window.settle();
    // A completed merge commit has two parents, the branch merged into first and the merged one
    // second. The size is asserted because both are indexed below.
    const QStringList parents = setup.headParents();
    ASSERT_EQ(parents.size(), 2);
    EXPECT_EQ(parents[0], ours);
    EXPECT_EQ(parents[1], setup.fixture.git(setup.work, {"rev-parse", "theirs"}).trimmed());
    EXPECT_EQ(window.resolved, 1);
    // Still the one alert from the refused Continue; success raises none.
    EXPECT_EQ(alerts.shown().size(), 1u);
    // The merge is over: a second Continue or an Abort could only fail, even after a status change.
    NotificationHub::shared().post(GitStatusManager::statusChangedNotification);
    // Runs pending events first, so that a refresh queued by the notification can start before
    // settle looks at isBusy.
    QCoreApplication::processEvents();
    window.settle();
    // The refresh finds no conflicts, yet must not put the "All conflicts resolved" text and its
    // enabled Continue back.
    EXPECT_EQ(window.view->statusLabel()->text(), "Merge completed");
    EXPECT_FALSE(window.view->continueButton()->isEnabled());
    EXPECT_FALSE(window.view->abortButton()->isEnabled());
}

// A non-ASCII name in a sub-folder is listed by its last component and settles like any other;
// Mark Resolved asks before it adds a file whose lines still begin with conflict markers.
TEST(ConflictResolutionViewTest, MarkResolvedAsksAboutMarkersAndHandlesUnicodeNames)
{
    ConflictSetup setup({QStringLiteral("é.txt"), QStringLiteral("sub/é.txt")});
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(setup.work, ConflictOperationType::merge);
    // The order is that of the path bytes: "s" is 0x73 and the first byte of "é" in UTF-8 is 0xC3,
    // so the sub-folder comes first.
    EXPECT_EQ(window.view->conflictedFiles(), QStringList({"sub/é.txt", "é.txt"}));
    // Both rows read the same, so the checks below tell the files apart by their full paths.
    EXPECT_EQ(window.rows(), QStringList({"é.txt", "é.txt"}));
    EXPECT_EQ(window.view->statusLabel()->text(), "Merge - 2 conflicted files");

    window.select(1);
    ASSERT_EQ(window.view->selectedFile(), std::optional<QString>("é.txt"));
    // The markers git wrote are still there: Cancel (the default) leaves the file conflicted.
    window.view->markResolvedButton()->click();
    window.settle();
    // The alert proves that the file was examined before anything was staged; both files stay in
    // the list.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Conflict Markers Remain");
    EXPECT_EQ(window.view->conflictedFiles().size(), 2);

    // Marker characters inside a line are content, not markers.
    writeFile(setup.file("é.txt"), "merged, not <<<<<<< a marker\n");
    window.view->markResolvedButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().size(), 1u);
    // Once a file is settled, the selection moves on to the one that remains.
    EXPECT_EQ(window.view->conflictedFiles(), QStringList{"sub/é.txt"});
    EXPECT_EQ(window.view->selectedFile(), std::optional<QString>("sub/é.txt"));
    EXPECT_EQ(window.view->statusLabel()->text(), "Merge - 1 conflicted file");

    // Confirmed explicitly, the file goes in markers and all.
    alerts.answer(1);
    // Answers are button positions within an alert: here 1 confirms and 0 cancels, while in the
    // abort alert 0 confirms and 1 cancels.
    window.view->markResolvedButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_TRUE(window.view->conflictedFiles().isEmpty());
    EXPECT_TRUE(readFile(setup.file("sub/é.txt")).startsWith("<<<<<<< "));
    // The colon form reads the staged version, so this shows that the edited text reached the
    // index and not just the disk.
    EXPECT_EQ(setup.fixture.git(setup.work, {"show", ":é.txt"}), "merged, not <<<<<<< a marker\n");
}

// Continuing a rebase whose next commit conflicts again lists the new conflicts and reports
// nothing; only the continue that ends the rebase reports it resolved.
TEST(ConflictResolutionViewTest, RebaseContinueThatStopsAgainRefreshesTheList)
{
    ConflictSetup setup;
    setup.fixture.write(QStringLiteral("work/b.txt"), "base\n");
    setup.fixture.git(setup.work, {"checkout", "-q", "theirs"});
    setup.fixture.write(QStringLiteral("work/b.txt"), "theirs\n");
    setup.fixture.commitAll(setup.work, QStringLiteral("Theirs b"));
    setup.fixture.git(setup.work, {"checkout", "-q", "main"});
    setup.fixture.write(QStringLiteral("work/b.txt"), "ours\n");
    setup.fixture.commitAll(setup.work, QStringLiteral("Ours b"));
    // Both branches add their own b.txt, so replaying "Ours" and then "Ours b" onto theirs stops
    // twice, first in a.txt and then in b.txt.
    setup.fixture.git(setup.work, {"rebase", "theirs"}, true);
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(setup.work, ConflictOperationType::rebase);
    EXPECT_EQ(window.view->conflictedFiles(), QStringList{"a.txt"});
    // A rebase swaps the sides: "theirs" is the commit being replayed, so this keeps main's text.
    // Taking the other side would leave "Ours" with no change to commit, and it would be missing
    // from the log checked at the end.
    window.view->resolveTheirsButton()->click();
    window.settle();
    EXPECT_EQ(window.view->statusLabel()->text(), "Rebase - All conflicts resolved");

    window.view->continueButton()->click();
    window.settle();
    // Continue did commit the first step, but the rebase goes on, so nothing is reported yet.
    EXPECT_EQ(window.resolved, 0);
    EXPECT_EQ(window.view->conflictedFiles(), QStringList{"b.txt"});
    EXPECT_EQ(window.view->selectedFile(), std::optional<QString>("b.txt"));
    // The swapped sides again: the theirs pane holds the text written on main.
    EXPECT_EQ(window.view->theirsTextView()->toPlainText(), "ours\n");
    EXPECT_FALSE(window.view->continueButton()->isEnabled());
    EXPECT_TRUE(setup.rebaseInProgress());

    window.view->resolveTheirsButton()->click();
    window.settle();
    window.view->continueButton()->click();
    window.settle();
    EXPECT_EQ(window.resolved, 1);
    EXPECT_FALSE(setup.rebaseInProgress());
    // Stopping at the next conflict is a normal step of a rebase and not a failure to alert about.
    EXPECT_TRUE(alerts.shown().empty());
    // Newest first: both replayed commits now sit on top of the last commit of theirs.
    EXPECT_EQ(setup.fixture.git(setup.work, {"log", "--format=%s", "-n", "3"}), "Ours b\nOurs\nTheirs b\n");
}

// A continue that runs into a later "edit" entry leaves the rebase paused: the window says so and
// reports nothing until a Continue ends the rebase.
TEST(ConflictResolutionViewTest, RebaseContinueThatPausesAtAnEditEntryIsNotDone)
{
    ConflictSetup setup;
    setup.fixture.write(QStringLiteral("work/b.txt"), "b\n");
    // This commit touches nothing but b.txt, which theirs does not have, so it replays without
    // conflict and the later pause comes from the edit mark alone.
    setup.fixture.commitAll(setup.work, QStringLiteral("Add b"));
    // The plan marks the second commit "edit"; the first stops on a conflict.
    setup.fixture.git(setup.work, {"-c", "sequence.editor=sed -i -e 2s/^pick/edit/", "rebase", "-i", "theirs"}, true);
    // Git runs the sed command on the plan file, where the address 2 limits the change from pick
    // to edit to the second line. Had the editor failed, no rebase would be under way and the rest
    // would test nothing.
    ASSERT_TRUE(setup.rebaseInProgress());
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(setup.work, ConflictOperationType::rebase);
    ASSERT_EQ(window.view->conflictedFiles(), QStringList{"a.txt"});
    window.view->resolveTheirsButton()->click();
    window.settle();
    window.view->continueButton()->click();
    window.settle();
    // No conflicts are left here, as after a finished rebase; what tells the two apart is that the
    // rebase is still in progress.
    EXPECT_TRUE(setup.rebaseInProgress());
    EXPECT_EQ(window.resolved, 0);
    EXPECT_EQ(window.view->statusLabel()->text(), "Rebase - paused at an \"edit\" commit: amend it, then Continue");
    EXPECT_TRUE(window.view->continueButton()->isEnabled());
    EXPECT_TRUE(window.view->abortButton()->isEnabled());

    // There is nothing to settle at the pause, so Continue is enough to end the rebase.
    window.view->continueButton()->click();
    window.settle();
    EXPECT_FALSE(setup.rebaseInProgress());
    EXPECT_EQ(window.resolved, 1);
    EXPECT_EQ(window.view->statusLabel()->text(), "Rebase completed");
    EXPECT_TRUE(alerts.shown().empty());
}

TEST(ConflictResolutionViewTest, AbortRestoresHeadAfterConfirmation)
{
    ConflictSetup setup;
    // A stopped rebase leaves HEAD on a commit of the other branch, so equality with this value at
    // the end shows that the abort brought it back.
    const QString before = setup.head();
    setup.fixture.git(setup.work, {"rebase", "theirs"}, true);
    ASSERT_TRUE(setup.rebaseInProgress());
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(setup.work, ConflictOperationType::rebase);
    // Position 1 is Cancel in this alert.
    alerts.answer(1);
    window.view->abortButton()->click();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Abort Operation");
    EXPECT_EQ(alerts.shown().back().message,
              "Are you sure you want to abort the current rebase? All conflict resolution progress will be lost.");
    // Asking alone must change nothing: the rebase is still there and no abort was reported.
    EXPECT_TRUE(setup.rebaseInProgress());
    EXPECT_EQ(window.aborted, 0);
    EXPECT_EQ(alerts.shown().back().defaultButton, 1) << "Return answers Cancel";

    // Position 0 confirms the abort.
    alerts.answer(0);
    window.view->abortButton()->click();
    window.settle();
    EXPECT_EQ(window.aborted, 1);
    EXPECT_FALSE(setup.rebaseInProgress());
    EXPECT_EQ(setup.head(), before);
    EXPECT_EQ(window.view->statusLabel()->text(), "Rebase aborted");
    EXPECT_TRUE(window.view->conflictedFiles().isEmpty());
    // With the operation gone, neither button has anything left to act on.
    EXPECT_FALSE(window.view->abortButton()->isEnabled());
    EXPECT_FALSE(window.view->continueButton()->isEnabled());

    // Nothing left to abort: the failure is shown and nothing is reported.
    Window merge(setup.work, ConflictOperationType::merge);
    // The rebase has just been aborted and no merge is under way, so the confirmed abort reaches
    // git and fails there.
    alerts.answer(0);
    merge.view->abortButton()->click();
    merge.settle();
    EXPECT_EQ(alerts.shown().back().title, "Abort merge Failed");
    EXPECT_EQ(merge.aborted, 0);
}

TEST(ConflictResolutionViewTest, StatusChangesFromElsewhereRefreshTheList)
{
    ConflictSetup setup({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    ScriptedAlertPresenter::installNew();

    // The repository is in a merge, but the label says cherry-pick: the wording follows the type
    // given to the window, not the state of the repository.
    Window window(setup.work, ConflictOperationType::cherryPick);
    EXPECT_EQ(window.view->statusLabel()->text(), "Cherry-pick - 2 conflicted files");
    writeFile(setup.file("a.txt"), "settled\n");
    // Staging the file with git directly settles it behind the window's back; the window learns of
    // it through the notification posted next.
    setup.fixture.git(setup.work, {"add", "a.txt"});
    NotificationHub::shared().post(GitStatusManager::statusChangedNotification);
    window.settle();
    EXPECT_EQ(window.view->conflictedFiles(), QStringList{"b.txt"});
    // The file selected before has left the list, so the selection must move to one that is still
    // there.
    EXPECT_EQ(window.view->selectedFile(), std::optional<QString>("b.txt"));
    EXPECT_EQ(window.view->statusLabel()->text(), "Cherry-pick - 1 conflicted file");
}

// A missing stage is no failure: its pane says which version there is none of.
// A stage the index lacks is named; one it holds is shown, also when its text is not UTF-8 (a
// Latin-1 file) or it is binary: such a version must never read as missing.
TEST(ConflictResolutionViewTest, VersionsAreShownAndOnlyMissingStagesAreNamed)
{
    // Four files give four kinds of conflict. gone.txt is deleted on main and changed on theirs,
    // so it has no ours version; both.txt is added on both sides, so it has no base. latin.txt and
    // bin.dat have all three versions, but none that is plain UTF-8 text.
    GitFixture fixture;
    const QString work = fixture.makeRepository(QStringLiteral("work"));
    fixture.write(QStringLiteral("work/gone.txt"), "base\n");
    // The byte 0xE9 is "é" in Latin-1. Followed by a space it is invalid UTF-8, so the panes show
    // U+FFFD in its place.
    fixture.write(QStringLiteral("work/latin.txt"), "caf\xe9 base\n");
    // The length is given because the text ends in a NUL byte, which a plain string conversion
    // would drop. Four letters and the NUL make the 5 bytes shown in the pane; "theirs" with its
    // NUL makes 7.
    fixture.write(QStringLiteral("work/bin.dat"), QByteArray("base\0", 5));
    fixture.commitAll(work, QStringLiteral("Base"));
    fixture.git(work, {"checkout", "-q", "-b", "theirs"});
    fixture.write(QStringLiteral("work/gone.txt"), "theirs\n");
    fixture.write(QStringLiteral("work/both.txt"), "theirs\n");
    fixture.write(QStringLiteral("work/latin.txt"), "caf\xe9 theirs\n");
    fixture.write(QStringLiteral("work/bin.dat"), QByteArray("theirs\0", 7));
    fixture.commitAll(work, QStringLiteral("Theirs"));
    fixture.git(work, {"checkout", "-q", "main"});
    fixture.git(work, {"rm", "-q", "gone.txt"});
    fixture.write(QStringLiteral("work/both.txt"), "ours\n");
    fixture.write(QStringLiteral("work/latin.txt"), "caf\xe9 ours\n");
    fixture.write(QStringLiteral("work/bin.dat"), QByteArray("ours\0", 5));
    fixture.commitAll(work, QStringLiteral("Ours"));
    fixture.git(work, {"merge", "theirs"}, true);
    ScriptedAlertPresenter::installNew();

    Window window(work, ConflictOperationType::merge);
    const QStringList files{"bin.dat", "both.txt", "gone.txt", "latin.txt"};
    // Asserted because the loop below uses positions in this list as table rows.
    ASSERT_EQ(window.view->conflictedFiles(), files);
    const struct {
        const char *file;
        QString base, ours, theirs;
    } cases[] = {
        {"bin.dat", "(Binary file, 5 bytes)", "(Binary file, 5 bytes)", "(Binary file, 7 bytes)"},
        {"both.txt", "(No base version)", "ours\n", "theirs\n"},
        {"gone.txt", "base\n", "(No ours version)", "theirs\n"},
        {"latin.txt", QStringLiteral("caf\uFFFD base\n"), QStringLiteral("caf\uFFFD ours\n"),
         QStringLiteral("caf\uFFFD theirs\n")},
    };
    for (const auto &c : cases) {
        // Adds the file name to failures inside the loop, which would otherwise look alike for all
        // cases.
        SCOPED_TRACE(c.file);
        window.select(int(files.indexOf(QString::fromLatin1(c.file))));
        EXPECT_EQ(window.view->baseTextView()->toPlainText(), c.base);
        EXPECT_EQ(window.view->oursTextView()->toPlainText(), c.ours);
        EXPECT_EQ(window.view->theirsTextView()->toPlainText(), c.theirs);
    }
}

TEST(ConflictResolutionViewTest, OpenShowsTheFilledWindow)
{
    ConflictSetup setup;
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    // QPointer turns null when the window is destroyed, which lets the last check see the deletion
    // without touching a dead object.
    QPointer<ConflictResolutionView> window =
        ConflictResolutionView::open(GitRepository::open(setup.work), ConflictOperationType::rebase, nullptr);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !window->isBusy(); }, 60000));
    // The title comes from the operation type passed in; the repository itself is in a merge.
    EXPECT_EQ(window->windowTitle(), "Resolve Rebase Conflicts");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->conflictedFiles(), QStringList{"a.txt"});
    EXPECT_EQ(window->oursTextView()->toPlainText(), "ours\n");
    // Escape closes the window, which goes with it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the table and not to the window, so Escape has to work while a child widget
    // has the focus.
    QCoreApplication::sendEvent(window->filesTableView(), &escape);
    // Deferred deletions normally wait for the event loop, so they are delivered by hand before
    // the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

// A conflict in "bad\xff.txt" beside "bad\u{FFFD}.txt", which holds unsaved work: the row shows
// the byte that is not UTF-8, the three versions are the conflicted file's, the marker check reads
// that file, and settling it leaves the look-alike as it was.
TEST(ConflictResolutionViewTest, ALookAlikeNameSettlesOnlyItsOwnConflict)
{
    GitFixture fixture;
    const QString work = fixture.makeRepository("work");
    // Paths are put together as bytes, since a QString cannot hold the invalid name without loss.
    const QByteArray root = QFile::encodeName(work) + '/';
    // 0xFF never occurs in UTF-8 and decodes to U+FFFD, whose own encoding is EF BF BD. As
    // QStrings both names are therefore equal, and code that looks a file up by its decoded name
    // would hit the wrong one.
    const QByteArray invalid("bad\xff.txt"), replacement("bad\xef\xbf\xbd.txt");
    // Uses the system calls directly, because they take the name byte for byte. A failed assertion
    // returns from this lambda but not from the test.
    const auto write = [&](const QByteArray &name, const QByteArray &bytes) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    // The descriptor is closed with the QFile once it has been opened. A file that cannot be read
    // gives a marker text, so it cannot be mistaken for an empty one.
    const auto read = [&](const QByteArray &name) {
        QFile file;
        const int fd = ::open((root + name).constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? file.readAll() : QByteArray("<unreadable>");
    };
    write(invalid, "base\n");
    write(replacement, "other\n");
    fixture.commitAll(work, "Base");
    fixture.git(work, {"checkout", "-q", "-b", "theirs"});
    write(invalid, "theirs\n");
    fixture.commitAll(work, "Theirs");
    fixture.git(work, {"checkout", "-q", "main"});
    write(invalid, "ours\n");
    fixture.commitAll(work, "Ours");
    fixture.git(work, {"merge", "theirs"}, true);
    // Written after the merge and never committed, so git could not bring this text back if the
    // window overwrote it.
    write(replacement, "unsaved work\n");
    auto &alerts = ScriptedAlertPresenter::installNew();

    Window window(work, ConflictOperationType::merge);
    // The row shows the odd byte as an escape, which keeps it distinct from a name that really
    // contains U+FFFD.
    EXPECT_EQ(window.rows(), QStringList{"bad\\xFF.txt"});
    // The selection is also available as raw bytes, which is the form that tells the two files
    // apart.
    EXPECT_EQ(window.view->selectedNativeFile(), std::optional<QByteArray>(invalid));
    EXPECT_EQ(window.view->baseTextView()->toPlainText(), "base\n");
    EXPECT_EQ(window.view->oursTextView()->toPlainText(), "ours\n");
    EXPECT_EQ(window.view->theirsTextView()->toPlainText(), "theirs\n");

    // The clicks below go through UserInput and not the button's own click(), so the window is
    // shown and activated first.
    window.view->show();
    ASSERT_TRUE(UserInput::activate(window.view.get()));
    alerts.answer(0); // Cancel
    UserInput::click(window.view->markResolvedButton());
    window.settle();
    // The look-alike contains no markers, so reading it by mistake would have raised no alert.
    ASSERT_EQ(alerts.shown().size(), 1u) << "the conflicted file, not its look-alike, has markers";
    EXPECT_EQ(alerts.shown().back().title, "Conflict Markers Remain");
    EXPECT_TRUE(alerts.shown().back().message.contains("bad\\xFF.txt")) << alerts.shown().back().message.toStdString();

    UserInput::click(window.view->resolveTheirsButton());
    window.settle();
    EXPECT_TRUE(window.view->conflictedFiles().isEmpty());
    // Both files are read back by their bytes: one must have changed, the other must not.
    EXPECT_EQ(read(invalid), "theirs\n");
    EXPECT_EQ(read(replacement), "unsaved work\n") << "the look-alike's work is kept";
    // Lists what is staged against HEAD, with -z giving unquoted names that end in NUL. One entry
    // means that the look-alike was not staged along with the conflict.
    EXPECT_EQ(fixture.gitBytes(work, {"diff", "--cached", "--name-only", "-z"}), invalid + '\0');
    // Removed by their bytes as well, since a path held in a QString cannot name the first of
    // them.
    for (const QByteArray &name : {invalid, replacement})
        ::unlink((root + name).constData());
}

} // namespace
