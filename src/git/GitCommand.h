#pragma once

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One git command line, built in one place so that quoting and environment are right everywhere:
//
//     GitCommand("branch").arg("-m").revision(oldName).revision(newName)
//     GitCommand("diff").arg("--cached").arg("--name-only").path(file)
//
// The arguments are: "-C" <working directory>, the sub-command, the options given with arg(),
// then "--end-of-options" and the revisions and refs (so a name that starts with "-" is never
// read as an option), then "--" and the paths (taken literally: GIT_LITERAL_PATHSPECS=1).
// The environment is the application's with LC_ALL=C.UTF-8 (git's messages are matched in
// English) and GIT_TERMINAL_PROMPT=0 (git never waits for a password on a terminal); the
// runner gives git /dev/null as its input.
class GitCommand
{
public:
    explicit GitCommand(const QString &subcommand);

    GitCommand &arg(const QString &argument);
    GitCommand &args(const QStringList &arguments);
    GitCommand &revision(const QString &revision);
    GitCommand &revisions(const QStringList &revisions);
    GitCommand &path(const QString &path);
    GitCommand &paths(const QStringList &paths);
    // Extra variables for this command (GIT_EDITOR, GIT_SEQUENCE_EDITOR, ...).
    GitCommand &env(const QString &name, const QString &value);
    // A configuration value for this run only (git's GIT_CONFIG_COUNT variables), for settings
    // that must hold whatever the user's configuration says.
    GitCommand &config(const QString &key, const QString &value);
    // The command talks to a remote: ssh runs in batch mode, so a missing key or password fails
    // at once instead of waiting for an answer nobody can give. Host keys stay checked.
    GitCommand &remoteAccess();

    QString subcommand() const { return m_subcommand; }
    // The arguments after "-C <dir>" (or all of them when `workingDirectory` is empty).
    QStringList arguments(const QString &workingDirectory = {}) const;
    QProcessEnvironment environment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;
    // The command as one line for logs, without credentials in URLs.
    QString displayText() const;

private:
    QString m_subcommand;
    QStringList m_options;
    QStringList m_revisions;
    QStringList m_paths;
    QList<QPair<QString, QString>> m_environment;
    QList<QPair<QString, QString>> m_configuration;
};
