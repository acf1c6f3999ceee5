#include "git/GitCommand.h"

#include "git/GitRefNameText.h"
#include "git/GitRemote.h"
#include "git/LibGit2Library.h"
#include "git/LibGit2Owned.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <git2.h>

#include <optional>

namespace {

// Commands a user asks for by name: they run hooks and filters as the git program would.
bool isUserCommand(const QString &subcommand, const QStringList &options)
{
    static const QSet<QString> commands{
        QStringLiteral("commit"), QStringLiteral("merge"),    QStringLiteral("rebase"),    QStringLiteral("pull"),
        QStringLiteral("push"),   QStringLiteral("fetch"),    QStringLiteral("clone"),     QStringLiteral("checkout"),
        QStringLiteral("switch"), QStringLiteral("restore"),  QStringLiteral("reset"),     QStringLiteral("cherry-pick"),
        QStringLiteral("revert"), QStringLiteral("stash"),    QStringLiteral("add"),       QStringLiteral("rm"),
        QStringLiteral("tag"),    QStringLiteral("submodule"), QStringLiteral("am"),       QStringLiteral("apply"),
        QStringLiteral("mv"),     QStringLiteral("worktree"), QStringLiteral("notes"),     QStringLiteral("gc")};
    if (!commands.contains(subcommand))
        return false;
    const QString first = options.value(0);
    if (subcommand == QLatin1String("stash"))
        return first != QLatin1String("list") && first != QLatin1String("show");
    if (subcommand == QLatin1String("tag"))
        return first != QLatin1String("-l") && first != QLatin1String("--list");
    if (subcommand == QLatin1String("submodule"))
        return first != QLatin1String("status") && first != QLatin1String("summary");
    if (subcommand == QLatin1String("apply"))
        return !options.contains(QLatin1String("--cached")) && !options.contains(QLatin1String("--check"));
    return true;
}

// Commands that show diffs or file contents: conversions and external diff programs off.
bool showsDiffs(const QString &subcommand)
{
    static const QSet<QString> commands{QStringLiteral("diff"),       QStringLiteral("diff-tree"),
                                        QStringLiteral("diff-index"), QStringLiteral("diff-files"),
                                        QStringLiteral("log"),        QStringLiteral("show"),
                                        QStringLiteral("whatchanged"), QStringLiteral("reflog")};
    return commands.contains(subcommand);
}

// Filter, diff and merge drivers that the repository's own configuration (or a file it includes)
// defines or redefines: programs a cloned or downloaded repository brings with it. The user's own
// drivers (global or system configuration, such as a large-file filter) stay.
QList<QByteArray> repositoryDriverKeys(const QString &workingDirectory)
{
    QList<QByteArray> keys;
    if (LibGit2Library::start() < 0)
        return keys;
    {
        LibGit2Owned<git_repository, git_repository_free> repository;
        LibGit2Owned<git_config, git_config_free> config;
        if (git_repository_open_ext(repository.out(), QFile::encodeName(workingDirectory).constData(), 0, nullptr) == 0
            && git_repository_config_snapshot(config.out(), repository.pointer) == 0) {
            // Every entry, matched here: libgit2's own pattern matching (git_config_foreach_match)
            // leaks its match data on each call, and this runs for every read.
            git_config_foreach(
                config.pointer,
                [](const git_config_entry *entry, void *payload) {
                    if (entry->level < GIT_CONFIG_LEVEL_LOCAL || !entry->name)
                        return 0;
                    const QByteArray name(entry->name);
                    const qsizetype lastDot = name.lastIndexOf('.');
                    if (name.startsWith("filter.") && lastDot > 7) {
                        const QByteArray variable = name.mid(lastDot + 1);
                        if (variable == "clean" || variable == "smudge" || variable == "process")
                            static_cast<QList<QByteArray> *>(payload)->append(name);
                    }
                    return 0;
                },
                &keys);
        }
    }
    git_libgit2_shutdown();
    return keys;
}

// What a command that talks to a remote takes from the configuration git reads in its working
// directory, all from one snapshot of it.
struct RemoteConfiguration {
    // The repository's own configuration (or a file it includes) sets protocol.allow or
    // protocol.ext.allow. git's "ext::" transport runs the program its address names: a
    // downloaded repository's configuration can name such a remote and allow it, and a fetch
    // (one the Sync window starts as it opens) would run the program.
    bool setsProtocolPolicy = false;
    // core.sshCommand is set in a configuration git would read there.
    bool hasSshCommand = false;
};

// Without a working directory (a clone) only the user's configuration is read, and only when the
// ssh program is wanted.
RemoteConfiguration remoteConfiguration(const QString &workingDirectory, bool sshCommandWanted)
{
    RemoteConfiguration found;
    if ((workingDirectory.isEmpty() && !sshCommandWanted) || LibGit2Library::start() < 0)
        return found;
    {
        LibGit2Owned<git_repository, git_repository_free> repository;
        LibGit2Owned<git_config, git_config_free> config;
        LibGit2Owned<git_config, git_config_free> snapshot;
        const QByteArray directory = QFile::encodeName(workingDirectory);
        const bool inRepository = !directory.isEmpty()
                                  && git_repository_open_ext(repository.out(), directory.constData(), 0, nullptr) == 0;
        int code = -1;
        if (inRepository)
            code = git_repository_config_snapshot(snapshot.out(), repository.pointer);
        else if (sshCommandWanted && git_config_open_default(config.out()) == 0)
            code = git_config_snapshot(snapshot.out(), config.pointer);
        if (code == 0 && inRepository) {
            git_config_foreach(
                snapshot.pointer,
                [](const git_config_entry *entry, void *payload) {
                    const QByteArray key = QByteArray(entry->name ? entry->name : "").toLower();
                    const bool policy = key == "protocol.allow" || key == "protocol.ext.allow";
                    if (entry->level >= GIT_CONFIG_LEVEL_LOCAL && policy)
                        static_cast<RemoteConfiguration *>(payload)->setsProtocolPolicy = true;
                    return 0;
                },
                &found);
        }
        if (code == 0 && sshCommandWanted) {
            git_config_entry *entry = nullptr;
            if (git_config_get_entry(&entry, snapshot.pointer, "core.sshcommand") == 0) {
                found.hasSshCommand = entry->value && *entry->value;
                git_config_entry_free(entry);
            }
        }
    }
    git_libgit2_shutdown();
    return found;
}

// The policy for the "ext::" transport when the repository's configuration sets one: the user's
// own setting decides, else git's default, never.
QString userExtPolicy()
{
    std::optional<QString> user;
    if (LibGit2Library::start() < 0)
        return QStringLiteral("never");
    {
        // The user's own configuration as git reads it: the file GIT_CONFIG_GLOBAL names stands
        // for the global one.
        LibGit2Owned<git_config, git_config_free> own;
        const QByteArray globalFile = qgetenv("GIT_CONFIG_GLOBAL");
        const int opened = globalFile.isEmpty() ? git_config_open_default(own.out())
                                                : git_config_open_ondisk(own.out(), globalFile.constData());
        LibGit2Owned<git_config, git_config_free> snapshot;
        if (opened == 0 && git_config_snapshot(snapshot.out(), own.pointer) == 0) {
            for (const char *key : {"protocol.ext.allow", "protocol.allow"}) {
                const char *value = nullptr;
                if (git_config_get_string(&value, snapshot.pointer, key) == 0 && value) {
                    user = QString::fromUtf8(value);
                    break;
                }
            }
        }
    }
    git_libgit2_shutdown();
    return user.value_or(QStringLiteral("never"));
}

// Whether the environment names an ssh program of the user's own.
bool hasOwnSshProgram(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("GIT_SSH_COMMAND")).isEmpty()
        || !environment.value(QStringLiteral("GIT_SSH")).isEmpty();
}

