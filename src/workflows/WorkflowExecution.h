#pragma once

#include "workflows/StepResult.h"
#include "workflows/WorkflowEnums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>

// The record of one run of a workflow.
struct WorkflowExecution {
    QUuid id;
    QUuid workflowId;
    QString workflowName;
    ExecutionState state = ExecutionState::Running;
    QList<StepResult> stepResults;
    std::map<QString, QString> resolvedVariables;
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> errorMessage;

    // Seconds from the start to the end (or to now while the run goes on).
    double duration() const;
    // "250ms", "1.5s" or "1m 15s".
    QString formattedDuration() const;
    static QString formatDuration(double seconds);
    qint64 successfulStepCount() const;
    qint64 failedStepCount() const;
    // The position of the step under way, or the number of steps completed or skipped.
    qint64 currentStepIndex() const;
    // How a completed run ended: "completed successfully", or "completed with 1 failed step" when a
    // step failed under a policy that let the run go on ("… with 2 failed steps").
    QString completionText() const;
    // What each step did, one line per step result in the run's order: its mark, its name and the
    // first line of its tool's reply, its error, or that it was skipped or never came to run.
    QStringList stepReport() const;

    QJsonObject toJson() const;
    static WorkflowExecution fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError
};
