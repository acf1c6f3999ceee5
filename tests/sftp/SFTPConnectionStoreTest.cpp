#include "platform/NotificationHub.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPConnectionStore.h"
#include "support/TempHome.h"
#include "support/TestSessionBus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Captures the store's log lines and counts its change notifications.
class StoreTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) {
            QMutexLocker lock(&m_mutex);
            if (record.channel == QLatin1String("SFTPConnectionStore"))
                m_lines.append(record.message);
        });
        m_token = NotificationHub::shared().observe(SFTPConnectionStore::didChangeNotification, nullptr,
                                                    [this](const NotificationHub::Notification &) { ++changes; });
    }
    void TearDown() override
    {
        NotificationHub::shared().remove(m_token);
        SystemLog::setSinkForTesting({});
    }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    static QJsonArray storedArray()
    {
        return QJsonDocument::fromJson(SettingsStore::value(SFTPConnectionStore::connectionsKey).toString().toUtf8()).array();
    }
    static SFTPConnection server(const QString &name, std::optional<QString> group = std::nullopt)
    {
        SFTPConnection connection = SFTPConnection::make(name, "h.example", 22, "u", SFTPAuthMethod::password());
        connection.group = group;
        return connection;
    }

    int changes = 0;

private:
    QMutex m_mutex;
    QStringList m_lines;
    NotificationHub::Token m_token = 0;
};

// With a real secret service on a private bus.
class StoreWithSecretsTest : public StoreTest
{
protected:
    void SetUp() override
    {
        bus = std::make_unique<TestSessionBus>(true);
        if (!bus->isReady())
            GTEST_SKIP() << "no secret service for the test: " << bus->failure().toStdString();
        StoreTest::SetUp();
    }
    void TearDown() override
    {
        StoreTest::TearDown();
        bus.reset();
    }
    std::unique_ptr<TestSessionBus> bus;
};

} // namespace

TEST_F(StoreTest, StartsEmptyAndSilentWithoutAStoredList)
{
    SFTPConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(StoreTest, OneUnreadableRecordCostsOnlyItselfAndIsWrittenBack)
{
    const SFTPConnection good = server("Good");
    QJsonObject broken = server("Broken").toJson();
    broken.remove("autoConnect");
    SettingsStore::setValue(SFTPConnectionStore::connectionsKey,
                            QString::fromUtf8(QJsonDocument(QJsonArray{good.toJson(), broken}).toJson()));

    SFTPConnectionStore store;
    ASSERT_EQ(store.connections().size(), 1);
    EXPECT_EQ(store.connections().first().name, "Good");
    EXPECT_TRUE(lines().filter("Failed to load SFTP connections: ").size() == 1) << lines().join("\n").toStdString();

    store.addConnection(server("New"));
    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(2).toObject(), broken); // kept as it was
    SFTPConnectionStore reloaded;
    EXPECT_EQ(reloaded.connections().size(), 2);
}

TEST_F(StoreTest, AStoredValueThatIsNoListIsSetAsideBeforeItIsReplaced)
{
    SettingsStore::setValue(SFTPConnectionStore::connectionsKey, QStringLiteral("{not json"));
    SFTPConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_EQ(SettingsStore::value(SFTPConnectionStore::connectionsKey).toString(), "{not json");

    store.addConnection(server("New"));
    EXPECT_EQ(SettingsStore::value(SFTPConnectionStore::unreadableKey).toString(), "{not json");
    EXPECT_EQ(storedArray().size(), 1);
}

TEST_F(StoreTest, GroupsTagsAndOrderFollowTheConnections)
{
    SFTPConnectionStore store;
    const SFTPConnection work1 = server("w1", "Work");
    const SFTPConnection home = server("h", "home");
    const SFTPConnection work2 = server("w2", "Work");
    const SFTPConnection loose = server("loose");
    for (const SFTPConnection &c : {work1, home, work2, loose})
        store.addConnection(c);
    EXPECT_EQ(store.allGroups(), QStringList({"Work", "home"}));
    EXPECT_EQ(changes, 4);

    store.setColorTag(QString("Green"), home.id);
    store.renameGroup("Work", "Office");
    store.renameGroup("Nobody", "Else"); // nothing has it: no change, no notification
    store.deleteGroup("home");
    EXPECT_EQ(changes, 7);
    const QUuid stranger = QUuid::createUuid();
    store.setGroup(QString("Lab"), stranger);
    EXPECT_TRUE(lines().contains("Cannot set group - connection not found: " + SFTPConnection::uuidText(stranger)));

    SFTPConnectionStore reloaded;
    ASSERT_EQ(reloaded.connections().size(), 4);
    EXPECT_EQ(reloaded.connections()[0].group, QString("Office"));
    EXPECT_EQ(reloaded.connections()[1].group, std::nullopt);
    EXPECT_EQ(reloaded.connections()[1].colorTag, QString("Green"));
    EXPECT_EQ(reloaded.allGroups(), QStringList({"Office"}));

    // Used connections come first; never-used ones by their creation.
    reloaded.markUsed(loose.id);
    EXPECT_EQ(changes, 7);
    QList<SFTPConnection> ordered = reloaded.connections();
    std::sort(ordered.begin(), ordered.end(), SFTPConnectionStore::isMoreRecentlyUsed);
    EXPECT_EQ(ordered.first().id, loose.id);
    EXPECT_FALSE(SFTPConnectionStore::isMoreRecentlyUsed(ordered.first(), ordered.first()));
}

