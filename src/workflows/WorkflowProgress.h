/*
 * Carries one snapshot of a run as a plain value, with its progress worked out from the step index
 * and the total.
 */
#pragma once

#include "workflows/WorkflowEnums.h"

#include <QMetaType>
#include <QString>
#include <QUuid>

// One progress report of a run.
struct WorkflowProgress {
    QUuid executionId;
    qint64 currentStepIndex = 0;
    qint64 totalSteps = 0;
    QString currentStepName;
    ExecutionState state = ExecutionState::Running;
    QString message;
    double progress = 0;

    static WorkflowProgress make(const QUuid &executionId, qint64 index, qint64 total, const QString &stepName,
                                 ExecutionState state, const QString &message)
    {
        // The values follow the order of the fields. Index 1 of 4 gives 0.25; a total of 0 gives 0
        // instead of a division by zero.
        return {executionId, index, total, stepName, state, message, total == 0 ? 0.0 : double(index) / double(total)};
    }
};

Q_DECLARE_METATYPE(WorkflowProgress)
