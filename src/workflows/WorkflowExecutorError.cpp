/*
 * Turns the kind, name and detail of a failed run into one readable sentence, and lets the code
 * that throws the error attach the run's record to it.
 */
#include "workflows/WorkflowExecutorError.h"

#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowExecutor.h"

QString WorkflowExecutorError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::UnknownTool:
        return QStringLiteral("Unknown tool: ") + m_name;
    case Kind::StepFailed:
        return QStringLiteral("Step '") + m_name + QStringLiteral("' failed: ") + m_detail;
    case Kind::Cancelled:
        return QStringLiteral("Workflow execution was cancelled");
    case Kind::NoActiveExecution:
        return QStringLiteral("No workflow is currently executing");
    case Kind::NestedTooDeep:
        return QStringLiteral("A workflow may start other workflows only %1 levels deep")
            .arg(WorkflowExecutor::maxNestingDepth);
    }
    // Each kind above returns its own text, so this only gives the function a value after the
    // switch.
    return QString();
}

WorkflowExecutorError &WorkflowExecutorError::withExecution(const WorkflowExecution &execution)
{
    // Held as shared const data, so the copies made while the error is thrown and caught all point
    // to one record.
    m_execution = std::make_shared<const WorkflowExecution>(execution);
    return *this;
}
