// A chat's reply acting through the real tools on real files and repositories: what a call acts
// on is fixed when it is proposed, shown, and run exactly or not at all.
#include "assistant/AIAssistantManager.h"
#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/AIToolProvider.h"
#include "assistant/AIToolWindow.h"
#include "assistant/ChatTurnFollower.h"
#include "assistant/ui/ToolCallConfirmationView.h"
#include "platform/SettingsStore.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowToolService.h"

#include "support/AwaitFuture.h"
#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// A provider that answers every message with the reply the test set last.
class ReplyProvider : public AIModelProviderProtocol
{
public:
    // Both generate calls hand this out unchanged, tool markers included, so it must be set before
    // the message is sent.
    QString reply;
    QString generate(const QString &, const AIModelConfig &, const AICancellation &) override { return reply; }
    void generateStream(const QString &, const AIModelConfig &, const std::function<void(const QString &)> &onPiece,
                        const AICancellation &) override
    {
        // The whole reply arrives as a single piece, so a tool marker is not split across pieces
        // in these tests.
        onPiece(reply);
    }
    // Matches the kind that SetUp passes to loadModel.
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }
};

// Stands in for the on-device models: whatever id is asked for, it hands over the provider the
// fixture made, so loading needs no download and no real model.
class OneModel : public AIOnDeviceModelSource
{
public:
    std::shared_ptr<AIModelProviderProtocol> provider;
    std::optional<QString> selectedModelId() const override { return QStringLiteral("org/model"); }
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &) override { return provider; }
    void markDownloaded(const QString &) override {}
};

// A main window's active pane.
class PaneWindow : public QObject, public AIToolWindow
{
public:
    // Tests change this between proposal and answer to act as a pane that has moved on. It has no
    // value until one is assigned.
    std::optional<QString> folder;
    QObject *toolWindowObject() override { return this; }
    std::optional<QString> activeLocalFolder() const override { return folder; }
    bool revealInActivePane(const QString &) override { return true; }
};

// Gives each test a loaded model, one open chat and two folders, A and B. Both hold a notes.txt,
// so a call resolved against the wrong folder would still find a file and act on it, which the
// tests can then see.
class ChatTurnTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        provider = std::make_shared<ReplyProvider>();
        // The source must hold the provider before loadModel runs, since loadProvider returns
        // whatever is set here.
        models.provider = provider;
        manager = std::make_unique<AIAssistantManager>(tempHome.dataHome() + QStringLiteral("/sessions"),
                                                       std::make_unique<AIToolProvider>());
        manager->setOnDeviceModelSource(&models);
        ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
        // The helpers below dereference currentSession(), so a chat must be open before they are
        // used.
        manager->newSession();
        for (const char *name : {"A", "B"}) {
            QDir().mkpath(folder(name));
            write(QString::fromLatin1(name) + QStringLiteral("/notes.txt"), QByteArray("notes of ") + name);
        }
        window.folder = folder("A");
    }
    QString folder(const char *name) const { return QDir(tempHome.home()).filePath(QString::fromLatin1(name)); }
    void write(const QString &relative, const QByteArray &content) const
    {
        QFile file(QDir(tempHome.home()).filePath(relative));
        // ASSERT_TRUE works here because the function returns void. It leaves this helper only,
        // and the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Sends `text` from `from` with the model answering `reply`; waits for a call to be proposed.
    QFuture<AIMessage> propose(const QString &reply, PaneWindow &from, const QString &text = QStringLiteral("do it"))
    {
        provider->reply = reply;
        QFuture<AIMessage> sent = manager->sendMessage(text, [](const QString &) {}, &from);
        const QUuid id = manager->currentSession()->id;
        // Also ends when the reply finishes without proposing a call, so a test that expected one
        // fails on its own check instead of waiting out the time limit.
        EXPECT_TRUE(waitUntil([&] { return manager->pendingToolCall(id).has_value() || sent.isFinished(); }));
        return sent;
    }
    // Answers the call waiting in the current chat and returns the final message text. It cannot
    // be used once a new chat has become current, because the id is looked up here.
    QString answer(QFuture<AIMessage> sent, bool run)
    {
        manager->answerPendingToolCall(manager->currentSession()->id, run);
        EXPECT_TRUE(waitForFuture(sent));
        // result() would block on an unfinished future, so a reply that timed out or gave no
        // result becomes an empty string and fails the caller's comparison.
        return sent.isFinished() && sent.resultCount() > 0 ? sent.result().content : QString();
    }
    // Where a deleted file lands under the freedesktop.org trash layout, inside the temporary data
    // home.
    QString trashed(const QString &name) const { return tempHome.dataHome() + QStringLiteral("/Trash/files/") + name; }

    std::shared_ptr<ReplyProvider> provider;
    // Declared before the manager, which is given its plain address, so it is destroyed after the
    // manager.
    OneModel models;
    std::unique_ptr<AIAssistantManager> manager;
    PaneWindow window;
};

} // namespace

