#pragma once

#include "workflows/WorkflowEnums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

// What happened to one step in one run.
struct StepResult {
    QUuid id;
    QUuid stepId;
    QString stepName;
    StepState state = StepState::Pending;
    std::optional<QString> output;
    std::optional<std::map<QString, QString>> outputData;
    std::optional<QString> errorMessage;
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    // How long the step's tool took (not stored; for the run's report).
    double elapsedSeconds = 0;

    QJsonObject toJson() const;
    static StepResult fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError
};
