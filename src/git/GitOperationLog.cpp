/*
 * Passes the start and the outcome of one operation to the shared Git logger under one name.
 */
#include "git/GitOperationLog.h"

#include "git/GitLogger.h"

GitOperationLog::GitOperationLog(const QString &name, const std::optional<QString> &details) : m_name(name)
{
    GitLogger::shared().operationStarted(name, details);
}

void GitOperationLog::completed(const QString &suffix) const
{
    // The suffix needs the form " (...)", or the logger cannot trace it back to the name opened.
    GitLogger::shared().operationCompleted(m_name + suffix);
}

void GitOperationLog::failed(const std::exception &error) const
{
    GitLogger::shared().operationFailed(m_name, error);
}

void GitOperationLog::failed(const QString &errorDescription) const
{
    GitLogger::shared().operationFailed(m_name, errorDescription);
}
