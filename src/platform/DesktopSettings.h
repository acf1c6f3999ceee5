#pragma once

#include <optional>

// Settings of the user's desktop that the program follows, read through GSettings (GNOME and
// the desktops that share its schemas). A desktop without the schema, or a machine without a
// GSettings schema source at all, simply has no answer: nothing aborts and nothing is required.
namespace DesktopSettings {

// "org.gnome.desktop.interface" "enable-animations"; none when the desktop does not have it.
std::optional<bool> animationsEnabled();

} // namespace DesktopSettings
