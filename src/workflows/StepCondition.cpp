/*
 * Converts a step's run condition to JSON and back; a field without a value leaves its key out.
 */
#include "workflows/StepCondition.h"

#include "workflows/WorkflowJson.h"

using namespace WorkflowJson;

QJsonObject StepCondition::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), toText(type)}};
    // The optionals are tested for presence, not content: an expectedValue that holds an empty
    // text is still written, so comparing with an empty text differs from having no value to
    // compare with.
    if (stepId)
        object.insert(QStringLiteral("stepId"), uuidText(*stepId));
    if (variableName)
        object.insert(QStringLiteral("variableName"), *variableName);
    if (expectedValue)
        object.insert(QStringLiteral("expectedValue"), *expectedValue);
    return object;
}

StepCondition StepCondition::fromJson(const QJsonObject &object)
{
    StepCondition condition;
    condition.type = requiredEnum<ConditionType>(object, "type", conditionTypeFromText);
    condition.stepId = optionalUuid(object, "stepId");
    condition.variableName = optionalString(object, "variableName");
    condition.expectedValue = optionalString(object, "expectedValue");
    return condition;
}
