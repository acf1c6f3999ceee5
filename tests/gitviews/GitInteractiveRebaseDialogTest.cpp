#include "gitviews/ConflictResolutionView.h"
#include "gitviews/GitInteractiveRebaseDialog.h"
#include "gitviews/RebasePlanModel.h"

#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "platform/NotificationHub.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/ScriptedAlertPresenter.h"

#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QColor kRed(255, 59, 48), kOrange(255, 149, 0), kBlue(0, 122, 255);

// A repository whose main branch has README.md and then `count` commits "c1".."c<count>", each
// adding its own file fN.txt, so that any order of them applies cleanly.
struct Repository {
    GitFixture fixture;
    QString repo;
    QString base; // the full hash of the commit before c1

    explicit Repository(int count = 5)
    {
        repo = fixture.makeRepository(QStringLiteral("repo"));
        base = fixture.git(repo, {"rev-parse", "HEAD"}).trimmed();
        for (int i = 1; i <= count; ++i) {
            fixture.write(QStringLiteral("repo/f%1.txt").arg(i), QByteArray::number(i) + "\n");
            fixture.commitAll(repo, QStringLiteral("c%1").arg(i));
        }
    }

    // Subjects after the base, oldest first.
    QStringList subjects() const
    {
        return fixture.git(repo, {"log", "--reverse", "--format=%s", base + "..HEAD"}).split(u'\n', Qt::SkipEmptyParts);
    }
    QString head() const { return fixture.git(repo, {"rev-parse", "HEAD"}).trimmed(); }
    bool rebaseInProgress() const
    {
        const QString gitDir = fixture.git(repo, {"rev-parse", "--absolute-git-dir"}).trimmed();
        return QFileInfo::exists(gitDir + "/rebase-merge") || QFileInfo::exists(gitDir + "/rebase-apply");
    }
};

struct Editor {
    std::unique_ptr<GitInteractiveRebaseDialog> view = std::make_unique<GitInteractiveRebaseDialog>();
    QList<bool> completions;

    Editor(const QString &repo, const QString &base)
    {
        view->setRepository(GitRepository::open(repo));
        view->setBaseCommit(base);
        view->setCompletionHandler([this](bool changed) { completions.append(changed); });
        bool loaded = false;
        QObject::connect(view.get(), &GitInteractiveRebaseDialog::commitsLoaded, [&loaded] { loaded = true; });
        view->loadCommits();
        EXPECT_TRUE(waitUntil([&] { return loaded; }, 60000));
    }

    QString status() const { return view->statusLabel()->text(); }
    QColor statusColor() const { return view->statusLabel()->palette().color(QPalette::WindowText); }
    QStringList rowSubjects() const
    {
        QStringList subjects;
        for (const RebaseCommitEntry &entry : view->entries())
            subjects.append(entry.commit.message);
        return subjects;
    }
    // Chooses an action; for Reword, waits until its prompt (which reads the whole message
    // first) has been answered.
    void choose(int row, const QString &title) const
    {
        QComboBox *popup = view->actionPopup(row);
        ASSERT_NE(popup, nullptr) << row;
        auto *alerts = dynamic_cast<ScriptedAlertPresenter *>(&AlertPresenter::shared());
        const size_t before = alerts ? alerts->shown().size() : 0;
        popup->setCurrentIndex(popup->findText(title));
        if (title == QStringLiteral("Reword") && alerts) {
            ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() > before; }, 60000));
        }
    }
    // Opens the reword prompt of `row` and waits until it has been answered.
    void reword(int row) const
    {
        auto &alerts = dynamic_cast<ScriptedAlertPresenter &>(AlertPresenter::shared());
        const size_t before = alerts.shown().size();
        view->promptForRewordMessage(row);
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before; }, 60000));
    }
    QVariant message(int row, int role) const
    {
        return view->planModel()->data(view->planModel()->index(row, RebasePlanModel::MessageColumn), role);
    }
    bool drop(int source, int row) const
    {
        RebasePlanModel *model = view->planModel();
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(source, 0)}));
        return model->dropMimeData(data.get(), Qt::MoveAction, row, 0, {});
    }
    // Starts the rebase and waits for its outcome (an alert).
    void run(ScriptedAlertPresenter &alerts) const
    {
        const size_t before = alerts.shown().size();
        view->rebaseButton()->click();
        ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() > before && !view->isRunning(); }, 60000));
    }
};

