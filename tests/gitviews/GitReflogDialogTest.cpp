#include "gitviews/GitReflogDialog.h"

#include "gitviews/GitResetWindow.h"
#include "gitviews/HistoryView.h"

#include "git/GitRepository.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/HalfWayCheckout.h"
#include "support/ScriptedAlertPresenter.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// main with commits "c1".."c4" after README.md, a trip to branch "topic" and back, then a hard
// reset that leaves c3 and c4 reachable only from the reflog.
struct History {
    GitFixture fixture;
    QString repo;
    QString lost; // the full hash of c4, which only the reflog still knows

    History()
    {
        repo = fixture.makeRepository(QStringLiteral("repo"));
        for (int i = 1; i <= 4; ++i) {
            fixture.write(QStringLiteral("repo/f%1.txt").arg(i), QByteArray::number(i) + "\n");
            fixture.commitAll(repo, QStringLiteral("c%1").arg(i));
        }
        fixture.git(repo, {"checkout", "-q", "-b", "topic"});
        fixture.git(repo, {"checkout", "-q", "main"});
        lost = hashOf("HEAD");
        fixture.git(repo, {"reset", "-q", "--hard", "HEAD~2"});
    }

    QString hashOf(const QString &ref) const { return fixture.git(repo, {"rev-parse", ref}).trimmed(); }
    // HEAD's reflog as git lists it, newest first.
    QStringList selectors() const
    {
        return fixture.git(repo, {"reflog", "--format=%gd"}).split(u'\n', Qt::SkipEmptyParts);
    }
};

struct Browser {
    std::unique_ptr<GitReflogDialog> view = std::make_unique<GitReflogDialog>();
    int dismissed = 0;

    explicit Browser(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setOnDismiss([this] { ++dismissed; });
        load();
    }

    void load()
    {
        bool loaded = false;
        const QMetaObject::Connection connection = QObject::connect(
            view.get(), &GitReflogDialog::entriesLoaded, [&loaded] { loaded = true; });
        if (view->isViewLoaded())
            view->loadEntries();
        else
            view->loadViewIfNeeded();
        EXPECT_TRUE(waitUntil([&] { return loaded; }, 60000));
        QObject::disconnect(connection);
    }

    // Selects the row showing `selector` and waits for its details.
    void select(const QString &selector)
    {
        bool shown = false;
        const QMetaObject::Connection connection = QObject::connect(
            view.get(), &GitReflogDialog::detailsLoaded, [&shown] { shown = true; });
        for (int row = 0; row < view->filteredEntries().size(); ++row) {
            if (view->filteredEntries()[row].selector == selector)
                view->reflogTableView()->selectRow(row);
        }
        ASSERT_TRUE(view->selectedEntry().has_value()) << selector.toStdString();
        EXPECT_TRUE(waitUntil([&] { return shown; }, 60000));
        QObject::disconnect(connection);
    }

    // Presses `button` and waits until its git work has ended.
    void act(QPushButton *button)
    {
        bool finished = false;
        const QMetaObject::Connection connection = QObject::connect(
            view.get(), &GitReflogDialog::entryActionFinished, [&finished] { finished = true; });
        button->click();
        EXPECT_TRUE(waitUntil([&] { return finished; }, 60000));
        QObject::disconnect(connection);
    }

    QString status() const { return view->statusLabel()->text(); }
};

