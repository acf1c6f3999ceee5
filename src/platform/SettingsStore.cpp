#include "platform/SettingsStore.h"

#include "platform/AppPaths.h"

namespace SettingsStore {

std::unique_ptr<QSettings> open()
{
    // The path is spelled out so a changed XDG_CONFIG_HOME (as in tests) is honoured.
    const QString folder = AppPaths::configHome() + QStringLiteral("/Velmora");
    AppPaths::makePrivateFolder(folder);
    return std::make_unique<QSettings>(folder + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
}

bool contains(const QString &key) { return open()->contains(key); }

QVariant value(const QString &key, const QVariant &fallback) { return open()->value(key, fallback); }

void setValue(const QString &key, const QVariant &value)
{
    auto settings = open();
    settings->setValue(key, value);
    settings->sync();
}

void remove(const QString &key)
{
    auto settings = open();
    settings->remove(key);
    settings->sync();
}

void clear()
{
    auto settings = open();
    settings->clear();
    settings->sync();
}

bool boolValue(const QString &key, bool fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0.0;
}

double doubleValue(const QString &key, double fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return 1.0;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number : 0.0;
}

} // namespace SettingsStore
