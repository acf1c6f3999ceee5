#include "sftp/SFTPConnection.h"
#include "sftp/SFTPConnectionState.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPError.h"
#include "sftp/SFTPFileItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

const char *completeConnection = R"({"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","name":"Build box","host":"build.example",
    "port":2222,"username":"deploy","authMethod":{"publicKey":{"keyPath":"/home/me/.ssh/id_ed25519"}},
    "defaultPath":"/srv","dateCreated":"2024-03-01T10:20:30Z","dateLastUsed":"2024-03-02T11:00:00Z",
    "autoConnect":false,"group":"Work","colorTag":"Blue"})";

} // namespace

TEST(SFTPConnectionJson, ReadsEveryFieldAndWritesTheSameObjectBack)
{
    const std::optional<SFTPConnection> connection = SFTPConnection::fromJson(object(completeConnection));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->idText(), "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(connection->port, 2222);
    EXPECT_EQ(connection->authMethod, SFTPAuthMethod::publicKey("/home/me/.ssh/id_ed25519"));
    EXPECT_EQ(connection->defaultPath, QString("/srv"));
    EXPECT_EQ(connection->dateCreated, QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(connection->group, QString("Work"));
    EXPECT_EQ(connection->colorTag, QString("Blue"));
    EXPECT_EQ(connection->toJson(), object(completeConnection));
}

TEST(SFTPConnectionJson, AcceptsAndRejectsByTheTable)
{
    struct Case {
        const char *what;
        const char *json;
        bool accepted;
        const char *errorPart; // for rejections
        double port = 22;
    };
    const char *base = R"("id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","name":"n","host":"h","port":22,"username":"u")";
    const Case cases[] = {
        {"optional members missing", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true})", true, ""},
        {"optional members null", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true,"defaultPath":null,"dateLastUsed":null,"group":null,"colorTag":null})", true, ""},
        {"unknown members ignored", R"(,"authMethod":{"password":{},"legacy":1},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true,"extra":"x"})", true, ""},
        {"zone offset", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T12:20:30+02:00","autoConnect":true})", true, ""},
        {"no autoConnect", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30Z"})", false, "autoConnect"},
        {"fractional seconds", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30.5Z","autoConnect":true})", false, "ISO8601"},
        {"no zone", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30","autoConnect":true})", false, "ISO8601"},
        {"empty auth object", R"(,"authMethod":{},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true})", false, "Invalid number of keys found, expected one."},
        {"both auth members", R"(,"authMethod":{"password":{},"publicKey":{"keyPath":"k"}},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true})", false, "Invalid number of keys found, expected one."},
        {"key without path", R"(,"authMethod":{"publicKey":{}},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true})", false, "keyPath"},
        {"fractional port", R"(,"authMethod":{"password":{}},"dateCreated":"2024-03-01T10:20:30Z","autoConnect":true})", false, "port", 22.5},
    };
    for (const Case &c : cases) {
        const QByteArray json = QByteArray("{") + base + c.json;
        QJsonObject parsed = object(json.constData());
        parsed.insert("port", c.port);
        QString error;
        const std::optional<SFTPConnection> connection = SFTPConnection::fromJson(parsed, &error);
        EXPECT_EQ(connection.has_value(), c.accepted) << c.what << ": " << error.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << c.what << ": " << error.toStdString();
        }
    }
}