TEST(GitReflogDialogTest, ListsFiltersAndSearchesTheReflog)
{
    History history;
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    const QStringList selectors = history.selectors();
    ASSERT_EQ(view.entries().size(), selectors.size());
    EXPECT_EQ(view.entries().front().selector, selectors.front());
    EXPECT_EQ(view.reflogTableView()->rowCount(), selectors.size());
    EXPECT_EQ(browser.status(), QStringLiteral("%1 entries").arg(selectors.size()));
    EXPECT_EQ(view.reflogTableView()->item(0, 1)->text(), QStringLiteral("Reset"));
    EXPECT_EQ(view.reflogTableView()->item(1, 1)->text(), QStringLiteral("Checkout → main"));
    EXPECT_FALSE(view.checkoutButton()->isEnabled());
    EXPECT_FALSE(view.createBranchButton()->isEnabled());

    EXPECT_EQ(view.filterPopup()->itemText(0), QStringLiteral("All Actions"));
    EXPECT_EQ(view.filterPopup()->itemText(2), QStringLiteral("Commits"));
    EXPECT_EQ(view.filterPopup()->itemText(11), QStringLiteral("Other"));

    const qsizetype all = selectors.size();
    const struct {
        int filter;
        QString search;
        qsizetype rows;
    } cases[] = {
        {3, "", 2},                // Checkouts
        {4, "", 1},                // Resets
        {2, "", all - 3},          // Commits (the first one too)
        {0, "CHECKOUT", 2},        // case does not matter
        {0, "head@{1}", 1},        // the selector
        {0, "main ", 1},           // not trimmed: only "from main to topic" has a blank after main
        {3, "topic to", 1},        // the filter first, the search within it
        {0, "c4", 3},              // the subject: the commit and the two checkouts at it
        {0, history.lost.left(5), 3}, // a short hash matches from its start
        {0, history.lost.mid(1, 5), 0},
        {0, "", all},
    };
    for (const auto &c : cases) {
        view.filterPopup()->setCurrentIndex(c.filter);
        view.searchField()->setText(c.search);
        EXPECT_EQ(view.filteredEntries().size(), c.rows) << c.filter << " " << c.search.toStdString();
        EXPECT_EQ(view.reflogTableView()->rowCount(), c.rows);
        const QString status = c.rows == all ? QStringLiteral("%1 entries").arg(all)
                                             : QStringLiteral("Showing %1 of %2 entries").arg(c.rows).arg(all);
        EXPECT_EQ(browser.status(), status) << c.filter << " " << c.search.toStdString();
    }
    EXPECT_FALSE(view.currentFilter().has_value());
}

TEST(GitReflogDialogTest, DetailsFollowTheSelection)
{
    History history;
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    browser.select(QStringLiteral("HEAD@{1}"));
    const QString text = view.detailsTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Reflog Entry: HEAD@{1}\nAction: checkout: moving from topic to main\n\n")
                                + QString(31, QChar(0x2500)) + QStringLiteral("\n\nCommit: ") + history.lost
                                + QStringLiteral("\nAuthor: Test User <test@example.com>\nDate:   ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nc4\n\nParent(s): ") + history.hashOf("HEAD@{1}~1"))) << text.toStdString();
    EXPECT_TRUE(view.checkoutButton()->isEnabled());
    EXPECT_TRUE(view.createBranchButton()->isEnabled());
    EXPECT_TRUE(view.resetButton()->isEnabled());

    // The first commit has no parents.
    browser.select(view.entries().back().selector);
    EXPECT_FALSE(view.detailsTextView()->toPlainText().contains("Parent(s):"));

    // A filter that leaves the selected row showing another entry shows that entry's details.
    view.filterPopup()->setCurrentIndex(3); // Checkouts: HEAD@{1} and HEAD@{2}
    view.reflogTableView()->selectRow(1);
    ASSERT_TRUE(waitUntil([&] { return view.detailsTextView()->toPlainText().startsWith("Reflog Entry: HEAD@{2}"); }));
    view.filterPopup()->setCurrentIndex(0);
    ASSERT_TRUE(view.selectedEntry().has_value());
    EXPECT_EQ(view.selectedEntry()->selector, QStringLiteral("HEAD@{1}"));
    ASSERT_TRUE(waitUntil([&] {
        return view.detailsTextView()->toPlainText().startsWith("Reflog Entry: " + view.selectedEntry()->selector);
    })) << view.detailsTextView()->toPlainText().toStdString();

    view.reflogTableView()->clearSelection();
    EXPECT_TRUE(view.detailsTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(view.checkoutButton()->isEnabled());
    EXPECT_FALSE(view.createBranchButton()->isEnabled());
}

