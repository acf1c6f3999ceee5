#pragma once

#include "workflows/WorkflowEnums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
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
    // Steps that failed, also under a policy that let the run go on, and what each step did
    // (WorkflowExecution::stepReport); absent from files written before they were kept.
    qint64 failedSteps = 0;
    QStringList steps;

    static ExecutionHistoryEntry fromExecution(const WorkflowExecution &execution);

    QJsonObject toJson() const;
    static ExecutionHistoryEntry fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError
};
