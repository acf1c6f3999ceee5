/*
 * Runs small workflows through a real WorkflowExecutor and checks which tools were called, what
 * each step ended as, and what the store's history says afterwards. The fixture joins a store in a
 * temporary home, the executor and a set of scripted tools that log their calls. Most tests go
 * through run(), which waits for the future and turns a thrown error into text. The tests that
 * cancel or overlap runs call execute() themselves and use two semaphores to hold a step in the
 * middle while the test thread acts. The last test swaps the scripted tools for the real copy tool
 * and cancels it part way.
 */
#include "assistant/AIToolContext.h"
#include "assistant/AIToolProvider.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowExecutorError.h"
#include "workflows/WorkflowStore.h"

#include "platform/SettingsStore.h"
#include "support/AwaitFuture.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

namespace {

// Tools whose answers the test scripts: "echo" answers its "text", "fail" fails, "flaky" fails on
// its first call only, "gate" waits until the test lets it go.
class ScriptedTools : public AIToolProvider
{
public:
    // Each handler logs its call through note() before it answers, so a call that fails is in the
    // log too. The handlers run away from the test thread, which is why the log is locked and the
    // gate is a pair of semaphores.
    QList<AITool> allTools() override
    {
        // The handlers keep a bare pointer to this object, so they may be called only while the
        // provider lives; the executor owns it.
        auto self = this;
        auto tool = [](const char *id, std::function<AIToolResult(const AIToolArguments &)> handler) {
            return AITool{QString::fromLatin1(id), QString::fromLatin1(id), QString(), {}, std::move(handler), false};
        };
        return {
            tool("echo", [self](const AIToolArguments &a) {
                self->note(QStringLiteral("echo:") + a.value(QStringLiteral("text")));
                return AIToolResult::success(QStringLiteral("Said: ") + a.value(QStringLiteral("text")));
            }),
            tool("fail", [self](const AIToolArguments &) {
                self->note(QStringLiteral("fail"));
                return AIToolResult::failure(QStringLiteral("Not a git repository"));
            }),
            tool("flaky", [self](const AIToolArguments &) {
                // note() returns how often this call is in the log by now: 1 on the first call,
                // which fails, 2 on the second, which succeeds. Clearing the log makes the next
                // call a first one again.
                return self->note(QStringLiteral("flaky")) == 1 ? AIToolResult::failure(QStringLiteral("busy"))
                                                                 : AIToolResult::success(QStringLiteral("ok"));
            }),
            tool("gate", [self](const AIToolArguments &) {
                self->note(QStringLiteral("gate"));
                // The order matters: the test is told that the step is running before the step
                // blocks. The other way round, a test waiting on entered would never get to
                // release the gate, and both sides would hang.
                self->entered.release();
                self->gate.acquire();
                return AIToolResult::success(QStringLiteral("through"));
            }),
        };
    }
    // Appends and counts under one lock, so that two handlers running at once can't both see the
    // same count. The count is for the exact text: "echo:1" and "echo:3" are counted apart.
    int note(const QString &call)
    {
        QMutexLocker lock(&mutex);
        calls.append(call);
        return int(calls.count(call));
    }
    // Hands out a copy made under the lock, so the caller can compare it while a handler is still
    // appending.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    QMutex mutex;
    QStringList calls;
    // Both semaphores start at zero: acquiring entered waits for a "gate" step to begin, and each
    // release of gate lets one such step go on.
    QSemaphore entered;
    QSemaphore gate;
};

class WorkflowExecutorTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // Has to be set before the store is built: with the flag on, the store installs no
        // templates and begins empty.
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        store = std::make_unique<WorkflowStore>(tempHome.dataHome() + QStringLiteral("/wf"),
                                                tempHome.dataHome() + QStringLiteral("/history"));
        auto owned = std::make_unique<ScriptedTools>();
        // The bare pointer is taken before ownership moves to the executor. It gives the tests
        // access to the log and the semaphores, and is valid only as long as the executor.
        tools = owned.get();
        executor = std::make_unique<WorkflowExecutor>(store.get(), std::move(owned));
    }

    // Without a text the step gets no "text" parameter at all, which leaves the caller free to set
    // another kind of value for it, as the "Recover" step does with a step output.
    WorkflowStep step(const char *name, const char *tool, qint64 order, ErrorHandling onError = ErrorHandling::Stop,
                      const char *text = nullptr)
    {
        WorkflowStep s = WorkflowStep::make(QString::fromLatin1(name), QString::fromLatin1(tool), order);
        s.onError = onError;
        if (text)
            s.parameters[QStringLiteral("text")] = ParameterValue::literal(QString::fromUtf8(text));
        return s;
    }
    Workflow workflow(QList<WorkflowStep> steps)
    {
        Workflow w = Workflow::make();
        w.name = QStringLiteral("Test run");
        w.steps = std::move(steps);
        return w;
    }
    // Runs to the end on the thread pool; the record, or the error's text.
    std::pair<std::optional<WorkflowExecution>, QString> run(const Workflow &w, WorkflowExecutor::RunOptions options = {})
    {
        QFuture<WorkflowExecution> future = executor->execute(w, {}, std::move(options));
        // The wait comes first so that a run that hangs is reported here. result() then either
        // returns the record or rethrows what the run threw, so exactly one half of the pair is
        // filled: the record, or the error's text.
        EXPECT_TRUE(waitForFuture(future));
        try {
            return {future.result(), QString()};
        } catch (const std::exception &error) {
            return {std::nullopt, describeError(error)};
        }
    }

    // Members are destroyed in reverse order, so the executor goes before the store it points to.
    // Keep the store declared first.
    std::unique_ptr<WorkflowStore> store;
    std::unique_ptr<WorkflowExecutor> executor;
    ScriptedTools *tools = nullptr;
};

