#pragma once

#include <QByteArray>

#include <optional>

// Settings of the user's desktop that the program follows, read through GSettings (GNOME and
// the desktops that share its schemas). A desktop without the schema, or a machine without a
// GSettings schema source at all, simply has no answer: nothing aborts and nothing is required.
namespace DesktopSettings {

// "org.gnome.desktop.interface" "enable-animations"; none when the desktop does not have it.
std::optional<bool> animationsEnabled();

// Setting this environment variable to 1 (or true, yes, on) asks for reduced motion, any other
// value for motion, whatever the desktop says; unset, the desktop's setting holds.
inline constexpr const char *ReducedMotionVariable = "VELMORA_REDUCED_MOTION";

// Whether the user asks for reduced motion: the variable above when it is set to a value, else
// the desktop's animation setting (animations off: reduced).
bool reducesMotion();
// The rule above: `variable` is the variable's value (null: unset), `desktopAnimations` the
// desktop's setting (none: the desktop has none).
bool motionIsReduced(const QByteArray &variable, std::optional<bool> desktopAnimations);

} // namespace DesktopSettings