TEST(GitInteractiveRebaseDialogTest, ListsTheCommitsAfterTheBaseOldestFirst)
{
    Repository repository;
    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    EXPECT_EQ(editor.rowSubjects(), QStringList({"c1", "c2", "c3", "c4", "c5"}));
    for (const RebaseCommitEntry &entry : editor.view->entries())
        EXPECT_EQ(entry.action, RebaseAction::pick);
    EXPECT_EQ(editor.status(), QStringLiteral("5 commit(s)"));
    EXPECT_EQ(editor.view->baseCommitLabel()->text(), repository.base.left(7));
    EXPECT_TRUE(editor.view->rebaseButton()->isEnabled());
    EXPECT_FALSE(editor.view->loadingIndicator()->isVisibleTo(editor.view.get()));
    ASSERT_NE(editor.view->actionPopup(4), nullptr);
    EXPECT_EQ(editor.view->actionPopup(4)->currentText(), QStringLiteral("Pick"));
    EXPECT_EQ(editor.view->actionPopup(4)->count(), 6);
}

// The plan must name every commit after the base: a base with more commits after it than the
// editor lists, or with a merge among them, is refused rather than shown in part.
TEST(GitInteractiveRebaseDialogTest, RefusesBasesItCannotPlanWhole)
{
    const struct {
        const char *name;
        std::function<void(Repository &)> setup;
        QString base;
        QString status;
        bool baseShown;
    } cases[] = {
        {"no commits after the base", {}, "HEAD", "No commits to rebase", true},
        {"unknown base", {}, "no-such-ref", "Error: Invalid reference: 'no-such-ref'", false},
        {"more than fifty commits",
         [](Repository &r) {
             for (int i = 0; i < 51; ++i)
                 r.fixture.git(r.repo, {"commit", "-q", "--allow-empty", "-m", QStringLiteral("e%1").arg(i)});
         },
         "HEAD~51",
         "Error: Get Commits For Rebase failed: More than 50 commits follow HEAD~51; choose a base closer to HEAD",
         false},
        {"a merge after the base",
         [](Repository &r) {
             r.fixture.git(r.repo, {"checkout", "-q", "-b", "side", "HEAD~2"});
             r.fixture.write("repo/side.txt", "side\n");
             r.fixture.commitAll(r.repo, "side");
             r.fixture.git(r.repo, {"checkout", "-q", "main"});
             r.fixture.git(r.repo, {"merge", "-q", "--no-ff", "-m", "merge side", "side"});
         },
         "HEAD~4",
         "",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Repository repository(3);
        if (c.setup)
            c.setup(repository);
        Editor editor(repository.repo, c.base);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(editor.status().startsWith("Error: Get Commits For Rebase failed: Commit "));
            EXPECT_TRUE(editor.status().contains("is a merge commit")) << editor.status().toStdString();
        } else {
            EXPECT_EQ(editor.status().toStdString(), c.status.toStdString());
        }
        EXPECT_TRUE(editor.view->entries().isEmpty());
        EXPECT_FALSE(editor.view->rebaseButton()->isEnabled());
        EXPECT_EQ(editor.view->baseCommitLabel()->text().isEmpty(), !c.baseShown);
        if (editor.status().startsWith("Error")) {
            EXPECT_EQ(editor.statusColor(), kRed);
            // However long git's reason, the sheet keeps its size and its buttons in view.
            EXPECT_LE(editor.view->minimumSizeHint().width(), editor.view->preferredSize().width());
        }
    }
}

