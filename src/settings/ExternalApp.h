#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One application the user hands work to. `path` is its desktop entry (a .desktop file) or,
// for a program found only on PATH or chosen by browsing, the executable; `bundleIdentifier`
// is its desktop-entry id when it has one.
struct ExternalApp {
    QString name;
    QString path;
    std::optional<QString> bundleIdentifier;

    // {"name", "path"[, "bundleIdentifier"]}.
    QJsonObject toJson() const;
    // None, with `error`, when "name" or "path" is missing or not text.
    static std::optional<ExternalApp> fromJson(const QJsonValue &value, QString *error);

    bool operator==(const ExternalApp &other) const = default;
};
