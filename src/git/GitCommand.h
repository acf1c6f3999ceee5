#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One git command line, built in one place so that quoting, environment and safety are right
// everywhere:
//
//     GitCommand("branch").arg("-m").revision(oldName).revision(newName)
//     GitCommand("diff").arg("--cached").arg("--name-only").path(file)
//
// The arguments are: "-C" <working directory>, the sub-command, the options given with arg(),
// then "--end-of-options" and the revisions and refs (so a name that starts with "-" is never
// read as an option), then "--" and the paths (taken literally: GIT_LITERAL_PATHSPECS=1).
// Paths given as bytes (nativePath) reach git as exactly those bytes; pathsFromInput hands a list
// of them to git on its standard input, separated by NUL, for commands that read pathspecs there.
// The environment is the application's with LC_ALL=C.UTF-8 (git's messages are matched in
// English) and GIT_TERMINAL_PROMPT=0 (git never waits for a password on a terminal); the
// runner gives git /dev/null as its input unless the command has input of its own.
//
// A repository's configuration may name programs (a signature checker, a file system monitor, a
// diff converter, filter drivers, hooks). Looking at a repository must never run them, so every
// command is a read unless it is one the user asks for by name (commit, merge, rebase, pull, push,
// fetch, clone, checkout, switch, restore, reset, cherry-pick, revert, stash, add, rm, apply to the
// working tree, tag, submodule, am). A read runs with signatures, the monitor, hooks, external
// diffs, conversions and optional locks off, and with the filter drivers the repository's own
// configuration defines switched off (see processEnvironment). The user's commands honour hooks
// and filters as git does; the monitor is off for them too (it only saves time, and a wrong one
// loses changes).
// No command but those that talk to a remote (fetch, pull, push, clone, ls-remote, or one marked
// remoteAccess) reaches the network: a partial clone's missing object is reported missing instead
// of being fetched through the transport the repository names.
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
    // A path as the file system's bytes (a name that is not valid UTF-8 stays exactly itself).
    GitCommand &nativePath(const QByteArray &path);
    GitCommand &nativePaths(const QList<QByteArray> &paths);
    // The paths go to git's standard input, NUL-separated ("--pathspec-from-file=-
    // --pathspec-file-nul"), for add, reset, restore, checkout, rm, commit and stash push: any
    // number of them, any bytes but NUL.
    GitCommand &pathsFromInput(const QList<QByteArray> &paths);
    // Bytes for git's standard input.
    GitCommand &input(const QByteArray &bytes);
    // Extra variables for this command (GIT_EDITOR, GIT_SEQUENCE_EDITOR, ...).
    GitCommand &env(const QString &name, const QString &value);
    // A configuration value for this run only (git's GIT_CONFIG_COUNT variables), for settings
    // that must hold whatever the user's configuration says.
    GitCommand &config(const QString &key, const QString &value);
    // The command talks to a remote: ssh runs in batch mode (a missing key or password fails at
    // once instead of waiting for an answer nobody can give) unless the user has an ssh command
    // of their own (GIT_SSH_COMMAND, GIT_SSH or core.sshCommand), which is kept. Host keys stay
    // checked.
    GitCommand &remoteAccess();
    // Treats a command the user asked for as a read (for example "stash list").
    GitCommand &readOnly();
    // A read that is part of an action the user asked for and must see the files as that action
    // did (checking what "git add" staged compares through the same clean filters).
    GitCommand &userAction();

    QString subcommand() const { return m_subcommand; }
    // Whether the command runs with the repository's programs switched off.
    bool isRead() const;
    // Whether the command runs with every transport refused and no object fetched on demand:
    // everything but the commands that talk to a remote.
    bool isOffline() const;
    bool needsRemoteAccess() const { return m_remoteAccess; }
    QByteArray standardInput() const;
    bool hasInput() const { return m_hasInput; }

    // The arguments after "-C <dir>" (or all of them when `workingDirectory` is empty), as text
    // (paths given as bytes decoded for showing).
    QStringList arguments(const QString &workingDirectory = {}) const;
    // The same as git receives them.
    QList<QByteArray> argumentBytes(const QString &workingDirectory = {}) const;
    // The fixed part of the environment (no lookup in any repository).
    QProcessEnvironment environment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;
    // The environment git runs with in `workingDirectory`: environment(), and for a read the
    // repository's own filter drivers switched off, for a remote command the ssh choice above.
    QProcessEnvironment processEnvironment(const QString &workingDirectory,
                                           const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;
    // The command as one line for logs, without credentials in URLs.
    QString displayText() const;

private:
    QStringList leadingOptions() const;

    QString m_subcommand;
    QStringList m_options;
    QStringList m_revisions;
    QList<QByteArray> m_paths;
    QList<QByteArray> m_inputPaths;
    QByteArray m_input;
    bool m_hasInput = false;
    bool m_readOnly = false;
    bool m_userAction = false;
    bool m_remoteAccess = false;
    QList<QPair<QString, QString>> m_environment;
    QList<QPair<QString, QString>> m_configuration;
};
