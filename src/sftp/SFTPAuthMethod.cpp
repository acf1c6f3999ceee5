#include "sftp/SFTPAuthMethod.h"

namespace {

const QString passwordKey = QStringLiteral("password");
const QString publicKeyKey = QStringLiteral("publicKey");
const QString keyPathKey = QStringLiteral("keyPath");

std::optional<SFTPAuthMethod> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

SFTPAuthMethod SFTPAuthMethod::publicKey(const QString &keyPath)
{
    SFTPAuthMethod method;
    method.m_case = Case::publicKey;
    method.m_keyPath = keyPath;
    return method;
}

QJsonObject SFTPAuthMethod::toJson() const
{
    if (m_case == Case::password)
        return QJsonObject{{passwordKey, QJsonObject()}};
    return QJsonObject{{publicKeyKey, QJsonObject{{keyPathKey, m_keyPath}}}};
}

std::optional<SFTPAuthMethod> SFTPAuthMethod::fromJson(const QJsonObject &object, QString *error)
{
    const bool hasPassword = object.contains(passwordKey);
    const bool hasKey = object.contains(publicKeyKey);
    if (hasPassword == hasKey)
        return fail(error, QStringLiteral("Invalid number of keys found, expected one."));
    if (hasPassword) {
        if (!object.value(passwordKey).isObject())
            return fail(error, QStringLiteral("Expected an object for \"password\"."));
        return password();
    }
    const QJsonValue payload = object.value(publicKeyKey);
    if (!payload.isObject() || !payload.toObject().value(keyPathKey).isString())
        return fail(error, QStringLiteral("Expected an object with a text \"keyPath\" for \"publicKey\"."));
    return publicKey(payload.toObject().value(keyPathKey).toString());
}
