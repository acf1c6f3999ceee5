#include "git/GitAskPass.h"

#include "git/GitCredentialManager.h"
#include "git/GitLogger.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writePrivate(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.setPermissions(permissions))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

std::optional<GitAskPass::Credentials> GitAskPass::fromAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.password().isEmpty())
        return std::nullopt;
    QUrl stripped = url;
    stripped.setUserInfo(QString());
    return Credentials{url.userName(), url.password(), stripped.toString(QUrl::FullyEncoded)};
}

std::optional<GitAskPass::Credentials> GitAskPass::fromStore(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || !url.password().isEmpty())
        return std::nullopt;
    std::optional<GitCredential> kept;
    try {
        kept = GitCredentialManager::shared().retrieveCredentials(url.toString(QUrl::FullyEncoded));
    } catch (const std::exception &) {
        // Logged by the manager; without the kept password git asks nobody and fails as before.
        return std::nullopt;
    }
    if (!kept || !kept->username || kept->username->isEmpty())
        return std::nullopt;
    std::optional<QString> password;
    if (kept->type == GitCredentialType::usernamePassword)
        password = kept->password;
    else if (kept->type == GitCredentialType::personalAccessToken)
        password = kept->token;
    if (!password || password->isEmpty())
        return std::nullopt;
    // An address that names its user asks git for that user's password only.
    if (!url.userName().isEmpty() && url.userName() != *kept->username)
        return std::nullopt;
    QUrl stripped = url;
    stripped.setUserInfo(QString());
    GitLogger::shared().info(QStringLiteral("Using the kept password for ") + stripped.toString());
    return Credentials{*kept->username, *password, stripped.toString(QUrl::FullyEncoded)};
}

std::optional<GitAskPass::Credentials> GitAskPass::forAddress(const QString &address)
{
    if (std::optional<Credentials> typed = fromAddress(address))
        return typed;
    return fromStore(address);
}

GitAskPass::GitAskPass(const Credentials &credentials) : m_password(credentials.password.toUtf8())
{
    if (!m_folder.isValid())
        return;
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0700);
    const QUrl url(credentials.address);
    QString host = url.host();
    if (url.port() >= 0)
        host += QLatin1Char(':') + QString::number(url.port());
    // git's prompts name the server as "scheme://host" and, for the password, "scheme://user@host".
    const QByteArray userPrompt = ("Username for '" + url.scheme() + "://" + host + "': ").toUtf8();
    const QByteArray passwordPrompt = ("Password for '" + url.scheme() + "://" + credentials.user + '@' + host + "': ").toUtf8();
    const QString folder = m_folder.path();
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QByteArray script = "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "case \"$1\" in\n"
                              "Username*) [ \"$1\" = \"$(cat \"$dir/user-prompt\")\" ] && exec cat \"$dir/user\" ;;\n"
                              "Password*) [ \"$1\" = \"$(cat \"$dir/password-prompt\")\" ] && exec cat \"$dir/password\" ;;\n"
                              "esac\n"
                              "exit 1\n";
    m_pipe = QFile::encodeName(folder + QStringLiteral("/password"));
    if (!writePrivate(folder + QStringLiteral("/askpass"), script, owner | QFile::ExeOwner)
        || !writePrivate(folder + QStringLiteral("/user"), credentials.user.toUtf8() + '\n', owner)
        || !writePrivate(folder + QStringLiteral("/user-prompt"), userPrompt, owner)
        || !writePrivate(folder + QStringLiteral("/password-prompt"), passwordPrompt, owner)
        || ::mkfifo(m_pipe.constData(), 0600) != 0)
        return;
    m_writer = std::thread([this] { serve(); });
    m_ready = true;
}

GitAskPass::~GitAskPass()
{
    if (m_writer.joinable()) {
        m_stopping = true;
        // A reader of our own releases the writer waiting for one.
        const int release = ::open(m_pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (release >= 0)
            ::close(release);
    }
    m_password.fill('\0');
}

void GitAskPass::serve()
{
    // A reader that leaves early must not end the program with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const QByteArray answer = m_password + '\n';
    while (!m_stopping) {
        const int fd = ::open(m_pipe.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!m_stopping) {
            qsizetype written = 0;
            while (written < answer.size()) {
                const ssize_t n = ::write(fd, answer.constData() + written, size_t(answer.size() - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += n;
            }
        }
        ::close(fd);
    }
}

void GitAskPass::apply(GitCommand &command) const
{
    command.env(QStringLiteral("GIT_ASKPASS"), m_folder.path() + QStringLiteral("/askpass"));
    // No credential helper sees (or stores) this password.
    command.config(QStringLiteral("credential.helper"), QString());
}
