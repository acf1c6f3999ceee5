#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const char *const kInterfaceSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="enable-animations" type="b">
      <default>true</default>
    </key>
  </schema>
</schemalist>
)";

class DesktopSettingsTest : public TempHomeTest
{
protected:
    void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The helper's answer with the given schema folder and the user's settings in a key file.
    QString answer(const QString &schemaFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), schemaFolder);
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), tempHome.home() + QStringLiteral("/no-data"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tempHome.configHome());
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(DESKTOP_SETTINGS_HELPER_PATH), {});
        EXPECT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    }
};

} // namespace

TEST_F(DesktopSettingsTest, AnimationsFollowTheDesktopAndItsAbsenceIsNoAnswer)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
    if (compiler.isEmpty())
        GTEST_SKIP() << "glib-compile-schemas is not installed";
    const QString schemas = tempHome.home() + QStringLiteral("/schemas");
    write(schemas + QStringLiteral("/org.gnome.desktop.interface.gschema.xml"), kInterfaceSchema);
    ASSERT_EQ(QProcess::execute(compiler, {schemas}), 0);
    const QString keyFile = tempHome.configHome() + QStringLiteral("/glib-2.0/settings/keyfile");

    struct Case {
        const char *stored; // the user's key file; null: none
        const char *answer;
    };
    const Case cases[] = {
        {nullptr, "enabled"},
        {"[org/gnome/desktop/interface]\nenable-animations=false\n", "disabled"},
        {"[org/gnome/desktop/interface]\nenable-animations=true\n", "enabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing stored");
        QFile::remove(keyFile);
        if (c.stored)
            write(keyFile, c.stored);
        EXPECT_EQ(answer(schemas), QLatin1String(c.answer));
    }

    // A desktop without the schema: no answer, and no abort.
    const QString empty = tempHome.home() + QStringLiteral("/no-schemas");
    QDir().mkpath(empty);
    EXPECT_EQ(answer(empty), QStringLiteral("none"));
}
