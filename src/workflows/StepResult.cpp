/*
 * Converts the record of one step to JSON and back, so that a run can be kept with its steps. The
 * fields a step may lack, such as its output or its end time, are written when they are set. The
 * elapsed time is in neither direction, so a result that was read back has 0 seconds there.
 */
#include "workflows/StepResult.h"

#include "workflows/WorkflowJson.h"

using namespace WorkflowJson;

QJsonObject StepResult::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("stepId"), uuidText(stepId)},
        {QStringLiteral("stepName"), stepName},
        {QStringLiteral("state"), toText(state)},
        {QStringLiteral("startedAt"), dateText(startedAt)},
    };
    if (output)
        object.insert(QStringLiteral("output"), *output);
    // Kept beside the raw output, so a reader gets the parsed values without parsing the reply
    // again.
    if (outputData)
        object.insert(QStringLiteral("outputData"), stringMapObject(*outputData));
    if (errorMessage)
        object.insert(QStringLiteral("errorMessage"), *errorMessage);
    if (completedAt)
        object.insert(QStringLiteral("completedAt"), dateText(*completedAt));
    return object;
}

StepResult StepResult::fromJson(const QJsonObject &object)
{
    StepResult result;
    result.id = requiredUuid(object, "id");
    result.stepId = requiredUuid(object, "stepId");
    result.stepName = requiredString(object, "stepName");
    result.state = requiredEnum<StepState>(object, "state", stepStateFromText);
    result.output = optionalString(object, "output");
    result.outputData = optionalStringMap(object, "outputData");
    result.errorMessage = optionalString(object, "errorMessage");
    result.startedAt = requiredDate(object, "startedAt");
    result.completedAt = optionalDate(object, "completedAt");
    return result;
}
