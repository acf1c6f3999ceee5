#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a remote is authenticated; stored as its raw text ("usernamePassword", ...).
enum class GitCredentialType { usernamePassword, personalAccessToken, sshKey };

QString gitCredentialTypeRawValue(GitCredentialType type);
std::optional<GitCredentialType> gitCredentialTypeFromRawValue(const QString &raw);

// One remote's credential, kept in the Secret Service as compact JSON with the keys "type",
// "host" and each optional field that is set.
struct GitCredential
{
    GitCredentialType type = GitCredentialType::usernamePassword;
    QString host;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> token;
    std::optional<QString> sshKeyPath;
    std::optional<QString> sshPassphrase;

    QByteArray toJson() const;
    // None, with `error` set, when the data is not such an object ("type" and "host" required).
    static std::optional<GitCredential> fromJson(const QByteArray &json, QString *error = nullptr);

    friend bool operator==(const GitCredential &, const GitCredential &) = default;
};
