/*
 * Turns an error case into the sentence shown to the user, and shortens long failure lists to a
 * readable length.
 */
#include "sftp/SFTPError.h"

QString SFTPError::errorDescription() const
{
    // There is no default branch, so a compiler can warn when a new case has no text here.
    switch (m_case) {
    case Case::connectionFailed: return QStringLiteral("Connection failed: ") + m_payload;
    case Case::operationFailed: return QStringLiteral("Operation failed: ") + m_payload;
    case Case::fileNotFound: return QStringLiteral("File not found: ") + m_payload;
    case Case::permissionDenied: return QStringLiteral("Permission denied: ") + m_payload;
    case Case::notConnected: return QStringLiteral("Not connected to the SFTP server");
    case Case::authenticationFailed: return QStringLiteral("Authentication failed. Please check your credentials.");
    case Case::transferCancelled: return QStringLiteral("Transfer was cancelled");
    }
    return {};
}

QString SFTPError::namedFailures(const QStringList &failures, const QString &separator)
{
    // Twenty failures are still listed whole; with 23 the text holds the first twenty, one more
    // separator and "and 3 more".
    constexpr qsizetype named = 20;
    if (failures.size() <= named)
        return failures.join(separator);
    return failures.mid(0, named).join(separator) + separator
        + QStringLiteral("and %1 more").arg(failures.size() - named);
}
