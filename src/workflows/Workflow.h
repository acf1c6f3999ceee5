#pragma once

#include "workflows/WorkflowEnums.h"
#include "workflows/WorkflowStep.h"
#include "workflows/WorkflowValidationError.h"
#include "workflows/WorkflowVariable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A named, stored sequence of tool calls with variables.
struct Workflow {
    QUuid id;
    QString name;
    QString description;
    QList<WorkflowStep> steps;
    QList<WorkflowVariable> variables;
    bool isTemplate = false;
    WorkflowCategory category = WorkflowCategory::Custom;
    QDateTime createdAt;
    QDateTime lastModifiedAt;
    std::optional<QDateTime> lastRunAt;

    // "New Workflow", custom, no steps or variables, made now.
    static Workflow make();

    // Every problem that keeps the workflow from being saved, in a fixed order; empty when valid.
    QList<WorkflowValidationError> validate() const;

    // The variables a run asks the user for: required ones without a default value.
    QList<WorkflowVariable> variablesToAsk() const;

    QJsonObject toJson() const;
    static Workflow fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError

    bool operator==(const Workflow &other) const = default;
};