// After a hard reset the dropped commits are reachable only through the reflog: Create Branch on
// the entry recovers them without moving HEAD.
TEST(GitReflogDialogTest, CreateBranchRecoversACommitLostByAHardReset)
{
    History history;
    const QString head = history.hashOf("HEAD");
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    browser.select(QStringLiteral("HEAD@{1}"));
    ASSERT_EQ(view.selectedEntry()->id, history.lost);
    auto &alerts = ScriptedAlertPresenter::installNew();

    alerts.answer(0, QStringLiteral(" \t "));
    view.createBranchButton()->click();
    EXPECT_EQ(alerts.shown().size(), 1u) << "a blank name does nothing";
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Create Branch from Reflog Entry"));
    EXPECT_EQ(alerts.shown().back().placeholder, QStringLiteral("branch-name"));

    alerts.answer(0, QStringLiteral("  rescued\t"));
    browser.act(view.createBranchButton());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Branch Created"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Created branch 'rescued' at commit ") + history.lost.left(7) + QStringLiteral("."));
    EXPECT_EQ(history.hashOf("refs/heads/rescued"), history.lost);
    EXPECT_EQ(history.hashOf("HEAD"), head);
    EXPECT_EQ(history.fixture.git(history.repo, {"branch", "--show-current"}).trimmed(), QStringLiteral("main"));
    EXPECT_FALSE(view.progressIndicator()->isVisibleTo(&view));
    EXPECT_EQ(browser.status(), QStringLiteral("%1 entries").arg(view.entries().size()));
    EXPECT_EQ(browser.dismissed, 0);

    alerts.answer(0, QStringLiteral("rescued"));
    browser.act(view.createBranchButton());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_TRUE(alerts.shown().back().message.startsWith(QStringLiteral("Create branch: "))) << alerts.shown().back().message.toStdString();
    EXPECT_TRUE(alerts.shown().back().message.contains(QStringLiteral("rescued")));
}

