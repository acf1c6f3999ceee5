#pragma once

#include "workflows/ParameterValue.h"
#include "workflows/StepCondition.h"
#include "workflows/WorkflowEnums.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

// One tool call of a workflow.
struct WorkflowStep {
    QUuid id;
    QString name;
    QString toolId;
    std::map<QString, ParameterValue> parameters;
    std::optional<StepCondition> condition;
    ErrorHandling onError = ErrorHandling::Stop;
    qint64 order = 1;

    // A new step calling `toolId`, named after it, numbered `order`.
    static WorkflowStep make(const QString &toolName, const QString &toolId, qint64 order);

    QJsonObject toJson() const;
    static WorkflowStep fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError

    bool operator==(const WorkflowStep &other) const = default;
};
