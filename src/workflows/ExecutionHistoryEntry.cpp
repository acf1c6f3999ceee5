#include "workflows/ExecutionHistoryEntry.h"

#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowJson.h"

using namespace WorkflowJson;

ExecutionHistoryEntry ExecutionHistoryEntry::fromExecution(const WorkflowExecution &execution)
{
    return {execution.id,        execution.workflowId,          execution.workflowName,
            execution.state,     execution.startedAt,           execution.completedAt,
            execution.stepResults.size(), execution.successfulStepCount()};
}

QJsonObject ExecutionHistoryEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("workflowId"), uuidText(workflowId)},
        {QStringLiteral("workflowName"), workflowName},
        {QStringLiteral("state"), toText(state)},
        {QStringLiteral("startedAt"), dateText(startedAt)},
        {QStringLiteral("stepCount"), stepCount},
        {QStringLiteral("successfulSteps"), successfulSteps},
    };
    if (completedAt)
        object.insert(QStringLiteral("completedAt"), dateText(*completedAt));
    return object;
}

ExecutionHistoryEntry ExecutionHistoryEntry::fromJson(const QJsonObject &object)
{
    ExecutionHistoryEntry entry;
    entry.id = requiredUuid(object, "id");
    entry.workflowId = requiredUuid(object, "workflowId");
    entry.workflowName = requiredString(object, "workflowName");
    entry.state = requiredEnum<ExecutionState>(object, "state", executionStateFromText);
    entry.startedAt = requiredDate(object, "startedAt");
    entry.completedAt = optionalDate(object, "completedAt");
    entry.stepCount = requiredInteger(object, "stepCount");
    entry.successfulSteps = requiredInteger(object, "successfulSteps");
    return entry;
}