QList<StepState> states(const WorkflowExecution &run)
{
    QList<StepState> list;
    for (const StepResult &result : run.stepResults)
        list.append(result.state);
    return list;
}

} // namespace

// Each row runs a first step under one policy and an "After" step that shows whether the run went
// on. Skip and ContinueAnyway both go on, but the first marks the failed step Skipped and the
// second leaves it Failed. Retry calls the tool once more and no further: "fail" is logged twice
// and then ends the run, while "flaky" succeeds on its second call. An unknown tool fails the step
// without any call being logged.
TEST_F(WorkflowExecutorTest, ErrorPoliciesDecideWhatAFailedStepDoes)
{
    using S = StepState;
    struct Case {
        ErrorHandling policy;
        const char *tool;
        QList<S> expected;
        QStringList calls;
        const char *error; // nullptr: the run completes
    };
    const QList<Case> cases = {
        {ErrorHandling::Stop, "fail", {S::Failed, S::Pending}, {"fail"}, "Step 'Fetch' failed: Not a git repository"},
        {ErrorHandling::Skip, "fail", {S::Skipped, S::Completed}, {"fail", "echo:after"}, nullptr},
        {ErrorHandling::ContinueAnyway, "fail", {S::Failed, S::Completed}, {"fail", "echo:after"}, nullptr},
        {ErrorHandling::Retry, "fail", {S::Failed, S::Pending}, {"fail", "fail"}, "Step 'Fetch' failed: Not a git repository"},
        {ErrorHandling::Retry, "flaky", {S::Completed, S::Completed}, {"flaky", "flaky", "echo:after"}, nullptr},
        {ErrorHandling::Stop, "xyz", {S::Failed, S::Pending}, {}, "Step 'Fetch' failed: Unknown tool: xyz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + toText(c.policy).toStdString());
        // The log is shared by all rows, so it is emptied before each; otherwise the calls of
        // earlier rows would be compared too.
        tools->calls.clear();
        const auto [record, error] = run(workflow({step("Fetch", c.tool, 1, c.policy), step("After", "echo", 2, ErrorHandling::Stop, "after")}));
        EXPECT_EQ(tools->taken(), c.calls);
        // The newest run comes first in the history, so this is the entry of the run just made,
        // even though earlier rows left theirs. A failed run is recorded as well, which is why it
        // can be read before the outcome is known.
        const ExecutionHistoryEntry stored = store->executionHistory().first();
        if (c.error) {
            EXPECT_FALSE(record.has_value());
            EXPECT_EQ(error, QString::fromLatin1(c.error));
            EXPECT_EQ(stored.state, ExecutionState::Failed);
        } else {
            ASSERT_TRUE(record.has_value()) << error.toStdString();
            EXPECT_EQ(states(*record), c.expected);
            EXPECT_EQ(record->state, ExecutionState::Completed);
            EXPECT_EQ(stored.state, ExecutionState::Completed);
            // Only Completed steps count as successful: the Skip row gives 1 of 2, the "flaky" row
            // 2 of 2.
            EXPECT_EQ(stored.successfulSteps, qint64(c.expected.count(S::Completed)));
        }
    }
}

TEST_F(WorkflowExecutorTest, StepsRunByOrderWithConditionsAndOutputsAndReportProgress)
{
    WorkflowStep third = step("Third", "echo", 3, ErrorHandling::Stop, "3");
    WorkflowStep first = step("First", "echo", 1, ErrorHandling::Stop, "1");
    WorkflowStep second = step("Second", "fail", 2, ErrorHandling::ContinueAnyway);
    WorkflowStep onlyIfFailed = step("Recover", "echo", 4);
    // Picks the value behind the "Said" label in the first step's output. That output is "Said:
    // 1", so this step echoes "1" and the log ends with a second "echo:1".
    onlyIfFailed.parameters[QStringLiteral("text")] = ParameterValue::stepOutput(first.id, QStringLiteral("Said"));
    // The condition looks at the step whose id it holds, not at the one that ran just before:
    // "Third" completes in between, and this step still runs because "Second" failed.
    onlyIfFailed.condition = StepCondition{ConditionType::PreviousFailed, second.id, {}, {}};
    WorkflowStep neverRuns = step("Never", "echo", 5, ErrorHandling::Stop, "x");
    neverRuns.condition = StepCondition{ConditionType::PreviousSucceeded, second.id, {}, {}};

    QList<WorkflowProgress> reports;
    QObject receiver;
    WorkflowExecutor::RunOptions options;
    options.progressReceiver = &receiver;
    options.onProgress = [&](const WorkflowProgress &p) { reports.append(p); };
    // The steps are handed over as 3, 5, 1, 4, 2, so the calls and results below come out right
    // only if the executor sorts by order.
    const auto [record, error] = run(workflow({third, neverRuns, first, onlyIfFailed, second}), options);
    ASSERT_TRUE(record.has_value()) << error.toStdString();
    EXPECT_EQ(tools->taken(), (QStringList{"echo:1", "fail", "echo:3", "echo:1"}));
    EXPECT_EQ(states(*record), (QList<StepState>{StepState::Completed, StepState::Failed, StepState::Completed,
                                                 StepState::Completed, StepState::Skipped}));
    EXPECT_EQ(record->stepResults[1].errorMessage, QStringLiteral("Not a git repository"));
    // Reports may still be on their way when the run has ended, hence the wait. Eight are due: two
    // each for the three completed steps, one for "Second", which reports its start but no
    // completion, none for the step whose condition failed, and one for the end.
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 8; }));
    QStringList messages;
    for (const WorkflowProgress &p : reports)
        messages.append(p.message);
    EXPECT_EQ(messages, (QStringList{"Running: First", "Completed: First", "Running: Second", "Running: Third",
                                     "Completed: Third", "Running: Recover", "Completed: Recover",
                                     "Workflow completed with 1 failed step"}));
    EXPECT_DOUBLE_EQ(reports.last().progress, 1.0);
    // The first of five steps is done, so 1/5. The skipped step is part of the five.
    EXPECT_DOUBLE_EQ(reports[1].progress, 1.0 / 5.0);
}

