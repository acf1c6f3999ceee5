#pragma once

#include "workflows/WorkflowEnums.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// When a step runs: always, after another step succeeded or failed, or when a variable has a value.
struct StepCondition {
    ConditionType type = ConditionType::Always;
    std::optional<QUuid> stepId;
    std::optional<QString> variableName;
    std::optional<QString> expectedValue;

    QJsonObject toJson() const;
    static StepCondition fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError

    bool operator==(const StepCondition &other) const = default;
};
