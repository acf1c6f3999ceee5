#include "gitviews/SubmoduleAddQuestion.h"

#include "git/GitRepository.h"
#include "gitviews/GitViewWorkQueue.h"
#include "platform/MainThread.h"
#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ShownAlerts.h"
#include "support/UserInput.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

QAbstractButton *buttonOf(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The queue the question adds on belongs to a window's Git commands, which may be taken down
// while the question is open over a window that still stands: "Add as Submodule" then runs
// nothing and calls nothing, and with the queue there it adds as asked.
TEST(SubmoduleAddQuestionTest, AddingAfterTheQueueWasTakenDownRunsNothing)
{
    for (const bool takenDown : {false, true}) {
        SCOPED_TRACE(takenDown ? "queue taken down" : "queue there");
        GitFixture fixture;
        const QString repo = fixture.makeRepository("repo");
        fixture.makeRepository("repo/lib");
        const GitRepositoryPtr repository = GitRepository::open(repo);
        QWidget window;
        window.resize(600, 400);
        window.show();
        ShownAlerts &alerts = ShownAlerts::installNew();
        auto work = std::make_unique<GitViewWorkQueue>(QStringLiteral("test.submodule-question"));
        bool added = false;
        SubmoduleAddQuestion::ask(&window, *work, repository, SubmoduleAddQuestion::folderAt("lib", *repository),
                                  [&added] { added = true; });
        QPointer<QMessageBox> box;
        ASSERT_TRUE(waitUntil([&] { return (box = ShownAlerts::shownBox()); }));
        const QString indexBefore = fixture.git(repo, {"ls-files", "-s"});
        if (takenDown)
            work.reset();

        QAbstractButton *add = buttonOf(box, QStringLiteral("Add as Submodule"));
        ASSERT_TRUE(add);
        ASSERT_TRUE(UserInput::activate(box));
        UserInput::click(add);
        ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }));
        ASSERT_EQ(alerts.alerts().size(), 1u);
        ASSERT_TRUE(alerts.alerts()[0].response);
        EXPECT_EQ(alerts.alerts()[0].response->buttonIndex, 0);
        if (takenDown) {
            // The answer was handled when the box closed: nothing was queued, nothing follows.
            EXPECT_FALSE(added);
            EXPECT_EQ(fixture.git(repo, {"ls-files", "-s"}), indexBefore);
            EXPECT_FALSE(QFile::exists(repo + "/.gitmodules"));
            EXPECT_EQ(ShownAlerts::shownBox(), nullptr);
        } else {
            ASSERT_TRUE(waitUntil([&] { return added && !work->isBusy(); }, 60000));
            EXPECT_EQ(fixture.git(repo, {"ls-files", "-s", "--", "lib"}).left(7), "160000 ");
        }
        ScriptedAlertPresenter::installNew();
    }
}

// The folder's address is read on the queue before the question: a queue taken down meanwhile
// leaves no question behind.
TEST(SubmoduleAddQuestionTest, NoQuestionFollowsAnAddressReadWhoseQueueWasTakenDown)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.makeRepository("repo/lib");
    const GitRepositoryPtr repository = GitRepository::open(repo);
    QWidget window;
    window.show();
    ShownAlerts &alerts = ShownAlerts::installNew();
    auto work = std::make_unique<GitViewWorkQueue>(QStringLiteral("test.submodule-question"));
    SubmoduleAddQuestion::askAbout(&window, *work, repository, "lib", [] {});
    // Once a piece queued behind it has run, the read is done and its answer waits for the GUI
    // thread, which has not turned since.
    auto behind = std::make_shared<std::atomic<bool>>(false);
    work->run<bool>(&window, [behind] { return behind->exchange(true); }, [](bool) {});
    while (!behind->load())
        std::this_thread::yield();
    work.reset();
    bool handedBack = false;
    MainThread::post([&handedBack] { handedBack = true; });
    ASSERT_TRUE(waitUntil([&] { return handedBack; }));
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(ShownAlerts::shownBox(), nullptr);
    ScriptedAlertPresenter::installNew();
}

} // namespace
