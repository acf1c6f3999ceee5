/*
 * Drives GitSubmoduleWindow against real git repositories and checks both what its widgets show
 * and what git leaves on disk. SubmoduleSetup builds the repositories, and SubmoduleWindow opens a
 * view on one of them and offers helpers for reading and selecting table rows. Work started from a
 * button runs on after the click, so the tests wait for the view to stop being busy before they
 * look at results. The last test manages its window by hand, because there the window must delete
 * itself while an update is still running.
 */
#include "gitviews/GitSubmoduleWindow.h"

#include "git/GitRepository.h"

#include "ToolWindowTestSupport.h"
#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/StalledServer.h"
#include "support/UserInput.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// "super" with the submodules "libA" and "libB" (both from "lib"); "clone" is a clone of it in
// which only libA is checked out.
struct SubmoduleSetup {
    GitFixture fixture;
    QString lib, super, clone;

    // The steps build on each other: lib must exist before super can add it, and the submodules
    // must be committed before the clone is made, or the clone would not know of them.
    SubmoduleSetup()
    {
        // Local URLs are the user's choice to allow; the test's configuration allows them.
        fixture.git(fixture.path(), {"config", "--global", "protocol.file.allow", "always"});
        lib = fixture.makeRepository(QStringLiteral("lib"));
        super = fixture.makeRepository(QStringLiteral("super"));
        fixture.git(super, {"submodule", "add", "-q", lib, "libA"});
        fixture.git(super, {"submodule", "add", "-q", lib, "libB"});
        fixture.git(super, {"commit", "-q", "-m", "Add submodules"});
        clone = fixture.path(QStringLiteral("clone"));
        fixture.git(fixture.path(), {"clone", "-q", super, clone});
        // Naming libA limits the init to that one, which leaves libB registered in .gitmodules but
        // without a checkout.
        fixture.git(clone, {"submodule", "update", "-q", "--init", "libA"});
    }
};

struct SubmoduleWindow {
    std::unique_ptr<GitSubmoduleWindow> view = std::make_unique<GitSubmoduleWindow>();
    int dismissed = 0;

    // Returns only after the first load has settled, so a test can read the table straight away.
    // The dismiss callback captures this, so the object has to stay where it was built.
    explicit SubmoduleWindow(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        view->setOnDismiss([this] { ++dismissed; });
        view->show();
        settle();
    }

    // A fatal assertion leaves only the function it stands in, so after a timeout the test is
    // marked failed but its remaining lines still run.
    void settle() { ASSERT_TRUE(waitUntil([this] { return !view->isBusy(); }, 60000)); }

    // Reads the cells from top to bottom; every row needs an item in the given column, since the
    // pointer is used unchecked.
    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < view->submoduleTableView()->rowCount(); ++row)
            texts.append(view->submoduleTableView()->item(row, column)->text());
        return texts;
    }

    // Looks for an exact match in column 0. An absent name gives -1, which fails the assertion
    // before selectRow is reached.
    void select(const QString &name)
    {
        const qsizetype row = column(0).indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        view->submoduleTableView()->selectRow(int(row));
    }
};

TEST(GitSubmoduleWindowTest, ListsSubmodulesWithTheirStates)
{
    SubmoduleSetup setup;
    // An uncommitted edit inside the submodule's own work tree is what turns libA's state to
    // Changed.
    setup.fixture.write(QStringLiteral("clone/libA/README.md"), "changed inside\n");
    SubmoduleWindow window(setup.clone);
    GitSubmoduleWindow &view = *window.view;
    EXPECT_EQ(window.column(0), QStringList({"libA", "libB"}));
    EXPECT_EQ(window.column(1), QStringList({"libA", "libB"}));
    EXPECT_EQ(window.column(2), QStringList({"Changed", "Uninit"}));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("2 submodules \u2022 1 not initialized \u2022 1 with changes"));
    EXPECT_TRUE(view.initAllButton()->isEnabled());
    EXPECT_TRUE(view.updateAllButton()->isEnabled());
    // The test has not selected a row yet, so there is no submodule for this button to act on.
    EXPECT_FALSE(view.initializeButton()->isEnabled());

    window.select(QStringLiteral("libB"));
    EXPECT_EQ(view.nameLabel()->text(), QStringLiteral("libB"));
    EXPECT_EQ(view.urlLabel()->text(), setup.lib);
    EXPECT_EQ(view.commitLabel()->text(), QStringLiteral("(not initialized)"));
    EXPECT_EQ(view.statusTextLabel()->text(), QStringLiteral("Not initialized"));
    EXPECT_TRUE(view.initializeButton()->isEnabled());
    EXPECT_FALSE(view.updateButton()->isEnabled());
    EXPECT_TRUE(view.removeButton()->isEnabled());

    window.select(QStringLiteral("libA"));
    // Both submodules were added from lib, which gets no later commits, so its HEAD is also the
    // commit checked out in libA. The label shows the first 12 characters of the hash.
    const QString libHead = setup.fixture.git(setup.lib, {"rev-parse", "HEAD"}).trimmed();
    EXPECT_EQ(view.commitLabel()->text(), libHead.left(12));
    EXPECT_EQ(view.statusTextLabel()->text(), QStringLiteral("Has local changes"));
    EXPECT_EQ(view.statusIndicator()->accessibleName(), QStringLiteral("Has changes"));

    // Update All checks libB out; libA's change stays a change.
    view.updateAllButton()->click();
    window.settle();
    EXPECT_EQ(window.column(2), QStringList({"Changed", "OK"}));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("2 submodules \u2022 1 with changes"));
    EXPECT_FALSE(view.initAllButton()->isEnabled());
    // In a submodule .git is usually a file pointing to the real git directory; exists() accepts a
    // file or a directory.
    EXPECT_TRUE(QFileInfo::exists(setup.clone + QStringLiteral("/libB/.git")));

    view.syncButton()->click();
    window.settle();
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Submodules synced"));

    // Escape dismisses the window and tells the opener.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the count can be checked without waiting.
    QCoreApplication::sendEvent(&view, &escape);
    EXPECT_EQ(window.dismissed, 1);
}

