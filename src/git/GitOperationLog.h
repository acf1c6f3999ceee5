#pragma once

#include <QString>

#include <exception>
#include <optional>

// The Git logger bracket of one operation: opened on construction, closed by exactly one of
// completed() or failed(). An operation that throws a precondition error may leave it open;
// the logger then lists it as running.
class GitOperationLog
{
public:
    explicit GitOperationLog(const QString &name, const std::optional<QString> &details = std::nullopt);

    const QString &name() const { return m_name; }
    // `suffix` names a variant outcome: " (with conflicts)", " (empty)".
    void completed(const QString &suffix = {}) const;
    void failed(const std::exception &error) const;
    void failed(const QString &errorDescription) const;

private:
    QString m_name;
};
