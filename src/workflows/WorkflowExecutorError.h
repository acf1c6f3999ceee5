#pragma once

#include "git/DescribedError.h"

#include <QString>

#include <memory>

struct WorkflowExecution;

// Why a workflow run did not complete.
class WorkflowExecutorError : public DescribedError
{
public:
    enum class Kind { UnknownTool, StepFailed, Cancelled, NoActiveExecution, NestedTooDeep };

    WorkflowExecutorError(Kind kind, const QString &name = QString(), const QString &detail = QString())
        : m_kind(kind), m_name(name), m_detail(detail) {}

    static WorkflowExecutorError unknownTool(const QString &toolId) { return {Kind::UnknownTool, toolId}; }
    static WorkflowExecutorError stepFailed(const QString &step, const QString &error) { return {Kind::StepFailed, step, error}; }

    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

    // The record of the run as it ended (failed or cancelled), so that its caller can say what each
    // step had done; null for an error raised before the run began.
    const WorkflowExecution *execution() const { return m_execution.get(); }
    WorkflowExecutorError &withExecution(const WorkflowExecution &execution);

private:
    std::shared_ptr<const WorkflowExecution> m_execution;
    Kind m_kind;
    QString m_name;
    QString m_detail;
};