TEST(GitSubmoduleWindowTest, AddAndRemoveThroughTheWindow)
{
    SubmoduleSetup setup;
    SubmoduleWindow window(setup.super);
    GitSubmoduleWindow &view = *window.view;
    auto &alerts = ScriptedAlertPresenter::installNew();

    // Blanks only: nothing runs.
    view.addButton()->click();
    formControl<QLineEdit>(&view, QStringLiteral("url"))->setText(QStringLiteral("   "));
    formControl<QLineEdit>(&view, QStringLiteral("path"))->setText(QStringLiteral("libs/c"));
    openForm(&view)->button(0)->click();
    // The blank URL is rejected during the click itself, so no settle is needed before reading the
    // alert.
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Submodule Error"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("URL and path are required"));

    view.addButton()->click();
    // The space and tab around the URL must be trimmed for the add to succeed. The blank name
    // counts as none, so the path serves as the name, which the key submodule.libs/c.path confirms
    // below.
    formControl<QLineEdit>(&view, QStringLiteral("url"))->setText(QStringLiteral(" ") + setup.lib + QStringLiteral("\t"));
    formControl<QLineEdit>(&view, QStringLiteral("path"))->setText(QStringLiteral("libs/c"));
    formControl<QLineEdit>(&view, QStringLiteral("name"))->setText(QStringLiteral("   "));
    openForm(&view)->button(0)->click();
    window.settle();
    EXPECT_EQ(window.column(0), QStringList({"libA", "libB", "libs/c"}));
    EXPECT_EQ(setup.fixture.git(setup.super, {"config", "-f", ".gitmodules", "submodule.libs/c.path"}),
              QStringLiteral("libs/c\n"));

    // The same path again: git's refusal reaches the alert.
    view.addButton()->click();
    formControl<QLineEdit>(&view, QStringLiteral("url"))->setText(setup.lib);
    formControl<QLineEdit>(&view, QStringLiteral("path"))->setText(QStringLiteral("libs/c"));
    openForm(&view)->button(0)->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Submodule Error"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Submodule Add failed: Submodule already exists at path 'libs/c'"));

    window.select(QStringLiteral("libs/c"));
    // Scripts the answer that declines the removal, so all three rows stay. The second click gets
    // no scripted answer and goes through, with the row still selected.
    alerts.answer(1);
    view.removeButton()->click();
    window.settle();
    EXPECT_EQ(window.column(0).size(), 3);

    view.removeButton()->click();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Remove Submodule"));
    EXPECT_EQ(window.column(0), QStringList({"libA", "libB"}));
    EXPECT_FALSE(QFileInfo::exists(setup.super + QStringLiteral("/libs/c")));
    // git config fails for a key that does not exist, so here empty output is the expected result.
    EXPECT_TRUE(setup.fixture.git(setup.super, {"config", "-f", ".gitmodules", "submodule.libs/c.path"}, true).isEmpty());
    // git keeps a submodule's repository under .git/modules even when its work tree is gone; a
    // leftover there would get in the way of adding the same name again.
    EXPECT_FALSE(QFileInfo::exists(setup.super + QStringLiteral("/.git/modules/libs/c")));
}

TEST(GitSubmoduleWindowTest, RepositoryWithoutSubmodules)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    SubmoduleWindow window(repo);
    GitSubmoduleWindow &view = *window.view;
    EXPECT_EQ(view.submoduleTableView()->rowCount(), 0);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("0 submodules"));
    EXPECT_FALSE(view.initAllButton()->isEnabled());
    EXPECT_FALSE(view.updateAllButton()->isEnabled());
    EXPECT_FALSE(view.syncButton()->isEnabled());
    EXPECT_TRUE(view.addButton()->isEnabled());
    EXPECT_FALSE(view.removeButton()->isEnabled());
}


TEST(GitSubmoduleWindowTest, ClosingTheWindowEndsAStalledUpdate)
{
    SubmoduleSetup setup;
    StalledServer server;
    // libB, not checked out in the clone, is to come from a server that never answers.
    setup.fixture.git(setup.clone, {"config", "submodule.libB.url", server.gitURL()});
    // A plain pointer, because WA_DeleteOnClose makes the window delete itself; an owning smart
    // pointer would delete it a second time.
    auto *window = new GitSubmoduleWindow;
    // Becomes null when the window is destroyed, which lets the test observe the deletion.
    QPointer<GitSubmoduleWindow> view(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setRepository(GitRepository::open(setup.clone));
    window->show();
    ASSERT_TRUE(UserInput::activate(window));
    // The initial load must be over first, so that the busy state seen later belongs to the
    // update.
    ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }, 60000));
    UserInput::click(view->updateAllButton());
    // Once the client has connected, git is known to be running and waiting for a reply, so the
    // close really happens in mid-update.
    ASSERT_TRUE(server.waitForClient()) << "the update never connected";
    EXPECT_TRUE(view->isBusy());

    view->close();
    // Deletion on close is deferred to the event loop, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }));
    EXPECT_TRUE(server.waitForClientGone()) << "git outlived its window";
}

} // namespace
