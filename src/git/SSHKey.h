#pragma once

#include <QString>

#include <optional>

// A key pair found in the user's ".ssh" folder: a private key file with its ".pub" beside it.
struct SSHKey
{
    QString path; // the private key file
    QString name;
    bool hasPassphrase = false;
    std::optional<QString> publicKey;   // the public key file's text, trimmed
    std::optional<QString> fingerprint; // as ssh-keygen -l prints it

    QString id() const { return path; }

    friend bool operator==(const SSHKey &, const SSHKey &) = default;
};
