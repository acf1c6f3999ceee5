/*
 * Writes small property lists to a temporary folder, loads them through AppConfig and checks which
 * values come out. Two kinds of failure are kept apart: a file that yields no dictionary gives the
 * built-in values, author included, while a readable dictionary that merely lacks a key gives that
 * key's own fallback. Further tests cover the value types the reader returns and the lists built
 * into the program. The version test also changes application-wide state, which it saves first and
 * puts back at the end.
 */
#include "shell/AppConfig.h"

#include "logging/CrashReporter.h"
#include "shell/SplashWindowController.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString currentYear()
{
    return QString::number(QDate::currentDate().year());
}

// Wraps a body in the XML header, the DOCTYPE and the plist element, so a case spells out only
// what it varies. The body is not escaped: an ampersand has to be written as an entity, as in the
// "all keys" case.
QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

class AppConfigTest : public ::testing::Test
{
protected:
    // Each call gets a new name, starting at AppConfig-1.plist, so files in one test never
    // overwrite each other. The QFile closes when it goes out of scope, which flushes the content
    // before the caller reads the path. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("AppConfig-%1.plist").arg(++count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Googletest builds a new fixture for each test, so the folder and the counter start afresh
    // and the files are deleted with the fixture.
    QTemporaryDir dir;
    int count = 0;
};

} // namespace

TEST_F(AppConfigTest, UnreadableConfigurationFallsBackToBuiltInValues)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> content; // nothing: no file at all
    };
    // In "truncated", the lines before the plist element take 142 bytes, so a cut at 150 falls
    // inside the plist start tag and the dictionary is never reached.
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"empty file", QByteArray()},
        {"not XML", QByteArray("AppDisplayName = Velmora")},
        {"root is an array", plist("<array><string>Velmora</string></array>")},
        {"root is a string", plist("<string>Velmora</string>")},
        {"truncated", plist("<dict><key>AppDisplayName</key><string>Velmora</string>").left(150)},
        {"key without value", plist("<dict><key>AppDisplayName</key></dict>")},
        {"not a plist", QByteArray("<html><body>Velmora</body></html>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty QByteArray still writes a file; only nullopt takes the second path, a name that
        // write() never produces.
        const QString path = c.content ? write(*c.content) : dir.filePath(QStringLiteral("absent.plist"));
        EXPECT_FALSE(AppConfig::readDictionary(path).has_value());
        const AppConfig config = AppConfig::load(path);
        EXPECT_EQ(config.appDisplayName, QStringLiteral("Quintara"));
        EXPECT_EQ(config.authorName, AppConfig::DefaultAuthorName);
        EXPECT_EQ(config.copyrightHolder, AppConfig::DefaultAuthorName);
        // Guards the constant itself: the two comparisons above would also pass if the default
        // author were empty.
        EXPECT_FALSE(config.copyrightHolder.isEmpty());
        EXPECT_EQ(config.copyrightYear, currentYear());
    }
}

