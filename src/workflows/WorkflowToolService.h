#pragma once

#include "assistant/AIWorkflowService.h"

class WorkflowExecutor;
class WorkflowStore;

// The work of the assistant's two workflow tools: describing the stored workflows and running
// one by name, on the given store and executor.
class WorkflowToolService : public AIWorkflowService
{
public:
    // Over the shared store and executor.
    static WorkflowToolService &shared();
    // Tests: the next `shared()` makes a new instance in the HOME of that moment.
    static void renewSharedForTesting();

    // `executor` null: the shared executor, looked up at the first run.
    WorkflowToolService(WorkflowStore *store, WorkflowExecutor *executor);

    AIToolResult listWorkflows() override;
    AIToolResult runWorkflow(const AIToolArguments &arguments, const QList<AITool> &tools,
                             const AICancellation &cancel) override;

private:
    WorkflowStore *m_store;
    WorkflowExecutor *m_executor;
};
