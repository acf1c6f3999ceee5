#pragma once

#include <QString>

// What the check of a server's host key against the user's known hosts found.
struct SFTPHostKeyCheck {
    enum class Outcome {
        known,      // recorded and equal
        unknown,    // no key recorded for the host
        changed,    // a different key of the same type is recorded
        otherType,  // only keys of other types are recorded
        unreadable, // the known hosts could not be read or the key not taken
    };

    Outcome outcome = Outcome::unreadable;
    QString host;
    qint64 port = 22;
    QString fingerprint; // "SHA256:" followed by the key's hash in base64
    QString keyType;     // the key's type as SSH names it ("ssh-ed25519", "ecdsa-sha2-nistp256", ...)

    // The host as the known-hosts file names it: "host", or "[host]:port" off port 22.
    QString displayHost() const
    {
        return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
    }
    bool operator==(const SFTPHostKeyCheck &other) const = default;
};
