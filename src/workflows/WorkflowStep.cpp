/*
 * Creates workflow steps and converts them to and from JSON. toJson and fromJson share their keys
 * and must change together, or saved steps would no longer load. Parameters and the condition are
 * converted by their own types, and a bad member throws, so no half-read step is returned.
 */
#include "workflows/WorkflowStep.h"

#include "workflows/WorkflowJson.h"

using namespace WorkflowJson;

WorkflowStep WorkflowStep::make(const QString &toolName, const QString &toolId, qint64 order)
{
    // The parameters stay empty, there is no condition, and the error policy keeps its default,
    // Stop.
    WorkflowStep step;
    step.id = QUuid::createUuid();
    step.name = toolName;
    step.toolId = toolId;
    step.order = order;
    return step;
}

QJsonObject WorkflowStep::toJson() const
{
    QJsonObject parametersObject;
    for (const auto &[key, value] : parameters)
        parametersObject.insert(key, value.toJson());
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("toolId"), toolId},
        {QStringLiteral("parameters"), parametersObject},
        {QStringLiteral("onError"), toText(onError)},
        {QStringLiteral("order"), order},
    };
    // Left out when there is none; fromJson reads a missing key as no condition.
    if (condition)
        object.insert(QStringLiteral("condition"), condition->toJson());
    return object;
}

WorkflowStep WorkflowStep::fromJson(const QJsonObject &object)
{
    WorkflowStep step;
    step.id = requiredUuid(object, "id");
    step.name = requiredString(object, "name");
    step.toolId = requiredString(object, "toolId");
    const QJsonObject parametersObject = requiredObject(object, "parameters");
    for (auto it = parametersObject.begin(); it != parametersObject.end(); ++it) {
        // toObject would turn any other kind into an empty object, so the kind is checked first
        // and the error names the parameter.
        if (!it.value().isObject())
            throw DecodingError(QStringLiteral("parameter \"%1\" is not an object").arg(it.key()));
        step.parameters[it.key()] = ParameterValue::fromJson(it.value().toObject());
    }
    const QJsonValue condition = object.value(QStringLiteral("condition"));
    // Missing and null both mean that the step has no condition; any other value must be an
    // object.
    if (!condition.isUndefined() && !condition.isNull()) {
        if (!condition.isObject())
            throw DecodingError(QStringLiteral("\"condition\" is not an object"));
        step.condition = StepCondition::fromJson(condition.toObject());
    }
    step.onError = requiredEnum<ErrorHandling>(object, "onError", errorHandlingFromText);
    step.order = requiredInteger(object, "order");
    return step;
}
