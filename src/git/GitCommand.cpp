#include "git/GitCommand.h"

#include "git/GitRemote.h"

GitCommand::GitCommand(const QString &subcommand) : m_subcommand(subcommand) {}

GitCommand &GitCommand::arg(const QString &argument)
{
    m_options.append(argument);
    return *this;
}

GitCommand &GitCommand::args(const QStringList &arguments)
{
    m_options.append(arguments);
    return *this;
}

GitCommand &GitCommand::revision(const QString &revision)
{
    m_revisions.append(revision);
    return *this;
}

GitCommand &GitCommand::revisions(const QStringList &revisions)
{
    m_revisions.append(revisions);
    return *this;
}

GitCommand &GitCommand::path(const QString &path)
{
    m_paths.append(path);
    return *this;
}

GitCommand &GitCommand::paths(const QStringList &paths)
{
    m_paths.append(paths);
    return *this;
}

GitCommand &GitCommand::env(const QString &name, const QString &value)
{
    m_environment.append({name, value});
    return *this;
}

GitCommand &GitCommand::config(const QString &key, const QString &value)
{
    m_configuration.append({key, value});
    return *this;
}

GitCommand &GitCommand::remoteAccess()
{
    return env(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("ssh -o BatchMode=yes"));
}

QStringList GitCommand::arguments(const QString &workingDirectory) const
{
    QStringList result;
    if (!workingDirectory.isEmpty())
        result << QStringLiteral("-C") << workingDirectory;
    result << m_subcommand << m_options;
    if (!m_revisions.isEmpty())
        result << QStringLiteral("--end-of-options") << m_revisions;
    if (!m_paths.isEmpty())
        result << QStringLiteral("--") << m_paths;
    return result;
}

QProcessEnvironment GitCommand::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    if (!m_paths.isEmpty())
        environment.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    for (const auto &[name, value] : m_environment)
        environment.insert(name, value);
    if (!m_configuration.isEmpty()) {
        // Appended after any entries the application's own environment already carries.
        int index = environment.value(QStringLiteral("GIT_CONFIG_COUNT")).toInt();
        for (const auto &[key, value] : m_configuration) {
            environment.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(index), key);
            environment.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(index), value);
            ++index;
        }
        environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(index));
    }
    return environment;
}

QString GitCommand::displayText() const
{
    QStringList words{QStringLiteral("git")};
    for (const QString &argument : arguments())
        words.append(GitRemote::withoutCredentials(argument));
    return words.join(QLatin1Char(' '));
}
