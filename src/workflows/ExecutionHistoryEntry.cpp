/*
 * Condenses a workflow run into a history entry and converts that entry to and from JSON.
 * fromExecution takes the counts and the step report from the run, toJson writes them, and
 * fromJson reads the same keys back, so a key has to be changed in both. Fields that may be absent
 * are read leniently; the others are required.
 */
#include "workflows/ExecutionHistoryEntry.h"

#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowJson.h"

#include <QJsonArray>

using namespace WorkflowJson;

ExecutionHistoryEntry ExecutionHistoryEntry::fromExecution(const WorkflowExecution &execution)
{
    // Filled by position, so the order must follow the field order in the struct. Three
    // neighbouring counts share one type, and swapping them would still compile. stepCount is the
    // number of step results.
    return {execution.id,        execution.workflowId,          execution.workflowName,
            execution.state,     execution.startedAt,           execution.completedAt,
            execution.stepResults.size(), execution.successfulStepCount(), execution.failedStepCount(),
            execution.stepReport()};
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
    // The key is left out when there is no completion time, and fromJson reads it as optional.
    if (completedAt)
        object.insert(QStringLiteral("completedAt"), dateText(*completedAt));
    object.insert(QStringLiteral("failedSteps"), failedSteps);
    object.insert(QStringLiteral("steps"), QJsonArray::fromStringList(steps));
    return object;
}

ExecutionHistoryEntry ExecutionHistoryEntry::fromJson(const QJsonObject &object)
{
    // A required field that is missing or malformed throws, so no half-filled entry reaches the
    // caller.
    ExecutionHistoryEntry entry;
    entry.id = requiredUuid(object, "id");
    entry.workflowId = requiredUuid(object, "workflowId");
    entry.workflowName = requiredString(object, "workflowName");
    entry.state = requiredEnum<ExecutionState>(object, "state", executionStateFromText);
    entry.startedAt = requiredDate(object, "startedAt");
    entry.completedAt = optionalDate(object, "completedAt");
    entry.stepCount = requiredInteger(object, "stepCount");
    entry.successfulSteps = requiredInteger(object, "successfulSteps");
    // Kept since runs are reported step by step; older files have neither.
    if (const QJsonValue failed = object.value(QStringLiteral("failedSteps")); failed.isDouble())
        entry.failedSteps = failed.toInteger();
    // A missing "steps" key gives an empty array and so an empty list; elements that are not
    // strings are skipped.
    for (const QJsonValue line : object.value(QStringLiteral("steps")).toArray())
        if (line.isString())
            entry.steps.append(line.toString());
    return entry;
}
