#pragma once

#include <QJsonDocument>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The application's user defaults: one INI file under $XDG_CONFIG_HOME/Velmora/, mode 0600
// whatever its folder's mode (it holds the command runner's history, among others).
// A fresh QSettings per call keeps it usable from any thread and always current.
namespace SettingsStore {

QString filePath();
// For several changes at once; finish them with commit().
std::unique_ptr<QSettings> open();
// Writes the changes made through `settings`; a write that does not reach the file is
// reported like any other (see setWriteFailureReporter), `change` naming what was lost.
void commit(QSettings &settings, const QString &change);

bool contains(const QString &key);
QVariant value(const QString &key, const QVariant &fallback = {});
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
// Removes every key (the "Reset All Defaults" command).
void clear();

// Boolean and number reads with the conversion rules of user defaults:
// numbers read as true when non-zero, texts "true"/"yes"/"1" as true.
bool boolValue(const QString &key, bool fallback);
double doubleValue(const QString &key, double fallback);

// The JSON text stored under `key`, parsed. Nothing, with `error` left empty, when the key is
// not set; nothing, with the reason in `error`, when the stored text is not JSON.
std::optional<QJsonDocument> jsonValue(const QString &key, QString *error = nullptr);

// A write that does not reach the file is reported as one line on standard output and then
// handed to `reporter` (the program passes it on to its log). Null: standard output only.
void setWriteFailureReporter(std::function<void(const QString &line)> reporter);

} // namespace SettingsStore