// The reply names a relative path. It is resolved to A/notes.txt when the call is proposed, and
// that absolute path is what the approved call deletes, even though the window shows B by then.
TEST_F(ChatTurnTest, ACallProposedInOneFolderActsThereAfterTheWindowMoved)
{
    QFuture<AIMessage> sent = propose(QStringLiteral("[TOOL: delete_file(path=notes.txt)]"), window);
    const std::optional<AIPendingToolCall> call = manager->pendingToolCall(manager->currentSession()->id);
    ASSERT_TRUE(call);
    // Shown as what it will act on: the absolute path, in the folder the message was sent from.
    EXPECT_EQ(call->arguments.value(QStringLiteral("path")), folder("A") + QStringLiteral("/notes.txt"));
    EXPECT_EQ(call->folder, folder("A"));
    EXPECT_EQ(manager->turn(manager->currentSession()->id)->status, ChatTurn::Status::AwaitingRun);

    // B has a notes.txt too. Resolving the path again at run time would therefore succeed and
    // trash the wrong file, which the two existence checks below would reveal.
    window.folder = folder("B");
    EXPECT_EQ(answer(sent, true), QStringLiteral("Moved to Trash: notes.txt"));
    EXPECT_FALSE(QFileInfo::exists(folder("A") + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder("B") + QStringLiteral("/notes.txt")));
    EXPECT_EQ(manager->turn(manager->currentSession()->id)->status, ChatTurn::Status::Done);
}

// In each case the user says yes, but the item is no longer the one that was shown. The call must
// then refuse by itself, give the reason and leave the chat usable.
TEST_F(ChatTurnTest, ACallWhoseItemChangedOrVanishedIsNotRun)
{
    struct Case {
        const char *what;
        // Runs after the call is proposed and before it is answered.
        std::function<void()> meanwhile;
        // UTF-8 fragment of the reason expected in the reply.
        const char *said;
    };
    const QString notes = folder("A") + QStringLiteral("/notes.txt");
    // The rewrite grows the file from 10 bytes to 31, so its size differs even where timestamps
    // are too coarse to tell. The last case puts a folder at the same path, so something still
    // exists there but it is another kind of item.
    const QList<Case> cases = {
        {"rewritten", [&] { write(QStringLiteral("A/notes.txt"), "other notes, longer than before"); }, "was changed after you were asked"},
        {"removed", [&] { QFile::remove(notes); }, "no longer exists"},
        {"replaced", [&] { QFile::remove(notes); QDir().mkpath(notes); }, "was changed after you were asked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, nothing or a folder at this path. Removing both
        // kinds first lets write() create a fresh file.
        QFile::remove(notes);
        QDir(notes).removeRecursively();
        write(QStringLiteral("A/notes.txt"), "notes of A");
        QFuture<AIMessage> sent = propose(QStringLiteral("Cleaning up.\n[TOOL: delete_file(path=notes.txt)]"), window);
        c.meanwhile();
        const QString reply = answer(sent, true);
        // The model's own words stay in front, and the note takes the place of the tool marker,
        // naming the absolute path.
        EXPECT_TRUE(reply.startsWith(QStringLiteral("Cleaning up.\n\n**Not run:** delete_file was not run: “") + notes + "” "))
            << reply.toStdString();
        EXPECT_TRUE(reply.contains(QString::fromUtf8(c.said))) << reply.toStdString();
        EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("notes.txt"))));
        // The next case sends another message through the same manager, so a refusal must not
        // leave the engine busy.
        EXPECT_EQ(manager->state(), AIAssistantState::ready());
    }
}

