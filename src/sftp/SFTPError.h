#pragma once

#include <QString>
#include <QStringList>

// The errors of the SFTP subsystem; `errorDescription` is the text every caller shows.
class SFTPError
{
public:
    enum class Case {
        connectionFailed,
        operationFailed,
        fileNotFound,
        permissionDenied,
        notConnected,
        authenticationFailed,
        transferCancelled,
    };

    static SFTPError connectionFailed(const QString &text) { return SFTPError(Case::connectionFailed, text); }
    static SFTPError operationFailed(const QString &text) { return SFTPError(Case::operationFailed, text); }
    static SFTPError fileNotFound(const QString &text) { return SFTPError(Case::fileNotFound, text); }
    static SFTPError permissionDenied(const QString &text) { return SFTPError(Case::permissionDenied, text); }
    static SFTPError notConnected() { return SFTPError(Case::notConnected); }
    static SFTPError authenticationFailed() { return SFTPError(Case::authenticationFailed); }
    static SFTPError transferCancelled() { return SFTPError(Case::transferCancelled); }

    Case kind() const { return m_case; }
    // The text of the cases that carry one; empty for the others.
    const QString &payload() const { return m_payload; }
    QString errorDescription() const;

    // The failures a summary, an error or an alert names: the first twenty, the rest counted
    // ("and N more"; the log holds every one). A status line that names hundreds names none
    // readably, and an alert that tall hides its own buttons.
    static QString namedFailures(const QStringList &failures, const QString &separator);

    bool operator==(const SFTPError &other) const = default;

private:
    explicit SFTPError(Case c, QString payload = {}) : m_case(c), m_payload(std::move(payload)) {}

    Case m_case;
    QString m_payload;
};
