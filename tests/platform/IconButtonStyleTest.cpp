#include "platform/ui/IconButtonStyle.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace {

// A tiny icon theme with one picture in two colours under two names: one symbolic, one not.
class TestIconTheme
{
public:
    TestIconTheme()
        : m_savedPaths(QIcon::themeSearchPaths()), m_savedName(QIcon::themeName())
    {
        const QString folder = m_dir.path() + QStringLiteral("/ButtonTest/16x16/actions");
        QDir().mkpath(folder);
        QFile index(m_dir.path() + QStringLiteral("/ButtonTest/index.theme"));
        index.open(QIODevice::WriteOnly);
        index.write("[Icon Theme]\nName=ButtonTest\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 8, 16, QColor(200, 30, 30));
        painter.fillRect(8, 0, 8, 16, QColor(30, 30, 200));
        painter.end();
        for (const char *name : {"zz-copy.png", "zz-copy-symbolic.png"})
            picture.save(folder + QLatin1Char('/') + QLatin1String(name));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("ButtonTest"));
    }
    ~TestIconTheme()
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedName);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_savedPaths;
    QString m_savedName;
};

std::set<QRgb> opaqueColours(const QIcon &icon)
{
    std::set<QRgb> colours;
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y) & 0xFFFFFF);
        }
    }
    return colours;
}

} // namespace

TEST(IconButtonStyleTest, OnlySymbolicIconsAreTinted)
{
    TestIconTheme theme;
    struct Case {
        const char *name;
        std::size_t colours; // distinct opaque colours after styling
    };
    const Case cases[] = {{"zz-copy-symbolic", 1}, {"zz-copy", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QIcon icon = QIcon::fromTheme(QLatin1String(c.name));
        ASSERT_FALSE(icon.isNull());
        QToolButton button;
        button.setIconSize(QSize(16, 16));
        button.setIcon(icon);
        applyIconButtonStyle(&button);
        EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_TRUE(button.autoRaise());
        EXPECT_EQ(opaqueColours(button.icon()).size(), c.colours);
    }
}