TEST_F(AppConfigTest, EachKeyTakesItsTextValueOrItsOwnFallback)
{
    struct Case
    {
        const char *name;
        QByteArray dict;
        AppConfig expected;
    };
    const QString year = currentYear();
    // The expected braces hold display name, author, holder and year. Author and holder fall back
    // to empty text, the year to the current one, also when its string is empty. A value of
    // another type counts as absent, so the integer 2018 gives the current year. Spaces around a
    // name are kept.
    const Case cases[] = {
        {"all keys",
         "<dict><key>AppDisplayName</key><string>Velmora</string>"
         "<key>AuthorName</key><string>Ana</string>"
         "<key>CopyrightHolder</key><string>Ana &amp; Co</string>"
         "<key>CopyrightYear</key><string>2019</string></dict>",
         {"Velmora", "Ana", "Ana & Co", "2019"}},
        {"empty dictionary", "<dict/>", {"Quintara", "", "", year}},
        {"no holder", "<dict><key>CopyrightYear</key><string>2020</string></dict>", {"Quintara", "", "", "2020"}},
        {"empty year", "<dict><key>CopyrightYear</key><string></string></dict>", {"Quintara", "", "", year}},
        {"empty string element", "<dict><key>CopyrightYear</key><string/></dict>", {"Quintara", "", "", year}},
        {"values that are not text",
         "<dict><key>AppDisplayName</key><true/><key>AuthorName</key><integer>7</integer>"
         "<key>CopyrightHolder</key><array><string>x</string></array>"
         "<key>CopyrightYear</key><integer>2018</integer></dict>",
         {"Quintara", "", "", year}},
        {"other keys and nested values ignored",
         "<dict><key>Extra</key><dict><key>a</key><real>1.5</real><key>b</key><date>2020-01-01T00:00:00Z</date>"
         "<key>c</key><data>AAEC</data></dict><key>AppDisplayName</key><string> Velmora </string></dict>",
         {" Velmora ", "", "", year}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AppConfig config = AppConfig::load(write(plist(c.dict)));
        EXPECT_EQ(config.appDisplayName, c.expected.appDisplayName);
        EXPECT_EQ(config.authorName, c.expected.authorName);
        EXPECT_EQ(config.copyrightHolder, c.expected.copyrightHolder);
        EXPECT_EQ(config.copyrightYear, c.expected.copyrightYear);
    }
}

TEST_F(AppConfigTest, ReaderKeepsValueTypes)
{
    const auto map = AppConfig::readDictionary(write(plist(
        "<dict><key>s</key><string>text</string><key>i</key><integer>-42</integer><key>r</key><real>2.5</real>"
        "<key>t</key><true/><key>f</key><false/><key>d</key><date>2021-03-04T05:06:07Z</date>"
        "<key>b</key><data>aGVsbG8=</data><key>a</key><array><integer>1</integer><string>two</string></array>"
        "<key>m</key><dict><key>inner</key><string>x</string></dict></dict>")));
    // Must stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value("s"), QVariant(QStringLiteral("text")));
    EXPECT_EQ(map->value("i"), QVariant(qlonglong(-42)));
    EXPECT_EQ(map->value("r"), QVariant(2.5));
    EXPECT_EQ(map->value("t"), QVariant(true));
    EXPECT_EQ(map->value("f"), QVariant(false));
    // The Z in the text means UTC; read as local time, the value would be a different instant on
    // most machines.
    EXPECT_EQ(map->value("d").toDateTime(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(map->value("b").toByteArray(), QByteArray("hello"));
    EXPECT_EQ(map->value("a").toList(), (QVariantList{qlonglong(1), QStringLiteral("two")}));
    EXPECT_EQ(map->value("m").toMap().value("inner"), QVariant(QStringLiteral("x")));
}

TEST_F(AppConfigTest, BundledConfigurationNamesTheProgram)
{
    const auto map = AppConfig::readDictionary(AppConfig::ResourcePath);
    ASSERT_TRUE(map.has_value());
    const AppConfig config = AppConfig::load();
    // The name differs from the fallback "Quintara", so it shows that a list was really read.
    EXPECT_EQ(config.appDisplayName, QStringLiteral("Velmora"));
    EXPECT_FALSE(config.copyrightHolder.isEmpty());
    EXPECT_FALSE(config.copyrightYear.isEmpty());
}

TEST_F(AppConfigTest, TheBundledVersionIsTheOneCrashReportsName)
{
    // applyBundleVersion() changes values that belong to the whole process, so they are kept for
    // the tests that run later.
    const QString savedVersion = QCoreApplication::applicationVersion();
    const QVariant savedBuild = qApp->property("buildNumber");

    // The bundled property list: the About card's text and the crash reports' agree.
    AppConfig::applyBundleVersion(SplashWindowController::InfoResourcePath);
    const std::optional<QVariantMap> info = AppConfig::readDictionary(SplashWindowController::InfoResourcePath);
    ASSERT_TRUE(info);
    // Version first, then the build number in brackets. A change of either in the bundled list has
    // to be repeated here and in the build number check below.
    EXPECT_EQ(CrashReporter::appVersionString(), QStringLiteral("0.1.0 (1)"));
    EXPECT_EQ(SplashWindowController::versionText(info), QStringLiteral("Version ") + CrashReporter::appVersionString());
    EXPECT_EQ(CrashReporter::systemInfo().value(QStringLiteral("Build Number")), QStringLiteral("1"));

    // A list without the keys leaves both unset: "Unknown" in a report, never a stale value.
    AppConfig::applyBundleVersion(write(plist("<dict><key>CFBundleVersion</key><integer>7</integer></dict>")));
    // The build key is present but holds the integer 7, not text, so it counts as unset. The 0.1.0
    // and 1 applied earlier must be gone as well.
    EXPECT_EQ(CrashReporter::appVersionString(), QStringLiteral("Unknown (Unknown)"));

    QCoreApplication::setApplicationVersion(savedVersion);
    // If the property was not set before, savedBuild is an invalid QVariant, and setting that
    // removes the dynamic property again.
    qApp->setProperty("buildNumber", savedBuild);
}