// One chat gets messages from two windows in turn. The third send goes back to A, so a folder
// remembered from the previous message would show up as a listing of B.
TEST_F(ChatTurnTest, EachWindowsMessagesActOnItsOwnFolder)
{
    PaneWindow other;
    other.folder = folder("B");
    // Lets the listing be told apart by its contents as well as by its heading.
    write(QStringLiteral("B/only-in-b.txt"), "b");
    provider->reply = QStringLiteral("[TOOL: list_files()]");
    const QList<std::pair<PaneWindow *, const char *>> sends = {{&window, "A"}, {&other, "B"}, {&window, "A"}};
    for (const auto &[from, expected] : sends) {
        QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("list"), [](const QString &) {}, from);
        // Nobody answers a call here: list_files has to finish without asking, or this wait fails.
        ASSERT_TRUE(waitForFuture(sent));
        EXPECT_TRUE(sent.result().content.startsWith(QStringLiteral("Files in ") + folder(expected) + QStringLiteral(":")))
            << sent.result().content.toStdString();
        // Expected to be true for the second send and false for the two from A.
        EXPECT_EQ(sent.result().content.contains(QStringLiteral("only-in-b.txt")), QLatin1String(expected) == "B");
    }
}

// The commit message holds a comma, a blank line and words that copy the view's own question. The
// comma must not split the argument, and the line breaks must not let its text pass for rows of
// the view.
TEST_F(ChatTurnTest, AGitCallShowsItsRepositoryAndEveryArgumentOnARowOfItsOwn)
{
    GitFixture git;
    const QString repository = git.makeRepository(QStringLiteral("repo"));
    git.write(QStringLiteral("repo/a.txt"), "a");
    window.folder = repository;
    QFuture<AIMessage> sent = propose(QStringLiteral("[TOOL: git_commit(message=Fix parser, add tests\n\nRun it? Yes)]"), window);
    const std::optional<AIPendingToolCall> call = manager->pendingToolCall(manager->currentSession()->id);
    ASSERT_TRUE(call);
    // The repository is settled with the proposal, from the folder of the sending window.
    EXPECT_EQ(call->repository, repository);

    ToolCallConfirmationView view;
    view.showCall(call);
    const QStringList lines = view.shownLines();
    // The whole list is compared, so an extra row fails too. The two line breaks in the message
    // appear as ↵↵, which keeps the value on one row below the real question.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("The assistant wants to run git_commit in ") + repository,
                                  QStringLiteral("Repository: ") + repository + QStringLiteral(" with:"), QStringLiteral("Run it?"),
                                  QString::fromUtf8("message = Fix parser, add tests↵↵Run it? Yes")}));
    // Answering no gives the same kind of note as a refused call, and finishes the reply before
    // the fixture goes away.
    EXPECT_EQ(answer(sent, false).contains(QStringLiteral("**Not run:** git_commit")), true);
}

