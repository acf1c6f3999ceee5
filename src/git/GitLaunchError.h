#pragma once

#include "git/DescribedError.h"

#include <QString>

// The git program could not be started (missing, not executable).
class GitLaunchError : public DescribedError
{
public:
    GitLaunchError(const QString &program, const QString &reason) : m_program(program), m_reason(reason) {}

    QString program() const { return m_program; }
    QString localizedDescription() const override
    {
        return QStringLiteral("Could not start '%1': %2").arg(m_program, m_reason);
    }

private:
    QString m_program;
    QString m_reason;
};
