/*
 * Turns an application record into a JSON object and back, leaving the identifier out when there
 * is none. Reading stops at the first unusable member and describes it through `error`, which must
 * point to a string.
 */
#include "settings/ExternalApp.h"

QJsonObject ExternalApp::toJson() const
{
    QJsonObject object{{"name", name}, {"path", path}};
    if (bundleIdentifier)
        object.insert("bundleIdentifier", *bundleIdentifier);
    return object;
}

std::optional<ExternalApp> ExternalApp::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        *error = QStringLiteral("an application is not an object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    for (const char *key : {"name", "path"}) {
        if (!object.value(QLatin1String(key)).isString()) {
            *error = QStringLiteral("the application's \"%1\" is missing or not text").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    // Only the types were checked, so an empty name or path is accepted.
    ExternalApp app{object.value("name").toString(), object.value("path").toString(), std::nullopt};
    const QJsonValue identifier = object.value("bundleIdentifier");
    // Text is taken, absent or null leaves the identifier unset, and anything else rejects the
    // whole record.
    if (identifier.isString())
        app.bundleIdentifier = identifier.toString();
    else if (!identifier.isUndefined() && !identifier.isNull()) {
        *error = QStringLiteral("the application's \"bundleIdentifier\" is not text");
        return std::nullopt;
    }
    return app;
}
