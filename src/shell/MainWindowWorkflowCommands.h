#pragma once

#include "assistant/AICancellation.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowExecution.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class AIToolProvider;
class MainWindowController;
class WorkflowBuilderSheet;
class WorkflowExecutor;
class WorkflowProgressSheet;
class WorkflowStore;
struct WorkflowProgress;

// The main window's workflows: a run asked for by the window's sidebar (confirmation or the
// values of its required variables, a progress sheet with a Cancel that stops the run before its
// next step, then the result), and the workflow builder sheet. A run acts in this window, on the
// folder of its active pane, through tools bound to this window. Every sheet is window-modal on
// this window. Owned by its window; closing the window cancels its runs. GUI thread only.
class MainWindowWorkflowCommands : public QObject
{
    Q_OBJECT
public:
    explicit MainWindowWorkflowCommands(MainWindowController &window);
    ~MainWindowWorkflowCommands() override;

    // Asks for the values of the required variables without a default, or else for a
    // confirmation, then runs the workflow.
    void runWorkflow(const Workflow &workflow);
    void promptForWorkflowVariables(const Workflow &workflow);
    // Shows the progress sheet and starts the run with the given values (variables left out get
    // their defaults).
    void executeWorkflow(const Workflow &workflow, const std::map<QString, QString> &variables);
    static void updateWorkflowProgress(WorkflowProgressSheet *sheet, const WorkflowProgress &progress);
    // End the progress sheet and show how the run ended.
    void showWorkflowResult(WorkflowProgressSheet *sheet, const WorkflowExecution &execution, const Workflow &workflow);
    // `execution`: the record of a run that failed at a step, whose steps are listed with it.
    void showWorkflowError(WorkflowProgressSheet *sheet, const QString &description,
                           const WorkflowExecution *execution = nullptr);
    void showWorkflowCancelled(WorkflowProgressSheet *sheet, const Workflow &workflow);

    // The builder's save: stores the workflow once more; a failure is only logged.
    void saveWorkflowFromBuilder(const Workflow &workflow);
    // Opens the builder for the workflow (a new one when none is given); its Save & Run runs
    // the saved workflow in this window.
    WorkflowBuilderSheet *showWorkflowBuilder(const std::optional<Workflow> &workflow);

    // The store and executor runs and the builder use; the program's shared ones by default.
    void setWorkflowStore(WorkflowStore *store) { m_store = store; }
    void setExecutor(WorkflowExecutor *executor) { m_executor = executor; }
    WorkflowStore &workflowStore() const;
    WorkflowExecutor &executor() const;
    // The tools a run of this window gets, bound to this window.
    AIToolProvider &toolProvider() const { return *m_toolProvider; }
    void setToolProvider(std::unique_ptr<AIToolProvider> provider);

private:
    QWidget *windowWidget() const;

    MainWindowController &m_window;
    std::unique_ptr<AIToolProvider> m_toolProvider;
    WorkflowStore *m_store = nullptr;
    WorkflowExecutor *m_executor = nullptr;
    // The runs under way, stopped when the window goes.
    QList<AICancellation> m_running;
};