TEST_F(StoreTest, UnknownIdsChangeNothing)
{
    SFTPConnectionStore store;
    store.addConnection(server("a"));
    const int before = changes;
    const QJsonArray stored = storedArray();
    SFTPConnection stranger = server("stranger");
    store.updateConnection(stranger, QString("secret"));
    store.removeConnection(stranger.id);
    store.markUsed(stranger.id);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(storedArray(), stored);
    EXPECT_TRUE(lines().contains("Cannot update connection - not found: " + stranger.idText()));
}

TEST_F(StoreTest, KeyPathsComeFromTheReadOnlyDictionary)
{
    SFTPConnectionStore store;
    const QUuid id = QUuid::createUuid();
    SettingsStore::setValue(SFTPConnectionStore::keyPathsKey,
                            QStringLiteral(R"({"%1":"/home/u/.ssh/id_ed25519"})").arg(SFTPConnection::uuidText(id)));
    EXPECT_EQ(store.keyPath(id), QString("/home/u/.ssh/id_ed25519"));
    EXPECT_EQ(store.keyPath(QUuid::createUuid()), std::nullopt);
    SettingsStore::setValue(SFTPConnectionStore::keyPathsKey,
                            QStringLiteral(R"({"%1":"/k","other":7})").arg(SFTPConnection::uuidText(id)));
    EXPECT_EQ(store.keyPath(id), std::nullopt);
}

TEST_F(StoreWithSecretsTest, PasswordsRoundTripThroughTheSecretService)
{
    SFTPConnectionStore store;
    const SFTPConnection a = server("a");
    const SFTPConnection b = server("b");
    store.addConnection(a, QString("  spaced pass\t"));
    store.addConnection(b, QString(" \t "));
    EXPECT_EQ(store.getPassword(a.id), QString("  spaced pass\t"));
    EXPECT_EQ(store.getPassword(b.id), std::nullopt); // blank passwords are not stored
    EXPECT_EQ(changes, 2);

    store.updateConnection(a, QString("second"));
    EXPECT_EQ(store.getPassword(a.id), QString("second"));
    store.savePassword("\t", a.id); // blank: the stored one stays
    EXPECT_EQ(store.getPassword(a.id), QString("second"));

    // Stored under the documented attributes, where other tools find it too.
    const SecretStore::LookupResult raw = SecretStore::find("com.velmora.sftp", a.idText());
    EXPECT_EQ(raw.status, SecretStore::Success);
    EXPECT_EQ(raw.secret, QByteArray("second"));

    store.removeConnection(a.id);
    EXPECT_EQ(store.getPassword(a.id), std::nullopt);
    for (const QString &line : lines()) {
        EXPECT_FALSE(line.contains("second")) << line.toStdString();
        EXPECT_FALSE(line.contains("spaced pass")) << line.toStdString();
    }
    EXPECT_FALSE(SettingsStore::value(SFTPConnectionStore::connectionsKey).toString().contains("second"));
}

TEST_F(StoreTest, WithoutASecretServicePasswordsFailAndAreNeverKeptElsewhere)
{
    TestSessionBus bareBus(false);
    if (!bareBus.isReady())
        GTEST_SKIP() << bareBus.failure().toStdString();
    SFTPConnectionStore store;
    const SFTPConnection a = server("a");
    store.addConnection(a, QString("hunter2"));
    EXPECT_EQ(store.connections().size(), 1);
    EXPECT_EQ(store.getPassword(a.id), std::nullopt);
    // Each failure is logged once, saying in the Secret Service's terms why.
    const QStringList saveFailures = lines().filter("Failed to save password to the keyring: ");
    const QStringList readFailures = lines().filter("Failed to retrieve password from the keyring: ");
    ASSERT_EQ(saveFailures.size(), 1) << lines().join("\n").toStdString();
    ASSERT_EQ(readFailures.size(), 1) << lines().join("\n").toStdString();
    EXPECT_TRUE(saveFailures.first().contains("no Secret Service")) << saveFailures.first().toStdString();
    EXPECT_TRUE(readFailures.first().contains("no Secret Service")) << readFailures.first().toStdString();
    EXPECT_FALSE(SettingsStore::value(SFTPConnectionStore::connectionsKey).toString().contains("hunter2"));
}
