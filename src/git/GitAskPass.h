#pragma once

#include "git/GitCommand.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <optional>
#include <thread>

// Hands a user name and password to git for one run without putting the password on any
// command line, in any environment or in any file: git's GIT_ASKPASS program is a small script
// in a private folder (0700) that answers git's two prompts for exactly one server. The user
// name comes from a file beside it; the password from a named pipe that this object writes while
// it lives, so the script reads it from this process. Other servers git may ask about (a
// submodule elsewhere) get no answer. git's own credential helpers are switched off for the run,
// so the password is stored nowhere.
class GitAskPass
{
public:
    // The user information of an http or https address with a password; none otherwise.
    struct Credentials {
        QString user;
        QString password;
        QString address; // the address without its user information
    };
    static std::optional<Credentials> fromAddress(const QString &address);
    // The password the user kept in the Secret Service for an http or https address that holds
    // none (GitCredentialManager's item of that remote: a user name with a password or a token).
    // None when nothing is kept, the address names another user, or the Secret Service cannot
    // be read (the failure is logged): git then goes on without, as it would anyway.
    static std::optional<Credentials> fromStore(const QString &address);
    // The address's own password, else the kept one.
    static std::optional<Credentials> forAddress(const QString &address);

    explicit GitAskPass(const Credentials &credentials);
    ~GitAskPass();
    GitAskPass(const GitAskPass &) = delete;
    GitAskPass &operator=(const GitAskPass &) = delete;

    bool isReady() const { return m_ready; }
    // Adds the askpass program and the empty helper list to `command`.
    void apply(GitCommand &command) const;

private:
    void serve();

    QTemporaryDir m_folder;
    QByteArray m_pipe;
    QByteArray m_password;
    std::atomic<bool> m_stopping{false};
    std::thread m_writer;
    bool m_ready = false;
};
