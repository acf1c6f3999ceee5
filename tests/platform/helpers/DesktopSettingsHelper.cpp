// Prints what the desktop says about animations: "enabled", "disabled" or "none". The desktop
// settings test runs it with a GSettings environment of its own, since GSettings reads its
// schema list and its back end once per process.
#include "platform/DesktopSettings.h"

#include <cstdio>

int main()
{
    const std::optional<bool> enabled = DesktopSettings::animationsEnabled();
    std::printf("%s\n", !enabled ? "none" : *enabled ? "enabled" : "disabled");
    return 0;
}
