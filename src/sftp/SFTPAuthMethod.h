#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// How a saved server logs in: with the password kept in the secret store, or with a private key
// file on the local disk.
class SFTPAuthMethod
{
public:
    enum class Case { password, publicKey };

    SFTPAuthMethod() = default;
    static SFTPAuthMethod password() { return SFTPAuthMethod(); }
    static SFTPAuthMethod publicKey(const QString &keyPath);

    Case kind() const { return m_case; }
    // The key file of `publicKey`; empty for `password`.
    const QString &keyPath() const { return m_keyPath; }

    // {"password": {}} or {"publicKey": {"keyPath": "..."}}.
    QJsonObject toJson() const;
    // Exactly one of the two members must be there; others are ignored.
    static std::optional<SFTPAuthMethod> fromJson(const QJsonObject &object, QString *error = nullptr);

    bool operator==(const SFTPAuthMethod &other) const = default;

private:
    Case m_case = Case::password;
    QString m_keyPath;
};
