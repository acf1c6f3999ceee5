#pragma once

#include "git/DescribedError.h"

#include <QString>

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

private:
    Kind m_kind;
    QString m_name;
    QString m_detail;
};
