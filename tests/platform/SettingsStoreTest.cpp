#include "platform/SettingsStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class SettingsStoreTest : public TempHomeTest
{
protected:
    QString folder() const { return tempHome.configHome() + QStringLiteral("/Velmora"); }
    QString file() const { return folder() + QStringLiteral("/Velmora.conf"); }
};

} // namespace

TEST_F(SettingsStoreTest, TheFileIsPrivateWhateverItsFolderAllows)
{
    struct Case {
        const char *name;
        bool fileExists;
    };
    const Case cases[] = {{"new file in an open folder", false}, {"readable file in an open folder", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QFile::setPermissions(folder(), QFile::Permissions(0x7755)));
        if (c.fileExists) {
            QFile existing(file());
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write("[General]\nOld=1\n");
            existing.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
        }

        SettingsStore::setValue(QStringLiteral("CommandHistory"), QStringList{QStringLiteral("ls -la")});
        EXPECT_EQ(modeOf(file()), 0600);
        SettingsStore::setValue(QStringLiteral("Another"), 2);
        EXPECT_EQ(modeOf(file()), 0600) << "a rewrite keeps the mode";
        EXPECT_EQ(SettingsStore::value(QStringLiteral("CommandHistory")).toStringList(), QStringList{"ls -la"});
        EXPECT_EQ(SettingsStore::value(QStringLiteral("Old")).toInt(), c.fileExists ? 1 : 0);
    }
}

TEST_F(SettingsStoreTest, AWriteThatCannotReachTheFileIsReported)
{
    // A folder in the file's place cannot be written, not even by root.
    ASSERT_TRUE(QDir().mkpath(file()));
    QStringList reported;
    SettingsStore::setWriteFailureReporter([&reported](const QString &line) { reported << line; });
    SettingsStore::setValue(QStringLiteral("ShowStatusBar"), false);
    SettingsStore::remove(QStringLiteral("ShowToolbar"));
    SettingsStore::setWriteFailureReporter({});

    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.at(0), QStringLiteral("Failed to save settings: ") + file()
                                  + QStringLiteral(" cannot be written; the value of \"ShowStatusBar\" was not saved "
                                                   "and the file keeps its earlier values"));
    EXPECT_TRUE(reported.at(1).contains(QStringLiteral("the removal of \"ShowToolbar\" was not saved")));
}

TEST_F(SettingsStoreTest, JsonValuesTellMissingFromBroken)
{
    struct Case {
        const char *stored; // null: not set
        bool parsed;
        bool error;
    };
    const Case cases[] = {
        {nullptr, false, false},
        {"[\"a\",1]", true, false},
        {"{\"k\":true}", true, false},
        {"{\"k\":", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "unset");
        SettingsStore::remove(QStringLiteral("Json"));
        if (c.stored)
            SettingsStore::setValue(QStringLiteral("Json"), QString::fromUtf8(c.stored));
        QString error;
        const std::optional<QJsonDocument> document = SettingsStore::jsonValue(QStringLiteral("Json"), &error);
        EXPECT_EQ(document.has_value(), c.parsed);
        if (document) {
            EXPECT_EQ(document->toJson(QJsonDocument::Compact), QByteArray(c.stored));
        }
        EXPECT_EQ(error.startsWith(QStringLiteral("The data is not valid JSON: ")), c.error) << error.toStdString();
    }
}