TEST(SFTPConnectionJson, AbsentOptionalFieldsStayOutOfTheWrittenObject)
{
    SFTPConnection connection = SFTPConnection::make("n", "h", 22, "u", SFTPAuthMethod::password());
    const QJsonObject written = connection.toJson();
    for (const char *key : {"defaultPath", "dateLastUsed", "group", "colorTag"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
    EXPECT_EQ(written.value("authMethod").toObject(), object(R"({"password":{}})"));
    // Dates keep whole seconds only.
    const std::optional<SFTPConnection> back = SFTPConnection::fromJson(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dateCreated.toSecsSinceEpoch(), connection.dateCreated.toSecsSinceEpoch());
    EXPECT_EQ(back->dateCreated.time().msec(), 0);
}

TEST(SFTPValueEquality, ComparesEveryFieldAndCase)
{
    const SFTPConnection a = SFTPConnection::make("n", "h", 22, "u", SFTPAuthMethod::publicKey("/k1"));
    SFTPConnection tagged = a;
    tagged.colorTag = "Red";
    SFTPConnection otherKey = a;
    otherKey.authMethod = SFTPAuthMethod::publicKey("/k2");
    EXPECT_EQ(a, SFTPConnection(a));
    EXPECT_NE(a, tagged);
    EXPECT_NE(a, otherKey);
    EXPECT_NE(SFTPAuthMethod::password(), SFTPAuthMethod::publicKey(""));
    EXPECT_EQ(SFTPConnectionState::connected(), SFTPConnectionState::connected());
    EXPECT_NE(SFTPConnectionState::error("a"), SFTPConnectionState::error("b"));
    EXPECT_NE(SFTPConnectionState::disconnected(), SFTPConnectionState::error(""));
}

TEST(SFTPFileItem, ExtensionIsTheTextAfterTheLastDotOfAFile)
{
    struct Case {
        const char *name;
        bool folder;
        std::optional<QString> extension;
    };
    const Case cases[] = {
        {"backup.tar.gz", false, QString("gz")},
        {"Makefile", false, std::nullopt},
        {"release.d", true, std::nullopt},
        {"trailing.", false, std::nullopt},
        {".bashrc", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SFTPFileItem item;
        item.name = c.name;
        item.isDirectory = c.folder;
        EXPECT_EQ(item.fileExtension(), c.extension) << c.name;
    }
}

TEST(SFTPDragData, CarriesTheEntriesAndTheConnectionThroughJson)
{
    const SFTPConnection connection = SFTPConnection::make("Server", "h", 22, "u", SFTPAuthMethod::password());
    SFTPFileItem file;
    file.name = "a.txt";
    file.path = "/srv/a.txt";
    file.size = 12;
    file.connectionId = QUuid::createUuid(); // the payload takes the connection's id, not this
    SFTPFileItem folder;
    folder.name = "docs";
    folder.path = "/srv/docs";
    folder.isDirectory = true;
    const SFTPDragData payload({file, folder}, connection);
    EXPECT_EQ(payload.connectionId, connection.id);
    EXPECT_EQ(payload.fileNames, QList<QString>({"a.txt", "docs"}));

    QMimeData mime;
    mime.setData(SFTPDragData::pasteboardType, payload.toJson());
    const std::optional<SFTPDragData> read = SFTPDragData::fromMimeData(&mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, payload);
    const QList<SFTPFileItem> items = read->fileItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].path, "/srv/docs");
    EXPECT_TRUE(items[1].isDirectory);
    EXPECT_EQ(items[0].connectionId, connection.id);
    EXPECT_FALSE(items[0].permissions);
}

TEST(SFTPDragData, RejectsWhatIsNotAPayload)
{
    QMimeData withoutType;
    withoutType.setText("hello");
    EXPECT_FALSE(SFTPDragData::fromMimeData(&withoutType));
    for (const char *json : {"not json", "[]", R"({"connectionId":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})",
                             R"({"connectionId":"x","remotePaths":[],"fileNames":[],"isDirectory":[],"fileSizes":[],"connectionName":"n"})",
                             R"({"connectionId":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","remotePaths":[1],"fileNames":[],"isDirectory":[],"fileSizes":[],"connectionName":"n"})"})
        EXPECT_FALSE(SFTPDragData::fromJson(json)) << json;
}

TEST(SFTPDragData, ListsOfUnequalLengthAreCutToTheShortest)
{
    SFTPDragData payload;
    payload.connectionId = QUuid::createUuid();
    payload.remotePaths = {"/a", "/b", "/c"};
    payload.fileNames = {"a", "b"};
    payload.isDirectory = {false, false, false};
    payload.fileSizes = {1, 2, 3};
    EXPECT_EQ(payload.fileItems().size(), 2);
}

TEST(SFTPError, DescriptionsAreTheFixedTexts)
{
    EXPECT_EQ(SFTPError::connectionFailed("x").errorDescription(), "Connection failed: x");
    EXPECT_EQ(SFTPError::operationFailed("No such file").errorDescription(), "Operation failed: No such file");
    EXPECT_EQ(SFTPError::fileNotFound("x").errorDescription(), "File not found: x");
    EXPECT_EQ(SFTPError::permissionDenied("x").errorDescription(), "Permission denied: x");
    EXPECT_EQ(SFTPError::notConnected().errorDescription(), "Not connected to the SFTP server");
    EXPECT_EQ(SFTPError::authenticationFailed().errorDescription(), "Authentication failed. Please check your credentials.");
    EXPECT_EQ(SFTPError::transferCancelled().errorDescription(), "Transfer was cancelled");
}
