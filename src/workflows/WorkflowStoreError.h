#pragma once

#include "git/DescribedError.h"

#include <QString>
#include <QUuid>

// Why the workflow store could not do what was asked.
class WorkflowStoreError : public DescribedError
{
public:
    enum class Kind { WorkflowNotFound, DirectoryNotFound, EncodingFailed, DecodingFailed, DuplicateName, WriteFailed };

    WorkflowStoreError(Kind kind, const QString &detail = QString()) : m_kind(kind), m_detail(detail) {}

    static WorkflowStoreError workflowNotFound(const QUuid &id);
    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_detail;
};
