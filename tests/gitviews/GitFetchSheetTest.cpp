#include "gitviews/GitFetchSheet.h"

#include "git/GitRepository.h"

#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/StalledServer.h"
#include "support/UserInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Sheet {
    std::unique_ptr<GitFetchSheet> view = std::make_unique<GitFetchSheet>();
    QList<bool> completions;

    explicit Sheet(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        view->loadViewIfNeeded();
    }

    // Presses Fetch and waits until the run is over and its alert was shown.
    void fetch(ScriptedAlertPresenter &alerts)
    {
        const size_t before = alerts.shown().size();
        view->fetchButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before; }, 60000));
    }
};

// Presents a fetch sheet over `work` as the window does, active and ready to fetch; none when
// it never got the keyboard or its Fetch button never came on.
QPointer<GitFetchSheet> presentReadySheet(const QString &work, QList<bool> &completions)
{
    auto *made = new GitFetchSheet;
    QPointer<GitFetchSheet> sheet(made);
    GitOperationSheet::present(made, GitRepository::open(work), nullptr,
                               [&completions](bool changed) { completions.append(changed); });
    if (!UserInput::activate(sheet) || !waitUntil([&] { return sheet->fetchButton()->isEnabled(); }))
        return nullptr;
    return sheet;
}

TEST(GitFetchSheetTest, RemotePopupListsRemotesWithOriginPreselected)
{
    GitFixture fixture;
    const QString empty = fixture.makeRepository(QStringLiteral("empty"));
    const QString two = fixture.makeRepository(QStringLiteral("two"));
    fixture.git(two, {"remote", "add", "backup", "/nowhere/backup.git"});
    fixture.git(two, {"remote", "add", "origin", "/nowhere/origin.git"});
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet none(empty);
    EXPECT_EQ(none.view->remotePopup()->count(), 0);
    EXPECT_EQ(none.view->remotePopup()->currentIndex(), -1);
    none.view->fetchButton()->click();
    EXPECT_FALSE(none.view->isRunning());
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_TRUE(none.view->fetchButton()->isEnabled());
    EXPECT_TRUE(alerts.shown().empty());

    Sheet both(two);
    ASSERT_EQ(both.view->remotePopup()->count(), 2);
    EXPECT_EQ(both.view->remotePopup()->currentText(), "origin");
    EXPECT_TRUE(both.view->fetchTagsCheckbox()->isChecked());
    EXPECT_FALSE(both.view->pruneCheckbox()->isChecked());
}

TEST(GitFetchSheetTest, FetchReportsUpdatedReferencesAndCompletesOnce)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    sheet.fetch(alerts);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].title, "Fetch Successful");
    EXPECT_EQ(alerts.shown()[0].message, "Updated 1 reference from origin");
    EXPECT_EQ(sheet.completions, QList<bool>{true});

    Sheet again(setup.work);
    again.fetch(alerts);
    EXPECT_EQ(alerts.shown().back().message, "Already up to date with origin");
}

// The "Fetch tags" box decides whether a tag outside every fetched branch arrives.
TEST(GitFetchSheetTest, FetchTagsBoxIsHonoured)
{
    for (const bool tags : {true, false}) {
        SCOPED_TRACE(tags);
        RemoteSetup setup;
        const QString other = setup.pushFromOther(1);
        setup.fixture.git(other, {"checkout", "-q", "-b", "side"});
        setup.fixture.write(QStringLiteral("other/side.txt"), "side\n");
        setup.fixture.commitAll(other, QStringLiteral("Side"));
        setup.fixture.git(other, {"tag", "-a", "-m", "Loose", "loose"});
        setup.fixture.git(other, {"push", "-q", "origin", "loose"});
        auto &alerts = ScriptedAlertPresenter::installNew();
        Sheet sheet(setup.work);
        sheet.view->fetchTagsCheckbox()->setChecked(tags);
        sheet.fetch(alerts);
        EXPECT_EQ(alerts.shown().back().title, "Fetch Successful");
        EXPECT_EQ(setup.fixture.git(setup.work, {"tag", "--list"}).trimmed(), tags ? "loose" : "");
    }
}

