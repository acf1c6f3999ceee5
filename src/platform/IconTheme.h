#pragma once

#include <QIcon>
#include <QString>

// The freedesktop icon theme the program draws from. The desktop's own theme comes first;
// "Adwaita" (installed with the program's packages) is named as the fallback, so a machine
// without a desktop theme still has MIME-type, place and action icons. Toolbar and sidebar
// icons take the theme's symbolic (monochrome) variants where it has them, so they share
// one style.
namespace IconTheme {

inline const QString fallbackThemeName = QStringLiteral("Adwaita");

// Names the fallback theme; without a desktop theme (none, or only "hicolor") the
// fallback becomes the theme itself. Call once the application object exists.
void installFallback();

// Whether the theme (or its fallback) has an icon of that name that draws something.
bool has(const QString &name);
// "name-symbolic" when the theme has it, else a null icon.
QIcon symbolic(const QString &name);
// "name-symbolic" when the theme has it, else "name", else a null icon.
QIcon preferSymbolic(const QString &name);

} // namespace IconTheme