TEST_F(WorkflowExecutorTest, CancelStopsBetweenStepsAndTheRecordSaysCancelled)
{
    WorkflowExecutor::RunOptions options;
    QFuture<WorkflowExecution> future =
        executor->execute(workflow({step("Wait", "gate", 1), step("After", "echo", 2, ErrorHandling::Stop, "after")}), {}, options);
    // Returns once the "gate" step is inside its handler, so the run is certain to be under way
    // when it is looked up and cancelled.
    tools->entered.acquire();
    ASSERT_EQ(executor->runningExecutions().size(), 1);
    EXPECT_TRUE(executor->cancel(executor->runningExecutions().first()));
    // Only after the cancel: released earlier, the run could reach the "After" step before it was
    // told to stop.
    tools->gate.release();
    ASSERT_TRUE(waitForFuture(future));
    try {
        // The future carries the cancellation as an exception, so reaching the next line means
        // that the run ended normally.
        future.result();
        FAIL() << "a cancelled run completed";
    } catch (const WorkflowExecutorError &error) {
        EXPECT_EQ(error.kind(), WorkflowExecutorError::Kind::Cancelled);
    }
    EXPECT_EQ(tools->taken(), QStringList{"gate"});
    EXPECT_EQ(store->executionHistory().first().state, ExecutionState::Cancelled);
    EXPECT_TRUE(executor->runningExecutions().isEmpty());
}