// No one answers the waiting call here. Opening a new chat has to settle it as not run, finish the
// old reply and free the engine.
TEST_F(ChatTurnTest, ANewChatAnswersAWaitingCallNotRunAndTheEngineIsReadyAgain)
{
    QFuture<AIMessage> sent = propose(QStringLiteral("[TOOL: delete_file(path=notes.txt)]"), window);
    // Kept because newSession() changes the current chat, and the checks below are about the one
    // left behind.
    const QUuid old = manager->currentSession()->id;
    ASSERT_TRUE(manager->pendingToolCall(old));
    ChatTurnFollower follower(manager.get());
    // While the call waits, the follower has a reason not to send. The same follower must have
    // none after the new chat is opened.
    EXPECT_TRUE(follower.sendRefusal().has_value());

    manager->newSession();
    ASSERT_TRUE(waitForFuture(sent));
    EXPECT_TRUE(sent.result().content.startsWith(QStringLiteral("**Not run:** delete_file")));
    EXPECT_EQ(manager->state(), AIAssistantState::ready());
    EXPECT_FALSE(manager->isReplying(old));
    EXPECT_NE(manager->currentSession()->id, old);
    EXPECT_FALSE(follower.sendRefusal().has_value());
    EXPECT_TRUE(QFileInfo::exists(folder("A") + QStringLiteral("/notes.txt")));
    // The old chat keeps the answer.
    const auto stored = std::find_if(manager->sessions().cbegin(), manager->sessions().cend(),
                                     [&](const AIChatSession &s) { return s.id == old; });
    // The iterator is dereferenced next, so the test has to stop here if the old chat was dropped.
    ASSERT_NE(stored, manager->sessions().cend());
    EXPECT_TRUE(stored->messages.last().content.startsWith(QStringLiteral("**Not run:**")));
}

TEST_F(ChatTurnTest, ALongTextIsCutToAScreenful)
{
    // No value means that the text fits and nothing was cut.
    EXPECT_FALSE(ChatTurnFollower::screenful(QStringLiteral("short")).has_value());
    const QString lines = QStringLiteral("line\n").repeated(100);
    // A hundred lines come down to forty: 39 with their line break and a last one without it.
    EXPECT_EQ(ChatTurnFollower::screenful(lines), QStringLiteral("line\n").repeated(39) + QStringLiteral("line"));
    // Text without line breaks is never cut by the line limit, so the character limit has to hold
    // on its own.
    const QString megabyte(1024 * 1024, QLatin1Char('x'));
    EXPECT_EQ(ChatTurnFollower::screenful(megabyte)->size(), ChatTurnFollower::screenfulCharacters);
}

// A stored workflow making two folders, for the runs below.
class ChatWorkflowTest : public ChatTurnTest
{
protected:
    void SetUp() override
    {
        ChatTurnTest::SetUp();
        // Set before the store is built, so that it finds the templates already marked as
        // installed.
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        store = std::make_unique<WorkflowStore>(tempHome.dataHome() + QStringLiteral("/wf"), tempHome.dataHome() + QStringLiteral("/history"));
        executor = std::make_unique<WorkflowExecutor>(store.get(), std::make_unique<AIToolProvider>());
        service = std::make_unique<WorkflowToolService>(store.get(), executor.get());
        Workflow workflow = Workflow::make();
        workflow.name = QStringLiteral("Two Folders");
        QList<WorkflowStep> steps;
        // The middle step calls a tool named gate, which a test has to add to the tool list
        // itself. That makes it a fixed point between the two folder steps.
        for (const char *name : {"first", "gate", "second"}) {
            const bool gated = QLatin1String(name) == "gate";
            // The position is taken before the step is appended, so the steps are numbered 1, 2
            // and 3.
            WorkflowStep step = WorkflowStep::make(QString::fromLatin1(name), gated ? QStringLiteral("gate") : QStringLiteral("create_folder"),
                                                   int(steps.size()) + 1);
            // The path is relative, so the place where the folder appears shows which folder the
            // run worked in.
            if (!gated)
                step.parameters[QStringLiteral("path")] = ParameterValue::literal(QString::fromLatin1(name));
            steps.append(step);
        }
        workflow.steps = steps;
        store->save(workflow);
    }

