#include "git/GitCredential.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Field {
    const char *key;
    std::optional<QString> GitCredential::*member;
};

constexpr Field optionalFields[] = {
    {"username", &GitCredential::username}, {"password", &GitCredential::password},
    {"token", &GitCredential::token},       {"sshKeyPath", &GitCredential::sshKeyPath},
    {"sshPassphrase", &GitCredential::sshPassphrase},
};

} // namespace

QString gitCredentialTypeRawValue(GitCredentialType type)
{
    switch (type) {
    case GitCredentialType::usernamePassword: return QStringLiteral("usernamePassword");
    case GitCredentialType::personalAccessToken: return QStringLiteral("personalAccessToken");
    case GitCredentialType::sshKey: return QStringLiteral("sshKey");
    }
    return {};
}

std::optional<GitCredentialType> gitCredentialTypeFromRawValue(const QString &raw)
{
    for (const GitCredentialType type :
         {GitCredentialType::usernamePassword, GitCredentialType::personalAccessToken, GitCredentialType::sshKey}) {
        if (gitCredentialTypeRawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QByteArray GitCredential::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), gitCredentialTypeRawValue(type)}, {QStringLiteral("host"), host}};
    for (const Field &field : optionalFields) {
        if (const std::optional<QString> &value = this->*field.member)
            object.insert(QLatin1String(field.key), *value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GitCredential> GitCredential::fromJson(const QByteArray &json, QString *error)
{
    auto fail = [error](const QString &reason) -> std::optional<GitCredential> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isObject())
        return fail(QStringLiteral("The data is not a JSON object"));
    const QJsonObject object = document.object();
    const std::optional<GitCredentialType> type = gitCredentialTypeFromRawValue(object.value(QStringLiteral("type")).toString());
    if (!type)
        return fail(QStringLiteral("Missing or unknown \"type\""));
    if (!object.value(QStringLiteral("host")).isString())
        return fail(QStringLiteral("Missing \"host\""));
    GitCredential credential;
    credential.type = *type;
    credential.host = object.value(QStringLiteral("host")).toString();
    for (const Field &field : optionalFields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        if (value.isString())
            credential.*field.member = value.toString();
        else if (!value.isUndefined() && !value.isNull())
            return fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(field.key)));
    }
    return credential;
}
