#pragma once

#include "workflows/WorkflowEnums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

struct WorkflowExecution;

// The stored summary of one finished run; its id is the run's.
struct ExecutionHistoryEntry {
    QUuid id;
    QUuid workflowId;
    QString workflowName;
    ExecutionState state = ExecutionState::Completed;
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    qint64 stepCount = 0;
    qint64 successfulSteps = 0;

    static ExecutionHistoryEntry fromExecution(const WorkflowExecution &execution);

    QJsonObject toJson() const;
    static ExecutionHistoryEntry fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError
};
