// glib headers define `signals`: they come before any Qt header.
#include <gio/gio.h>

#include "platform/DesktopSettings.h"

namespace DesktopSettings {

namespace {

// The boolean `key` of `schemaId`; none when the schema or the key is not installed.
// g_settings_new() of a missing schema aborts the process, so the schema is looked up first.
std::optional<bool> booleanSetting(const char *schemaId, const char *key)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> value;
    if (g_settings_schema_has_key(schema, key)) {
        GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, key);
        const bool isBoolean =
            g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_BOOLEAN);
        g_settings_schema_key_unref(schemaKey);
        if (isBoolean) {
            GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
            value = g_settings_get_boolean(settings, key) != FALSE;
            g_object_unref(settings);
        }
    }
    g_settings_schema_unref(schema);
    return value;
}

} // namespace

std::optional<bool> animationsEnabled()
{
    return booleanSetting("org.gnome.desktop.interface", "enable-animations");
}

bool reducesMotion()
{
    const QByteArray variable = qgetenv(ReducedMotionVariable);
    // The desktop is asked only when the variable leaves the choice to it.
    return motionIsReduced(variable, variable.trimmed().isEmpty() ? animationsEnabled() : std::nullopt);
}

bool motionIsReduced(const QByteArray &variable, std::optional<bool> desktopAnimations)
{
    const QByteArray value = variable.trimmed().toLower();
    if (!value.isEmpty())
        return value == "1" || value == "true" || value == "yes" || value == "on";
    return desktopAnimations == false;
}

} // namespace DesktopSettings