TEST(GitReflogDialogTest, CheckoutDetachesHeadAtTheEntry)
{
    History history;
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    browser.select(QStringLiteral("HEAD@{1}"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    alerts.answer(1);
    view.checkoutButton()->click();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Checkout Reflog Entry"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("This will put you in 'detached HEAD' state at commit ") + history.lost.left(7)
                  + QStringLiteral(".\n\nYou can create a new branch from this state to save any changes you make."));
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_NE(history.hashOf("HEAD"), history.lost);

    // Local changes refuse the checkout.
    history.fixture.write("repo/f1.txt", "changed\n");
    browser.act(view.checkoutButton());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Checkout: Cannot checkout commit with uncommitted changes"));
    EXPECT_FALSE(view.progressIndicator()->isVisibleTo(&view));
    EXPECT_EQ(browser.dismissed, 0);
    history.fixture.git(history.repo, {"checkout", "--", "f1.txt"});

    browser.act(view.checkoutButton());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Checkout Successful"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("You are now at commit ") + history.lost.left(7) + QStringLiteral(" in detached HEAD state."));
    EXPECT_EQ(history.hashOf("HEAD"), history.lost);
    EXPECT_TRUE(history.fixture.git(history.repo, {"branch", "--show-current"}).trimmed().isEmpty());
    EXPECT_EQ(browser.dismissed, 1);

    // Escape closes: the opener hears of it once more.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &escape);
    EXPECT_EQ(browser.dismissed, 2);
}

// The reflog's checkout that stops half way offers Restore beside OK, as the Branches window does.
TEST(GitReflogDialogTest, ACheckoutStoppedHalfWayOffersToRestore)
{
    GitFixture fixture;
    HalfWayCheckout disk(fixture);
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    // HEAD@{1} names "other" once HEAD has been there and back.
    fixture.git(disk.root, {"checkout", "-q", "other"});
    fixture.git(disk.root, {"checkout", "-q", "main"});
    Browser browser(disk.root);
    browser.select(QStringLiteral("HEAD@{1}"));
    ASSERT_EQ(browser.view->selectedEntry()->id, fixture.git(disk.root, {"rev-parse", "other"}).trimmed());
    auto &alerts = ScriptedAlertPresenter::installNew();
    ASSERT_TRUE(disk.fill());
    alerts.answer(0); // Checkout
    alerts.answer(0); // Restore
    browser.act(browser.view->checkoutButton());
    disk.release();
    ASSERT_EQ(alerts.shown().size(), 3u);
    const AlertPresenter::Alert &stopped = alerts.shown().at(1);
    EXPECT_EQ(stopped.title, QStringLiteral("Checkout Failed"));
    EXPECT_TRUE(stopped.message.contains("These files were already written: a.txt")) << stopped.message.toStdString();
    EXPECT_EQ(stopped.buttons, (QStringList{"Restore", "OK"}));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Files Restored"));
    EXPECT_EQ(fixture.git(disk.root, {"status", "--porcelain", "--untracked-files=all"}), QStringLiteral("?? mine.txt\n"));
    EXPECT_EQ(fixture.git(disk.root, {"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main\n"));
    EXPECT_EQ(browser.dismissed, 0);
}

TEST(GitReflogDialogTest, ResetToOpensTheResetDialogAndReloadsAfterAReset)
{
    History history;
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    QStringList hashes;
    std::function<void(bool)> dismiss;
    view.setResetDialogOpener([&](const GitRepositoryPtr &, const QString &hash, QWidget *, std::function<void(bool)> done) {
        hashes.append(hash);
        dismiss = std::move(done);
    });
    browser.select(QStringLiteral("HEAD@{1}"));
    ASSERT_TRUE(view.resetButton()->isEnabled());
    view.resetButton()->click();
    EXPECT_EQ(hashes, QStringList{history.lost});
    const qsizetype before = view.entries().size();
    int loads = 0;
    QObject::connect(&view, &GitReflogDialog::entriesLoaded, [&loads] { ++loads; });
    dismiss(false);
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_EQ(loads, 0) << "a dialog closed without a reset reads nothing again";
    EXPECT_EQ(view.entries().size(), before);

    history.fixture.git(history.repo, {"reset", "-q", "--hard", history.lost});
    dismiss(true);
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    EXPECT_EQ(view.entries().size(), before + 1);
    EXPECT_EQ(view.entries().front().actionDescription(), QStringLiteral("Reset"));
    EXPECT_EQ(view.entries().front().id, history.lost);
}

TEST(GitReflogDialogTest, ResetToOpensTheProgramsResetDialogOnTheEntry)
{
    History history;
    history.fixture.git(history.repo, {"reset", "-q", "--hard", history.lost});
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    browser.select(QStringLiteral("HEAD@{2}")); // "checkout: moving from topic to main", at c4
    view.resetButton()->click();
    GitResetWindow *dialog = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<GitResetWindow *>(widget))
            dialog = found;
    }
    ASSERT_NE(dialog, nullptr);
    std::unique_ptr<GitResetWindow> owned(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Reset HEAD"));
    EXPECT_EQ(dialog->repository(), view.repository());
}

TEST(GitReflogDialogTest, ADoubleClickOpensTheHistoryWindow)
{
    History history;
    Browser browser(history.repo);
    GitReflogDialog &view = *browser.view;
    const auto historyWindows = [] {
        QList<HistoryView *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<HistoryView *>(widget))
                windows.append(found);
        }
        return windows;
    };
    view.doubleClickedEntry();
    EXPECT_TRUE(historyWindows().isEmpty()) << "nothing without a selection";

    browser.select(QStringLiteral("HEAD@{1}"));
    view.doubleClickedEntry();
    ASSERT_EQ(historyWindows().size(), 1);
    std::unique_ptr<HistoryView> window(historyWindows().front());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Commit: ") + history.lost.left(7));
    EXPECT_FALSE(window->filePath().has_value());
    EXPECT_EQ(window->size(), QSize(1100, 700));
    ASSERT_TRUE(waitUntil([&] { return !window->commits().isEmpty() && !window->isLoadingData(); }));
    EXPECT_EQ(window->commits().front().id, history.hashOf("HEAD")) << "the whole history from HEAD";
}

TEST(GitReflogDialogTest, AFailedLoadIsReported)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("empty"), false);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Browser browser(repo);
    EXPECT_EQ(browser.status(), QStringLiteral("0 entries"));
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Error"));
    EXPECT_TRUE(alerts.shown().back().message.startsWith(QStringLiteral("Load reflog: "))) << alerts.shown().back().message.toStdString();
    EXPECT_FALSE(browser.view->loadingIndicator()->isVisibleTo(browser.view.get()));
}

} // namespace