void appendConfiguration(QProcessEnvironment &environment, const QList<QPair<QString, QString>> &configuration)
{
    if (configuration.isEmpty())
        return;
    // Appended after any entries the application's own environment already carries.
    int index = environment.value(QStringLiteral("GIT_CONFIG_COUNT")).toInt();
    for (const auto &[key, value] : configuration) {
        environment.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(index), key);
        environment.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(index), value);
        ++index;
    }
    environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(index));
}

} // namespace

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
    m_paths.append(QFile::encodeName(path));
    return *this;
}

GitCommand &GitCommand::paths(const QStringList &paths)
{
    for (const QString &path : paths)
        m_paths.append(QFile::encodeName(path));
    return *this;
}

GitCommand &GitCommand::nativePath(const QByteArray &path)
{
    m_paths.append(path);
    return *this;
}

GitCommand &GitCommand::nativePaths(const QList<QByteArray> &paths)
{
    m_paths.append(paths);
    return *this;
}

GitCommand &GitCommand::pathsFromInput(const QList<QByteArray> &paths)
{
    m_inputPaths.append(paths);
    m_hasInput = true;
    return *this;
}

GitCommand &GitCommand::input(const QByteArray &bytes)
{
    m_input.append(bytes);
    m_hasInput = true;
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
    m_remoteAccess = true;
    return *this;
}

