#pragma once

#include <QSettings>
#include <QVariant>

#include <memory>

// The application's user defaults: one INI file under $XDG_CONFIG_HOME/Velmora/.
// A fresh QSettings per call keeps it usable from any thread and always current.
namespace SettingsStore {

std::unique_ptr<QSettings> open();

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

} // namespace SettingsStore