TEST_F(WorkflowExecutorTest, TwoRunsAtOnceKeepTheirOwnRecordsAndTools)
{
    // The second run acts through the tools of the window that started it.
    QStringList otherWindowCalls;
    WorkflowExecutor::RunOptions otherWindow;
    // Tools given in the options are used in place of the executor's own. Both sets have an
    // "echo", and their answers differ ("other" against "Said: ..."), which shows whose tool a
    // step reached.
    otherWindow.tools = {AITool{QStringLiteral("echo"), QStringLiteral("echo"), QString(), {},
                                [&](const AIToolArguments &a) {
                                    otherWindowCalls.append(a.value(QStringLiteral("text")));
                                    return AIToolResult::success(QStringLiteral("other"));
                                },
                                false}};
    QFuture<WorkflowExecution> held =
        executor->execute(workflow({step("Wait", "gate", 1), step("Then", "echo", 2, ErrorHandling::Stop, "first run")}), {}, {});
    tools->entered.acquire();
    // The second run has to start and finish while the first is still held at its gate. The list
    // its tool fills is read only after run() has waited for the end.
    const auto [second, error] = run(workflow({step("Say", "echo", 1, ErrorHandling::Stop, "second run")}), otherWindow);
    ASSERT_TRUE(second.has_value()) << error.toStdString();
    EXPECT_EQ(otherWindowCalls, QStringList{"second run"});
    tools->gate.release();
    ASSERT_TRUE(waitForFuture(held));
    const WorkflowExecution first = held.result();
    EXPECT_NE(first.id, second->id);
    EXPECT_EQ(first.stepResults.size(), 2);
    EXPECT_EQ(second->stepResults.size(), 1);
    // The first run goes on after the second has ended, and its later step still reaches the
    // scripted "echo", not the other window's.
    EXPECT_EQ(first.stepResults[1].output, QStringLiteral("Said: first run"));
    EXPECT_EQ(store->executionHistory().size(), 2);
}

// A workflow without steps is run and completes, though validate() lists the lack of steps as a
// problem. A depth one above the limit is refused with an error, which run() returns as text.
TEST_F(WorkflowExecutorTest, AnEmptyWorkflowCompletesAtOnceAndNestingHasALimit)
{
    const auto [record, error] = run(workflow({}));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->stepResults.isEmpty());
    WorkflowExecutor::RunOptions deep;
    deep.depth = WorkflowExecutor::maxNestingDepth + 1;
    const auto [none, refusal] = run(workflow({step("Say", "echo", 1)}), deep);
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(refusal.contains(QStringLiteral("levels deep")));
}

// A copy under way when the run is cancelled (as at quit) stops between its entries: the run
// ends as cancelled at once, nothing of the copy is left behind, and a retry does not start it
// again. Into a folder under the item's own name (the file operations) and under a new name
// (the copy engine).
TEST_F(WorkflowExecutorTest, CancelStopsACopyUnderWayAndLeavesNothingHalfCopied)
{
    const QString home = QDir::homePath();
    const QString source = home + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(source));
    // Enough files to keep the copy busy while the test notices it and cancels; with a few, it
    // could be over first.
    for (int i = 0; i < 4000; ++i) {
        QFile file(source + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/into")));
    const struct {
        const char *destination;
        QString target;
    } cases[] = {
        {"into", home + QStringLiteral("/into/tree")},
        {"copied", home + QStringLiteral("/copied")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destination);
        AIToolProvider provider;
        WorkflowExecutor::RunOptions options;
        AIToolContext context;
        context.folder = home;
        // Ties the tool to the run: the copy sees the same cancel signal as the executor. It must
        // be in the context before toolsFor() makes the tools from it.
        context.cancel = options.cancel;
        options.tools = provider.toolsFor(context);
        WorkflowStep copy = step("Copy", "copy_file", 1, ErrorHandling::Retry);
        copy.parameters[QStringLiteral("source")] = ParameterValue::literal(source);
        copy.parameters[QStringLiteral("destination")] = ParameterValue::literal(QString::fromLatin1(c.destination));
        QFuture<WorkflowExecution> future = executor->execute(workflow({copy}), {}, options);
        // A file in the target proves that copying has begun. The second condition ends the wait
        // early if the run is already over, which the next check then reports.
        ASSERT_TRUE(waitUntil([&] { return !QDir(c.target).entryList(QDir::Files).isEmpty() || future.isFinished(); }, 30000));
        ASSERT_FALSE(future.isFinished()) << "the copy ended before it could be stopped";
        ASSERT_EQ(executor->runningExecutions().size(), 1);
        EXPECT_TRUE(executor->cancel(executor->runningExecutions().first()));
        ASSERT_TRUE(waitForFuture(future, 30000));
        try {
            future.result();
            // Unlike FAIL, this doesn't leave the test, so the checks on the target and the source
            // still run.
            ADD_FAILURE() << "the run went on to the end";
        } catch (const WorkflowExecutorError &error) {
            EXPECT_EQ(error.kind(), WorkflowExecutorError::Kind::Cancelled) << error.localizedDescription().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(c.target)) << "nothing half copied is left";
        // The clean-up must take away the copy only; all 4000 source files have to be there still.
        EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 4000);
        EXPECT_EQ(store->executionHistory().first().state, ExecutionState::Cancelled);
    }
}
