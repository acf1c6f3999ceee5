#pragma once

#include "assistant/AICancellation.h"
#include "assistant/AITool.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowProgress.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AIToolProvider;
class WorkflowStore;

// Runs workflows step by step: variables resolved, steps in `order`, conditions tested, each
// step's tool called with its arguments, error policies applied, progress reported, and every
// finished run added to the store's history.
//
// Each run has its own record and its own cancellation, and acts through the tools it was given
// (those of the window that started it), never through another window's.
class WorkflowExecutor : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxNestingDepth = 3;

    using ProgressHandler = std::function<void(const WorkflowProgress &)>;

    struct RunOptions {
        // Called on the GUI thread for each report while `progressReceiver` lives.
        ProgressHandler onProgress;
        QPointer<QObject> progressReceiver;
        // Set by execute on the GUI thread: the receiver's guard is then only read there.
        bool guardsProgress = false;
        // The tools of the window that started the run; the executor's own when empty.
        QList<AITool> tools;
        AICancellation cancel;
        // How many runs this one is nested in (a run started by a workflow step).
        int depth = 0;
    };

    static WorkflowExecutor &shared();
    // Tests: the next `shared()` makes a new instance in the HOME of that moment.
    static void renewSharedForTesting();

    WorkflowExecutor(WorkflowStore *store, std::unique_ptr<AIToolProvider> toolProvider, QObject *parent = nullptr);
    ~WorkflowExecutor() override;

    // Runs on the thread pool. The future holds the completed record, or fails with
    // WorkflowExecutorError (a step that failed under "stop" or after its retry, a cancelled run).
    QFuture<WorkflowExecution> execute(const Workflow &workflow, const std::map<QString, QString> &variables,
                                       RunOptions options);
    // The same run on the calling thread, which must not be the GUI thread (a nested run).
    WorkflowExecution executeBlocking(const Workflow &workflow, const std::map<QString, QString> &variables,
                                      const RunOptions &options);

    // Asks the run to stop before its next step (a copy or move step under way stops between its
    // entries); false when no such run goes on.
    bool cancel(const QUuid &executionId);
    // Asks every run under way to stop (done at quit).
    void cancelAll();
    // The runs going on now.
    QList<QUuid> runningExecutions() const;

    AIToolProvider *toolProvider() const { return m_toolProvider.get(); }

private:
    struct StepOutcome {
        QString reply;
        std::optional<std::map<QString, QString>> outputData;
    };

    QList<AITool> ownTools();
    StepOutcome executeStep(const WorkflowStep &step, const QList<AITool> &tools,
                            const std::map<QString, QString> &variables, const QList<StepResult> &results);
    void report(const RunOptions &options, const WorkflowProgress &progress) const;
    void record(const WorkflowExecution &execution) const;

    WorkflowStore *m_store;
    std::unique_ptr<AIToolProvider> m_toolProvider;
    mutable QMutex m_lock; // guards m_tools and m_running
    std::optional<QList<AITool>> m_tools;
    QHash<QUuid, AICancellation> m_running;
};
