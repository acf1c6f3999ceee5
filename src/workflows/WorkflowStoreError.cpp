#include "workflows/WorkflowStoreError.h"

WorkflowStoreError WorkflowStoreError::workflowNotFound(const QUuid &id)
{
    return WorkflowStoreError(Kind::WorkflowNotFound, id.toString(QUuid::WithoutBraces).toUpper());
}

QString WorkflowStoreError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::WorkflowNotFound:
        return QStringLiteral("Workflow not found: ") + m_detail;
    case Kind::DirectoryNotFound:
        return QStringLiteral("Workflow storage directory not found");
    case Kind::EncodingFailed:
        return QStringLiteral("Failed to encode workflow");
    case Kind::DecodingFailed:
        return QStringLiteral("Failed to decode workflow");
    case Kind::DuplicateName:
        return QStringLiteral("A workflow named \"%1\" already exists. Choose another name.").arg(m_detail);
    case Kind::WriteFailed:
        return QStringLiteral("The workflow file could not be written: ") + m_detail;
    }
    return QString();
}