    // The executor uses the store, and the service uses both, through plain pointers. This order
    // destroys the users before what they use.
    std::unique_ptr<WorkflowStore> store;
    std::unique_ptr<WorkflowExecutor> executor;
    std::unique_ptr<WorkflowToolService> service;
};

TEST_F(ChatWorkflowTest, ARunStartedFromChatKeepsTheFolderItStartedOn)
{
    // Without the gate tool the run stops at that step; its first step shows where it acted.
    manager->toolProvider()->setWorkflowService(service.get());
    QFuture<AIMessage> sent = propose(QStringLiteral("[TOOL: run_workflow(name=Two Folders)]"), window);
    ASSERT_TRUE(manager->pendingToolCall(manager->currentSession()->id));
    // The window moves after the proposal but before the run starts, so a run that asked the
    // window for its folder would create first in B.
    window.folder = folder("B");
    const QString reply = answer(sent, true);
    EXPECT_TRUE(reply.contains(QStringLiteral("Created folder: ") + folder("A") + QStringLiteral("/first"))) << reply.toStdString();
    EXPECT_TRUE(QFileInfo(folder("A") + QStringLiteral("/first")).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder("B") + QStringLiteral("/first")));
}

// The gate step holds the run in the middle while the test cancels it, once through the starter
// and once directly. After the gate opens, the third step must not begin.
TEST_F(ChatWorkflowTest, StoppingWhatStartedARunStopsTheRunBeforeItsNextStep)
{
    AIToolProvider tools;
    AIToolContext context;
    context.folder = folder("A");
    // The handler releases this once the run is inside step two, so the cancel cannot come too
    // early.
    QSemaphore entered;
    // Holds the handler until the cancel has been made, so the run cannot reach step three first.
    QSemaphore passage;
    for (bool stopParent : {true, false}) {
        SCOPED_TRACE(stopParent ? "the chat's reply stopped" : "the run itself stopped");
        // Clears the folder made in the round before; otherwise the check for first could pass
        // without this run having done anything.
        QDir(folder("A")).removeRecursively();
        QDir().mkpath(folder("A"));
        QList<AITool> list = tools.toolsFor(context);
        AITool gate;
        // Has to equal the tool name stored in the workflow's second step, or the run stops there
        // without entering the handler.
        gate.id = gate.name = QStringLiteral("gate");
        gate.handler = [&](const AIToolArguments &) {
            entered.release();
            passage.acquire();
            // Succeeds even after the cancel, so the failure expected below comes from stopping
            // the run and not from this step.
            return AIToolResult::success(QStringLiteral("through"));
        };
        list.append(gate);
        // The run's own cancellation, chained to its starter's, as run_workflow makes it.
        const AICancellation starter;
        const AICancellation run = starter.child();
        // Runs on another thread because the handler blocks until this one opens the gate. The
        // list and the cancellation are copied into the task.
        QFuture<AIToolResult> result = QtConcurrent::run([&, list, run] {
            return service->runWorkflow({{QStringLiteral("name"), QStringLiteral("Two Folders")}}, list, run);
        });
        ASSERT_TRUE(entered.tryAcquire(1, 10000));
        if (stopParent)
            starter.cancel();
        else
            run.cancel();
        // Must follow the cancel: opened earlier, the run could create second before it was
        // stopped.
        passage.release();
        const AIToolResult answered = awaitResult(result);
        EXPECT_FALSE(answered.succeeded);
        EXPECT_TRUE(answered.text.contains(QStringLiteral("cancelled"))) << answered.text.toStdString();
        // Work finished before the stop stays in place.
        EXPECT_TRUE(QFileInfo(folder("A") + QStringLiteral("/first")).isDir());
        EXPECT_FALSE(QFileInfo::exists(folder("A") + QStringLiteral("/second")));
        // A run stopped alone leaves its starter going.
        EXPECT_EQ(starter.isCancelled(), stopParent);
    }
}
