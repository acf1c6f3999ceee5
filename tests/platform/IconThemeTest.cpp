#include "platform/IconTheme.h"
#include "platform/MimeIcons.h"

#include <QIcon>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Puts the theme names back as the test program set them.
class ThemeNames
{
public:
    ThemeNames(const QString &theme, const QString &fallback)
    {
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);
    }
    ~ThemeNames()
    {
        QIcon::setThemeName(m_theme);
        QIcon::setFallbackThemeName(m_fallback);
    }

private:
    QString m_theme = QIcon::themeName();
    QString m_fallback = QIcon::fallbackThemeName();
};

} // namespace

// A machine without a desktop theme (Qt falls back to "hicolor", which holds no MIME-type
// icons) still shows each type's own icon once the fallback theme is named.
TEST(IconTheme, ABareMachineGetsMimeTypeIconsFromTheFallbackTheme)
{
    for (const QString &desktopTheme : {QString(), QStringLiteral("hicolor")}) {
        const ThemeNames bare(desktopTheme, QStringLiteral("hicolor"));
        IconTheme::installFallback();
        EXPECT_EQ(QIcon::themeName(), IconTheme::fallbackThemeName);
        EXPECT_EQ(QIcon::fallbackThemeName(), IconTheme::fallbackThemeName);

        QSet<QString> names;
        for (const char *file : {"/tmp/a.txt", "/tmp/b.png", "/tmp/c.zip", "/tmp/d.mp3"}) {
            const QIcon icon = MimeIcons::iconForPath(QString::fromLatin1(file));
            EXPECT_FALSE(icon.name().isEmpty()) << file;
            EXPECT_FALSE(icon.pixmap(32).isNull()) << file;
            names.insert(icon.name());
        }
        EXPECT_EQ(names.size(), 4);
        EXPECT_EQ(MimeIcons::folderIcon().name(), "folder");
    }
}

// A desktop theme of the user's stays first; the fallback only fills its gaps.
TEST(IconTheme, TheDesktopThemeStaysFirst)
{
    const ThemeNames desktop(QStringLiteral("SomeDesktopTheme"), QStringLiteral("hicolor"));
    IconTheme::installFallback();
    EXPECT_EQ(QIcon::themeName(), "SomeDesktopTheme");
    EXPECT_EQ(QIcon::fallbackThemeName(), IconTheme::fallbackThemeName);
    EXPECT_TRUE(IconTheme::has(QStringLiteral("text-x-generic")));
}

TEST(IconTheme, SymbolicVariantsComeFirst)
{
    const struct {
        const char *name;
        const char *symbolic;
        const char *preferred;
    } cases[] = {
        {"go-previous", "go-previous-symbolic", "go-previous-symbolic"},
        // Only a coloured form exists.
        {"text-x-script", "", "text-x-script"},
        {"no-such-icon-anywhere", "", ""},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(IconTheme::symbolic(name).name(), QString::fromLatin1(c.symbolic)) << c.name;
        EXPECT_EQ(IconTheme::preferSymbolic(name).name(), QString::fromLatin1(c.preferred)) << c.name;
        EXPECT_EQ(IconTheme::preferSymbolic(name).isNull(), *c.preferred == 0) << c.name;
    }
}
