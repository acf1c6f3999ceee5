#pragma once

#include "assistant/AICancellation.h"
#include "assistant/AITool.h"

#include <QList>

// The two workflow tools' work, done by the workflow store and executor (which the workflows
// folder provides); the tool set calls it through this interface.
class AIWorkflowService
{
public:
    virtual ~AIWorkflowService() = default;

    virtual AIToolResult listWorkflows() = 0;
    // Runs a stored workflow by name through `tools` (acting where the caller acts), stopping
    // before its next step once `cancel` is.
    virtual AIToolResult runWorkflow(const AIToolArguments &arguments, const QList<AITool> &tools,
                                     const AICancellation &cancel) = 0;
};