TEST(GitFetchSheetTest, AllRemotesSumsUpPartialAndTotalFailure)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    setup.fixture.git(setup.work, {"remote", "add", "broken", setup.fixture.path(QStringLiteral("missing.git"))});
    auto &alerts = ScriptedAlertPresenter::installNew();

    Sheet partial(setup.work);
    partial.view->allRemotesCheckbox()->setChecked(true);
    EXPECT_FALSE(partial.view->remotePopup()->isEnabled());
    partial.fetch(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Fetch Completed with Errors");
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Fetched from 1 of 2 remotes.\nErrors:\nbroken: "))
        << alerts.shown().back().message.toStdString();
    EXPECT_EQ(partial.completions, QList<bool>{true});

    setup.fixture.git(setup.work, {"remote", "set-url", "origin", setup.fixture.path(QStringLiteral("gone.git"))});
    Sheet failing(setup.work);
    failing.view->allRemotesCheckbox()->setChecked(true);
    failing.fetch(alerts);
    const QString message = alerts.shown().back().message;
    EXPECT_EQ(alerts.shown().back().title, "Fetch Failed");
    EXPECT_TRUE(message.startsWith("Failed to fetch from any remote:\nbroken: ")) << message.toStdString();
    EXPECT_TRUE(message.contains("\norigin: "));
    EXPECT_TRUE(failing.completions.isEmpty());
    // The form is back, but the pop-up stays greyed while every remote is fetched.
    EXPECT_TRUE(failing.view->fetchButton()->isEnabled());
    EXPECT_FALSE(failing.view->remotePopup()->isEnabled());
    EXPECT_TRUE(failing.view->statusLabel()->text().startsWith("Error: Failed to fetch from any remote:"));
    EXPECT_EQ(failing.view->statusLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    failing.view->allRemotesCheckbox()->setChecked(false);
    EXPECT_TRUE(failing.view->remotePopup()->isEnabled());
}

TEST(GitFetchSheetTest, FailureKeepsSheetOpenAndCancelReportsFalse)
{
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"remote", "set-url", "origin", setup.fixture.path(QStringLiteral("gone.git"))});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Sheet sheet(setup.work);
    const QSize idleHint = sheet.view->sizeHint();
    sheet.fetch(alerts);
    EXPECT_EQ(alerts.shown().back().title, "Fetch Failed");
    EXPECT_TRUE(sheet.completions.isEmpty());
    // Git's several long lines neither widen nor heighten the sheet; the tooltip keeps them whole.
    const QString status = sheet.view->statusLabel()->text();
    EXPECT_TRUE(status.contains(QLatin1Char('\n'))) << status.toStdString();
    EXPECT_EQ(sheet.view->statusLabel()->toolTip(), status);
    EXPECT_EQ(sheet.view->sizeHint(), idleHint);
    EXPECT_TRUE(sheet.view->cancelActionButton()->isEnabled());
    EXPECT_TRUE(sheet.view->progressIndicator()->isHidden());

    // A second try shows its progress text in the red of the failure.
    setup.fixture.git(setup.work, {"remote", "set-url", "origin", setup.origin});
    sheet.view->fetchButton()->click();
    EXPECT_EQ(sheet.view->statusLabel()->text(), "Fetching from origin...");
    EXPECT_EQ(sheet.view->statusLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Cancel ends the run and keeps the sheet; it reports nothing.
    EXPECT_TRUE(sheet.view->cancelActionButton()->isEnabled());
    sheet.view->cancelActionButton()->click();
    EXPECT_TRUE(sheet.completions.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !sheet.view->isRunning(); }, 60000));

    Sheet cancelled(setup.work);
    cancelled.view->cancelActionButton()->click();
    EXPECT_EQ(cancelled.completions, QList<bool>{false});
}