TEST(GitInteractiveRebaseDialogTest, SummaryAndMessageColoursFollowTheActions)
{
    Repository repository;
    const struct {
        QList<std::pair<int, QString>> choices;
        QString status;
    } cases[] = {
        {{{1, "Squash"}}, "4 pick, 1 squash"},
        {{{1, "Squash"}, {3, "Fixup"}}, "3 pick, 2 squash"},
        {{{2, "Drop"}}, "4 pick, 1 drop"},
        {{{0, "Drop"}, {1, "Edit"}, {2, "Fixup"}, {3, "Edit"}, {4, "Drop"}}, "1 squash, 2 drop, 2 edit"},
    };
    for (const auto &c : cases) {
        Editor editor(repository.repo, QStringLiteral("HEAD~5"));
        for (const auto &[row, title] : c.choices)
            editor.choose(row, title);
        EXPECT_EQ(editor.status().toStdString(), c.status.toStdString());
    }

    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    editor.choose(2, "Drop");
    EXPECT_EQ(editor.message(2, Qt::ForegroundRole).value<QBrush>().color(), kRed);
    EXPECT_TRUE(editor.message(2, Qt::FontRole).value<QFont>().strikeOut());
    editor.choose(2, "Pick");
    EXPECT_FALSE(editor.message(2, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(editor.message(2, Qt::FontRole).isValid());
    editor.choose(3, "Fixup");
    EXPECT_EQ(editor.message(3, Qt::ForegroundRole).value<QBrush>().color(), kOrange);
    EXPECT_EQ(editor.view->entries()[3].action, RebaseAction::fixup);
}

TEST(GitInteractiveRebaseDialogTest, DraggingMovesRowsBetweenOthers)
{
    Repository repository;
    const struct {
        int source;
        int row;
        QStringList order;
    } cases[] = {
        {0, 3, {"c2", "c3", "c1", "c4", "c5"}},
        {4, 0, {"c5", "c1", "c2", "c3", "c4"}},
        {1, 5, {"c1", "c3", "c4", "c5", "c2"}},
        {2, 2, {"c1", "c2", "c3", "c4", "c5"}},
        {2, 3, {"c1", "c2", "c3", "c4", "c5"}},
    };
    for (const auto &c : cases) {
        Editor editor(repository.repo, QStringLiteral("HEAD~5"));
        editor.choose(c.source, "Squash");
        EXPECT_TRUE(editor.drop(c.source, c.row));
        EXPECT_EQ(editor.rowSubjects(), c.order) << c.source << " to " << c.row;
        // The moved row keeps its action, and so does its pop-up.
        const int moved = int(editor.rowSubjects().indexOf(QStringLiteral("c%1").arg(c.source + 1)));
        EXPECT_EQ(editor.view->entries()[moved].action, RebaseAction::squash);
        EXPECT_EQ(editor.view->actionPopup(moved)->currentText(), QStringLiteral("Squash"));
        EXPECT_EQ(editor.status(), QStringLiteral("4 pick, 1 squash"));
    }

    // Drops that name no row of the plan, or land onto a row, change nothing.
    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    RebasePlanModel *model = editor.view->planModel();
    std::unique_ptr<QMimeData> onto(model->mimeData({model->index(0, 0)}));
    EXPECT_FALSE(model->canDropMimeData(onto.get(), Qt::MoveAction, -1, -1, model->index(2, 0)));
    EXPECT_FALSE(model->dropMimeData(onto.get(), Qt::MoveAction, -1, -1, model->index(2, 0)));
    for (const QByteArray &text : {QByteArray("x"), QByteArray("5"), QByteArray("-1"), QByteArray()}) {
        QMimeData data;
        data.setData(RebasePlanModel::rowMimeType, text);
        EXPECT_FALSE(model->dropMimeData(&data, Qt::MoveAction, 2, 0, {})) << text.constData();
    }
    QMimeData plain;
    plain.setText("0");
    EXPECT_FALSE(model->dropMimeData(&plain, Qt::MoveAction, 2, 0, {}));
    EXPECT_EQ(editor.rowSubjects(), QStringList({"c1", "c2", "c3", "c4", "c5"}));
    EXPECT_EQ(QString::fromUtf8(onto->data(GitInteractiveRebaseDialog::rebaseRowPasteboardType)), "0");
}

// The prompt offers the whole message, body included, so a reworded commit keeps its body
// unless the user changes it; the row shows the first line.
TEST(GitInteractiveRebaseDialogTest, RewordOffersAndKeepsTheWholeMessage)
{
    Repository repository(2);
    repository.fixture.write(QStringLiteral("repo/f3.txt"), "3\n");
    repository.fixture.commitAll(repository.repo, QStringLiteral("c3\n\nThe body explains c3.\nSecond line."));
    Editor editor(repository.repo, QStringLiteral("HEAD~3"));
    auto &alerts = ScriptedAlertPresenter::installNew();
    alerts.answer(0, QStringLiteral("c3 reworded\n\nThe body explains c3.\nSecond line."));
    editor.choose(2, "Reword");
    EXPECT_EQ(alerts.shown().back().textField,
              std::optional<QString>("c3\n\nThe body explains c3.\nSecond line."));
    EXPECT_EQ(editor.message(2, Qt::DisplayRole).toString(), QStringLiteral("c3 reworded"));
    EXPECT_EQ(editor.message(2, Qt::ToolTipRole).toString(),
              QStringLiteral("c3 reworded\n\nThe body explains c3.\nSecond line."));
    editor.run(alerts);
    EXPECT_EQ(repository.fixture.git(repository.repo, {"log", "-1", "--format=%B"}).trimmed(),
              "c3 reworded\n\nThe body explains c3.\nSecond line.");
}

TEST(GitInteractiveRebaseDialogTest, RewordPromptSavesCancelsAndRefusesAnEmptyMessage)
{
    Repository repository;
    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    auto &alerts = ScriptedAlertPresenter::installNew();

    alerts.answer(1);
    editor.choose(1, "Reword");
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Edit Commit Message"));
    EXPECT_EQ(alerts.shown().back().message,
              QStringLiteral("Enter the new message for commit ") + editor.view->entries()[1].commit.shortHash + ":");
    EXPECT_EQ(alerts.shown().back().textField, std::optional<QString>("c2"));
    EXPECT_TRUE(alerts.shown().back().multilineTextField);
    EXPECT_EQ(editor.view->entries()[1].action, RebaseAction::reword);
    EXPECT_FALSE(editor.view->entries()[1].newMessage.has_value());
    EXPECT_FALSE(editor.message(1, Qt::ForegroundRole).isValid());
    EXPECT_EQ(editor.status(), QStringLiteral("4 pick, 1 reword"));

    alerts.answer(0, QStringLiteral(" Better words "));
    editor.reword(1);
    EXPECT_EQ(editor.view->entries()[1].newMessage, std::optional<QString>(" Better words "));
    EXPECT_EQ(editor.message(1, Qt::DisplayRole).toString(), QStringLiteral(" Better words "));
    EXPECT_EQ(editor.message(1, Qt::ToolTipRole).toString(), QStringLiteral(" Better words "));
    EXPECT_EQ(editor.message(1, Qt::ForegroundRole).value<QBrush>().color(), kBlue);

    alerts.answer(0, QStringLiteral(" \n\t"));
    editor.reword(1);
    EXPECT_EQ(alerts.shown()[alerts.shown().size() - 2].textField, std::optional<QString>(" Better words "));
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Empty Commit Message"));
    EXPECT_EQ(editor.view->entries()[1].newMessage, std::optional<QString>(" Better words "));

    alerts.answer(1, QStringLiteral("ignored"));
    editor.reword(1);
    EXPECT_EQ(editor.view->entries()[1].newMessage, std::optional<QString>(" Better words "));

    editor.view->resetButton()->click();
    EXPECT_EQ(editor.rowSubjects(), QStringList({"c1", "c2", "c3", "c4", "c5"}));
    EXPECT_FALSE(editor.view->entries()[1].newMessage.has_value());
    EXPECT_EQ(editor.view->entries()[1].action, RebaseAction::pick);
    EXPECT_EQ(editor.view->actionPopup(1)->currentText(), QStringLiteral("Pick"));
    EXPECT_EQ(editor.status(), QStringLiteral("5 commit(s)"));
}

TEST(GitInteractiveRebaseDialogTest, SquashOrFixupInTheFirstRowIsRefusedWithoutRunningGit)
{
    Repository repository;
    const QString head = repository.head();
    int started = 0;
    QObject context;
    NotificationHub::shared().observe(GitOperationsManager::interactiveRebaseStartedNotification, &context,
                                      [&started](const NotificationHub::Notification &) { ++started; });
    for (const QString title : {"Squash", "Fixup"}) {
        Editor editor(repository.repo, QStringLiteral("HEAD~5"));
        auto &alerts = ScriptedAlertPresenter::installNew();
        editor.choose(0, title);
        editor.view->rebaseButton()->click();
        EXPECT_FALSE(editor.view->isRunning());
        const QString text = QStringLiteral("Cannot ") + title.toLower()
                             + QStringLiteral(" the first commit - there is no previous commit to meld into.");
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Interactive Rebase Error"));
        EXPECT_EQ(alerts.shown().back().message, text);
        EXPECT_EQ(editor.status(), QStringLiteral("Error: ") + text);
        EXPECT_EQ(editor.statusColor(), kRed);
        EXPECT_TRUE(editor.view->rebaseButton()->isEnabled());
        EXPECT_TRUE(editor.completions.isEmpty());
    }
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(repository.head(), head);
    EXPECT_FALSE(repository.rebaseInProgress());

    // Before loading ends there is nothing to run either.
    GitInteractiveRebaseDialog early;
    early.setRepository(GitRepository::open(repository.repo));
    early.loadViewIfNeeded();
    auto &alerts = ScriptedAlertPresenter::installNew();
    early.rebaseButton()->click();
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("No commits to rebase"));
}

TEST(GitInteractiveRebaseDialogTest, ReorderSquashDropAndRewordGiveTheExpectedLog)
{
    const struct {
        const char *name;
        std::function<void(Editor &)> edit;
        QStringList subjects;
        std::function<void(Repository &)> check;
    } cases[] = {
        {"reorder", [](Editor &e) { e.drop(4, 0); }, {"c5", "c1", "c2", "c3", "c4"}, {}},
        {"squash",
         [](Editor &e) { e.choose(2, "Squash"); },
         {"c1", "c2", "c4", "c5"},
         [](Repository &r) {
             EXPECT_EQ(r.fixture.git(r.repo, {"log", "-1", "--format=%B", "HEAD~2"}).trimmed(), "c2\n\nc3");
             EXPECT_TRUE(QFileInfo::exists(r.repo + "/f3.txt"));
         }},
        {"fixup",
         [](Editor &e) { e.choose(4, "Fixup"); },
         {"c1", "c2", "c3", "c4"},
         [](Repository &r) {
             EXPECT_EQ(r.fixture.git(r.repo, {"log", "-1", "--format=%B", "HEAD"}).trimmed(), "c4");
             EXPECT_TRUE(QFileInfo::exists(r.repo + "/f5.txt"));
         }},
        {"drop",
         [](Editor &e) { e.choose(1, "Drop"); },
         {"c1", "c3", "c4", "c5"},
         [](Repository &r) { EXPECT_FALSE(QFileInfo::exists(r.repo + "/f2.txt")); }},
        {"reword",
         [](Editor &e) {
             ScriptedAlertPresenter::installNew().answer(0, "First commit, reworded\n\nWith a body");
             e.choose(0, "Reword");
         },
         {"First commit, reworded", "c2", "c3", "c4", "c5"},
         [](Repository &r) {
             EXPECT_EQ(r.fixture.git(r.repo, {"log", "-1", "--format=%B", "HEAD~4"}).trimmed(),
                       "First commit, reworded\n\nWith a body");
         }},
        {"all together",
         [](Editor &e) {
             ScriptedAlertPresenter::installNew().answer(0, "renamed c4");
             e.choose(3, "Reword");
             e.choose(1, "Drop");
             e.drop(4, 1); // now c1, c5, c2 (dropped), c3, c4 (reworded)
             e.choose(3, "Squash"); // into c5: a dropped commit takes nothing
         },
         {"c1", "c5", "renamed c4"},
         [](Repository &r) {
             EXPECT_EQ(r.fixture.git(r.repo, {"log", "-1", "--format=%B", "HEAD~1"}).trimmed(), "c5\n\nc3");
             EXPECT_FALSE(QFileInfo::exists(r.repo + "/f2.txt"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Repository repository;
        Editor editor(repository.repo, QStringLiteral("HEAD~5"));
        c.edit(editor);
        auto &alerts = ScriptedAlertPresenter::installNew();
        editor.run(alerts);
        EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Rebase Complete"));
        EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Interactive rebase completed successfully"));
        EXPECT_EQ(repository.subjects(), c.subjects);
        EXPECT_EQ(editor.completions, QList<bool>{true});
        EXPECT_FALSE(repository.rebaseInProgress());
        if (c.check)
            c.check(repository);
    }
}

// Two commits that change the same line: swapped, the first one replayed conflicts.
struct ConflictingRepository : Repository {
    ConflictingRepository() : Repository(1)
    {
        fixture.write("repo/shared.txt", "one\n");
        fixture.commitAll(repo, "one");
        fixture.write("repo/shared.txt", "two\n");
        fixture.commitAll(repo, "two");
    }
};

TEST(GitInteractiveRebaseDialogTest, ConflictsOfferTheResolverAnAbortAndClose)
{
    for (int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        ConflictingRepository repository;
        const QString head = repository.head();
        Editor editor(repository.repo, QStringLiteral("HEAD~2"));
        QList<std::function<void(bool)>> openedResolvers;
        QList<QString> resolverRepositories;
        editor.view->setConflictResolverOpener(
            [&](const GitRepositoryPtr &repo, QWidget *, std::function<void(bool)> outcome) {
                resolverRepositories.append(repo->workingDirectory());
                openedResolvers.append(std::move(outcome));
            });
        editor.drop(1, 0);
        auto &alerts = ScriptedAlertPresenter::installNew();
        alerts.answer(choice);
        editor.run(alerts);
        const AlertPresenter::Alert &alert = alerts.shown().front();
        EXPECT_EQ(alert.title, QStringLiteral("Rebase Conflicts"));
        EXPECT_EQ(alert.buttons, QStringList({"Open Conflict Resolver", "Abort Rebase", "Close"}));
        EXPECT_EQ(alert.message, QStringLiteral("The rebase has stopped due to conflicts in:\n\nshared.txt\n\n"
                                                "Resolve conflicts and continue the rebase."));
        // Abort runs git on a worker with the editor off; the other answers leave it usable.
        EXPECT_EQ(editor.view->rebaseButton()->isEnabled(), choice != 1);
        switch (choice) {
        case 0:
            ASSERT_EQ(openedResolvers.size(), 1);
            EXPECT_EQ(QDir(resolverRepositories.front()).canonicalPath(), QDir(repository.repo).canonicalPath());
            EXPECT_TRUE(editor.completions.isEmpty());
            openedResolvers.front()(true);
            openedResolvers.front()(false);
            EXPECT_EQ(editor.completions, QList<bool>{true}) << "the resolver reports once";
            EXPECT_TRUE(repository.rebaseInProgress());
            break;
        case 1:
            ASSERT_TRUE(waitUntil([&] { return !editor.view->isRunning(); }));
            EXPECT_EQ(editor.status(), QStringLiteral("Rebase aborted"));
            EXPECT_TRUE(editor.completions.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return !editor.completions.isEmpty(); }));
            EXPECT_EQ(editor.completions, QList<bool>{false});
            EXPECT_FALSE(repository.rebaseInProgress());
            EXPECT_EQ(repository.head(), head);
            break;
        default:
            EXPECT_EQ(editor.status(), QStringLiteral("Conflicts detected in 1 file(s)"));
            EXPECT_EQ(editor.statusColor(), kOrange);
            EXPECT_EQ(editor.completions, QList<bool>{false});
            EXPECT_TRUE(repository.rebaseInProgress());
            EXPECT_TRUE(openedResolvers.isEmpty());
            break;
        }
        if (repository.rebaseInProgress()) {
            // A second run while the rebase is stopped is refused by the command layer.
            auto &again = ScriptedAlertPresenter::installNew();
            Editor second(repository.repo, QStringLiteral("HEAD~1"));
            second.run(again);
            EXPECT_EQ(again.shown().back().title, QStringLiteral("Interactive Rebase Error"));
            EXPECT_TRUE(again.shown().back().message.contains("A rebase is already in progress"))
                << again.shown().back().message.toStdString();
            repository.fixture.git(repository.repo, {"rebase", "--abort"});
        }
    }
}

TEST(GitInteractiveRebaseDialogTest, TheConflictWindowOpensOnTheStoppedRebase)
{
    ConflictingRepository repository;
    Editor editor(repository.repo, QStringLiteral("HEAD~2"));
    editor.drop(1, 0);
    auto &alerts = ScriptedAlertPresenter::installNew();
    editor.run(alerts);
    ConflictResolutionView *window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<ConflictResolutionView *>(widget))
            window = found;
    }
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([window] { return !window->isBusy(); }, 60000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Resolve Rebase Conflicts"));
    EXPECT_EQ(window->operationType(), ConflictOperationType::rebase);
    EXPECT_EQ(window->conflictedFiles(), QStringList{"shared.txt"});
    EXPECT_TRUE(editor.completions.isEmpty());

    // Aborting there reaches the opener, though the editor closed before the window opened.
    alerts.answer(0);
    window->abortClicked();
    ASSERT_TRUE(waitUntil([window] { return !window->isBusy(); }, 60000));
    EXPECT_EQ(editor.completions, QList<bool>{false});
    EXPECT_FALSE(repository.rebaseInProgress());
    delete window;
}

TEST(GitInteractiveRebaseDialogTest, AnEditEntryPausesTheRebase)
{
    Repository repository;
    const QString head = repository.head();
    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    editor.choose(2, "Edit");
    auto &alerts = ScriptedAlertPresenter::installNew();
    alerts.answer(1); // Abort Rebase
    editor.run(alerts);
    EXPECT_EQ(alerts.shown().front().title, QStringLiteral("Rebase Paused"));
    EXPECT_TRUE(waitUntil([&] { return !editor.completions.isEmpty(); }));
    EXPECT_EQ(editor.completions, QList<bool>{false});
    EXPECT_FALSE(repository.rebaseInProgress());
    EXPECT_EQ(repository.head(), head);
}

TEST(GitInteractiveRebaseDialogTest, AFailedRunLeavesThePlanToChangeAndRetry)
{
    Repository repository;
    repository.fixture.write("repo/f1.txt", "changed\n");
    Editor editor(repository.repo, QStringLiteral("HEAD~5"));
    editor.choose(1, "Drop");
    auto &alerts = ScriptedAlertPresenter::installNew();
    editor.run(alerts);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Interactive Rebase Error"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Cannot rebase with uncommitted changes"));
    EXPECT_EQ(editor.status(), QStringLiteral("Error: Cannot rebase with uncommitted changes"));
    EXPECT_TRUE(editor.view->rebaseButton()->isEnabled());
    EXPECT_TRUE(editor.view->tableView()->isEnabled());
    EXPECT_EQ(editor.view->entries()[1].action, RebaseAction::drop);
    EXPECT_TRUE(editor.completions.isEmpty());

    repository.fixture.git(repository.repo, {"checkout", "--", "f1.txt"});
    editor.run(alerts);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Rebase Complete"));
    EXPECT_EQ(repository.subjects(), QStringList({"c1", "c3", "c4", "c5"}));

    // Cancel reports false once and runs nothing.
    Editor cancelled(repository.repo, QStringLiteral("HEAD~2"));
    cancelled.view->cancelActionButton()->click();
    cancelled.view->cancelActionButton()->click();
    EXPECT_EQ(cancelled.completions, QList<bool>{false});
}

} // namespace