GitCommand &GitCommand::readOnly()
{
    m_readOnly = true;
    return *this;
}

GitCommand &GitCommand::userAction()
{
    m_userAction = true;
    return *this;
}

bool GitCommand::isOffline() const
{
    if (m_remoteAccess)
        return false;
    // What the user asks of a remote by name reaches it; a checkout or merge in a partial clone
    // may fetch what it needs, as git itself would.
    static const QSet<QString> remoteCommands{QStringLiteral("fetch"), QStringLiteral("pull"), QStringLiteral("push"),
                                              QStringLiteral("clone"), QStringLiteral("ls-remote")};
    if (remoteCommands.contains(m_subcommand))
        return false;
    return isRead() || m_userAction;
}

bool GitCommand::isRead() const
{
    if (m_userAction)
        return false;
    return m_readOnly || !isUserCommand(m_subcommand, m_options);
}

QByteArray GitCommand::standardInput() const
{
    QByteArray bytes = m_input;
    for (const QByteArray &path : m_inputPaths) {
        bytes.append(path);
        bytes.append('\0');
    }
    return bytes;
}

QStringList GitCommand::leadingOptions() const
{
    if (!isRead())
        return {};
    if (showsDiffs(m_subcommand)) {
        QStringList options{QStringLiteral("--no-textconv"), QStringLiteral("--no-ext-diff")};
        if (m_subcommand == QLatin1String("log") || m_subcommand == QLatin1String("show")
            || m_subcommand == QLatin1String("whatchanged"))
            options << QStringLiteral("--no-show-signature");
        return options;
    }
    if (m_subcommand == QLatin1String("blame") || m_subcommand == QLatin1String("grep"))
        return {QStringLiteral("--no-textconv")};
    return {};
}

QList<QByteArray> GitCommand::argumentBytes(const QString &workingDirectory) const
{
    QList<QByteArray> result;
    if (!workingDirectory.isEmpty())
        result << QByteArrayLiteral("-C") << QFile::encodeName(workingDirectory);
    result << m_subcommand.toUtf8();
    QStringList options = m_options;
    // "stash show" takes its diff options after "show".
    const QStringList leading = leadingOptions();
    if (m_subcommand == QLatin1String("stash") && options.value(0) == QLatin1String("show") && isRead())
        for (const QString &option : {QStringLiteral("--no-textconv"), QStringLiteral("--no-ext-diff")})
            options.insert(1, option);
    for (const QString &option : leading)
        result << GitRefNameText::toBytes(option);
    for (const QString &option : options)
        result << GitRefNameText::toBytes(option);
    if (!m_inputPaths.isEmpty())
        result << QByteArrayLiteral("--pathspec-from-file=-") << QByteArrayLiteral("--pathspec-file-nul");
    if (!m_revisions.isEmpty()) {
        result << QByteArrayLiteral("--end-of-options");
        for (const QString &revision : m_revisions)
            result << GitRefNameText::toBytes(revision);
    }
    if (!m_paths.isEmpty())
        result << QByteArrayLiteral("--") << m_paths;
    return result;
}