TEST(GitFetchSheetTest, AStalledFetchIsEndedByEscapeAndByClosingTheSheet)
{
    StalledServer server;
    RemoteSetup setup;
    setup.fixture.git(setup.work, {"remote", "set-url", "origin", server.gitURL()});
    auto &alerts = ScriptedAlertPresenter::installNew();
    QList<bool> completions;
    QPointer<GitFetchSheet> sheet = presentReadySheet(setup.work, completions);
    ASSERT_TRUE(sheet);
    UserInput::click(sheet->fetchButton());
    ASSERT_TRUE(server.waitForClient()) << "git never connected";
    EXPECT_TRUE(sheet->isRunning());

    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isRunning(); }));
    EXPECT_TRUE(server.waitForClientGone()) << "git still holds the connection";
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Cancelled: git was stopped"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->fetchButton()->isEnabled());
    EXPECT_TRUE(alerts.shown().empty()) << "a cancel is no failure";
    EXPECT_TRUE(completions.isEmpty());

    UserInput::click(sheet->fetchButton());
    ASSERT_TRUE(server.waitForClient());
    sheet->close();
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(server.waitForClientGone()) << "closing the sheet left git running";
}

// Fetching from all remotes is one run: Cancel or Escape during any remote's fetch ends it and
// starts no further remote, and the sheet stays with the form back.
TEST(GitFetchSheetTest, CancelEndsAFetchFromAllRemotesAndStartsNoFurtherRemote)
{
    struct Case {
        const char *name;
        bool firstRemoteStalls;
        bool byEscape;
    };
    for (const Case &c : {Case{"first remote, Escape", true, true}, Case{"second remote, Cancel", false, false}}) {
        SCOPED_TRACE(c.name);
        StalledServer first;
        StalledServer second;
        StalledServer third;
        RemoteSetup setup;
        setup.fixture.git(setup.work, {"remote", "set-url", "origin",
                                       c.firstRemoteStalls ? first.gitURL() : setup.fixture.path(QStringLiteral("gone.git"))});
        setup.fixture.git(setup.work, {"remote", "add", "second", second.gitURL()});
        setup.fixture.git(setup.work, {"remote", "add", "third", third.gitURL()});
        auto &alerts = ScriptedAlertPresenter::installNew();
        QList<bool> completions;
        QPointer<GitFetchSheet> sheet = presentReadySheet(setup.work, completions);
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->remotes().size(), 3);
        UserInput::click(sheet->allRemotesCheckbox(), QPoint(8, sheet->allRemotesCheckbox()->height() / 2));
        ASSERT_TRUE(sheet->allRemotesCheckbox()->isChecked());
        UserInput::click(sheet->fetchButton());
        StalledServer &stalled = c.firstRemoteStalls ? first : second;
        ASSERT_TRUE(stalled.waitForClient()) << "git never connected";
        EXPECT_TRUE(sheet->isRunning());
        EXPECT_TRUE(sheet->cancelActionButton()->isEnabled());

        if (c.byEscape)
            ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
        else
            UserInput::click(sheet->cancelActionButton());
        ASSERT_TRUE(waitUntil([&] { return !sheet->isRunning(); }));
        EXPECT_TRUE(stalled.waitForClientGone()) << "git still holds the connection";
        EXPECT_FALSE(third.waitForClient(0)) << "a further remote was fetched after Cancel";
        if (c.firstRemoteStalls) {
            EXPECT_FALSE(second.waitForClient(0)) << "a further remote was fetched after Cancel";
        }
        EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Cancelled: git was stopped"));
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->fetchButton()->isEnabled());
        EXPECT_TRUE(sheet->progressIndicator()->isHidden());
        EXPECT_TRUE(alerts.shown().empty()) << "a cancel is no failure";
        EXPECT_TRUE(completions.isEmpty());

        // Cancel, the run over, closes the sheet as before.
        UserInput::click(sheet->cancelActionButton());
        EXPECT_EQ(completions, QList<bool>{false});
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    }
}

} // namespace