QStringList GitCommand::arguments(const QString &workingDirectory) const
{
    QStringList result;
    for (const QByteArray &argument : argumentBytes(workingDirectory))
        result << QFile::decodeName(argument);
    return result;
}

QProcessEnvironment GitCommand::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    if (!m_paths.isEmpty() || !m_inputPaths.isEmpty())
        environment.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    // The file-system monitor only spares git a look at the working tree. One that answers wrongly
    // makes git miss changes (a stash then saves nothing and resets the files, losing them), so it
    // is off for every command, the user's too; git's answers stay the same without it.
    QList<QPair<QString, QString>> configuration{{QStringLiteral("core.fsmonitor"), QStringLiteral("false")}};
    if (isOffline()) {
        // A partial clone fetches a missing object on demand, through whatever transport the
        // repository's configuration names (an upload-pack program, an ssh command, an "ext::"
        // URL). A command that does not talk to a remote reaches no network and starts no
        // transport: no lazy fetch (a missing object is reported missing), no protocol allowed
        // whatever the repository allows (the variable outranks every protocol setting), and an
        // ssh program that fails.
        environment.insert(QStringLiteral("GIT_NO_LAZY_FETCH"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QString());
        environment.insert(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("false"));
        environment.remove(QStringLiteral("GIT_SSH"));
        configuration += {{QStringLiteral("protocol.allow"), QStringLiteral("never")},
                          {QStringLiteral("core.sshCommand"), QStringLiteral("false")},
                          {QStringLiteral("fetch.recurseSubmodules"), QStringLiteral("false")}};
    }
    if (isRead()) {
        environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
        configuration += {{QStringLiteral("core.hooksPath"), QStringLiteral("/dev/null")},
                         {QStringLiteral("log.showSignature"), QStringLiteral("false")},
                         {QStringLiteral("gc.auto"), QStringLiteral("0")},
                         {QStringLiteral("maintenance.auto"), QStringLiteral("false")}};
        // Harmless only beside --no-ext-diff: an empty program fails a diff that would use it.
        if (showsDiffs(m_subcommand))
            configuration.append({QStringLiteral("diff.external"), QString()});
    }
    for (const auto &[name, value] : m_environment)
        environment.insert(name, value);
    appendConfiguration(environment, configuration + m_configuration);
    return environment;
}

QProcessEnvironment GitCommand::processEnvironment(const QString &workingDirectory,
                                                   const QProcessEnvironment &base) const
{
    QProcessEnvironment result = environment(base);
    QList<QPair<QString, QString>> configuration;
    if (isRead() && !workingDirectory.isEmpty()) {
        for (const QByteArray &key : repositoryDriverKeys(workingDirectory)) {
            configuration.append({QString::fromUtf8(key), QString()});
            if (key.startsWith("filter."))
                configuration.append({QString::fromUtf8(key.left(key.lastIndexOf('.'))) + QStringLiteral(".required"),
                                      QStringLiteral("false")});
        }
    }
    if (!isOffline()) {
        // Without an ssh program of the user's own (the environment's or core.sshCommand), ssh
        // never asks at a terminal.
        const bool sshCommandWanted = m_remoteAccess && !hasOwnSshProgram(result);
        const RemoteConfiguration remote = remoteConfiguration(workingDirectory, sshCommandWanted);
        if (remote.setsProtocolPolicy)
            configuration.append({QStringLiteral("protocol.ext.allow"), userExtPolicy()});
        if (sshCommandWanted && !remote.hasSshCommand)
            result.insert(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("ssh -o BatchMode=yes"));
    }
    appendConfiguration(result, configuration);
    return result;
}

QString GitCommand::displayText() const
{
    QStringList words{QStringLiteral("git")};
    for (const QString &argument : arguments())
        words.append(GitRemote::withoutCredentials(argument));
    return words.join(QLatin1Char(' '));
}
