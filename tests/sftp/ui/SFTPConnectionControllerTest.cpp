#include "../SFTPServerFixture.h"

#include "sftp/SFTPConnectionStore.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class SFTPConnectionSheetTest : public TempHomeTest
{
protected:
    void SetUp() override { alerts = &ScriptedAlertPresenter::installNew(); }

    static void fill(SFTPConnectionController &sheet, const QString &name, const QString &host, const QString &port,
                     const QString &user)
    {
        sheet.nameField()->setText(name);
        sheet.hostField()->setText(host);
        sheet.portField()->setText(port);
        sheet.usernameField()->setText(user);
    }

    ScriptedAlertPresenter *alerts = nullptr;
};

TEST_F(SFTPConnectionSheetTest, ValidationListsEveryFailedCheckInOneAlert)
{
    QFile key(tempHome.home() + "/id_test");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.close();
    const struct {
        const char *name, *host, *port, *user;
        int method;
        const char *keyPath;
        QStringList messages;
    } cases[] = {
        {"", " ", "abc", "\t", 0, "", {"Name is required", "Host is required", "Username is required", "Port must be a valid number"}},
        {"n", "h", "+22", "u", 0, "", {}},
        {"n", "h", "70000", "u", 0, "", {"Port must be between 1 and 65535"}},
        {"n", "h", "0", "u", 0, "", {"Port must be between 1 and 65535"}},
        {"n", "h", "22", "u", 1, "  ", {"Private key path is required for public key authentication"}},
        {"n", "h", "22", "u", 1, "~/missing_key", {"Private key file not found"}},
        {"n", "h", "22", "u", 1, "~/id_test  ", {}},
    };
    for (const auto &c : cases) {
        SFTPConnectionController sheet(std::nullopt);
        fill(sheet, c.name, c.host, c.port, c.user);
        sheet.authMethodPopup()->setCurrentIndex(c.method);
        sheet.keyPathField()->setText(c.keyPath);
        const size_t before = alerts->shown().size();
        EXPECT_EQ(sheet.validateFields(), c.messages.isEmpty()) << c.port;
        if (!c.messages.isEmpty()) {
            ASSERT_EQ(alerts->shown().size(), before + 1);
            EXPECT_EQ(alerts->shown().back().title, "Validation Error");
            EXPECT_EQ(alerts->shown().back().message, c.messages.join('\n'));
        }
    }
}

TEST_F(SFTPConnectionSheetTest, SaveHandsOnTheConnectionAndThePasswordExactlyAsTyped)
{
    SFTPConnectionController sheet(std::nullopt);
    EXPECT_EQ(sheet.saveButton()->text(), "Add");
    EXPECT_EQ(sheet.portField()->text(), "22");
    EXPECT_TRUE(sheet.keyPathField()->isHidden());
    EXPECT_FALSE(sheet.passwordField()->isHidden());
    fill(sheet, " Box ", "host.test", "+2222", "me");
    sheet.passwordField()->setText("  secret with blanks ");
    sheet.defaultPathField()->setText("   ");
    sheet.colorTagPopup()->setCurrentText("Teal");

    alerts->answer(0, "  Work  ");
    sheet.groupPopup()->setCurrentIndex(sheet.groupPopup()->count() - 1);
    sheet.groupChanged();
    EXPECT_EQ(sheet.groupPopup()->currentText(), "Work");
    EXPECT_EQ(sheet.groupPopup()->itemText(sheet.groupPopup()->count() - 1), "New Group...");

    std::optional<SFTPConnection> saved;
    std::optional<QString> password;
    int calls = 0;
    QObject::connect(&sheet, &SFTPConnectionController::saveRequested,
                     [&](const SFTPConnection &connection, const std::optional<QString> &typed) {
                         ++calls;
                         saved = connection;
                         password = typed;
                     });
    sheet.saveAction();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(saved->name, "Box");
    EXPECT_EQ(saved->port, 2222);
    EXPECT_EQ(saved->group, QString("Work"));
    EXPECT_EQ(saved->colorTag, QString("Teal"));
    EXPECT_FALSE(saved->defaultPath);
    EXPECT_EQ(password, QString("  secret with blanks "));
}

TEST_F(SFTPConnectionSheetTest, EditingShowsTheSavedValues)
{
    SFTPConnection keyed = SFTPConnection::make("Keyed", "h", 2200, "u", SFTPAuthMethod::publicKey("/keys/id"));
    keyed.colorTag = "Mauve";
    keyed.group = "Gone";
    SFTPConnectionController sheet(keyed);
    EXPECT_EQ(sheet.saveButton()->text(), "Save");
    EXPECT_EQ(sheet.authMethodPopup()->currentIndex(), 1);
    EXPECT_EQ(sheet.keyPathField()->text(), "/keys/id");
    EXPECT_FALSE(sheet.keyPathField()->isHidden());
    EXPECT_EQ(sheet.groupPopup()->currentText(), "None");
    EXPECT_EQ(sheet.buildConnection().id, keyed.id);
    // A tag the list does not name (the sidebar's "Red", or any other) survives an edit.
    EXPECT_EQ(sheet.colorTagPopup()->currentText(), "Mauve");
    EXPECT_EQ(sheet.buildConnection().colorTag, QString("Mauve"));

    keyed.colorTag = "Red";
    SFTPConnectionController red(keyed);
    EXPECT_EQ(red.buildConnection().colorTag, QString("Red"));
    red.colorTagPopup()->setCurrentText("None");
    EXPECT_FALSE(red.buildConnection().colorTag);

    keyed.colorTag = "Blue";
    SFTPConnectionController listed(keyed);
    EXPECT_EQ(listed.colorTagPopup()->count(), 8);
    EXPECT_EQ(listed.buildConnection().colorTag, QString("Blue"));
}

class SFTPConnectionTestButtonTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        SFTPServerTest::SetUp();
        alerts = &ScriptedAlertPresenter::installNew();
    }

    void runTest(SFTPConnectionController &sheet)
    {
        sheet.testConnection();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isTesting(); }, 60000));
    }

    void fillFor(SFTPConnectionController &sheet, const QString &password)
    {
        sheet.nameField()->setText("Loopback");
        sheet.hostField()->setText(server->host());
        sheet.portField()->setText(QString::number(server->port()));
        sheet.usernameField()->setText(TestSshServer::userName);
        sheet.passwordField()->setText(password);
    }

    ScriptedAlertPresenter *alerts = nullptr;
};

TEST_F(SFTPConnectionTestButtonTest, TestReportsSuccessAndFailureWithoutTouchingALiveSession)
{
    const QUuid live = connectedId();
    SFTPConnection saved = connectionFor();
    saved.id = live;
    SFTPConnectionController sheet(saved);
    fillFor(sheet, server->password());
    runTest(sheet);
    EXPECT_EQ(sheet.testStatusLabel()->text(), "Success!");
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(SFTPManager::shared().connectionState(live), SFTPConnectionState::connected())
        << "testing a saved server leaves its open session alone";

    sheet.passwordField()->setText(server->password() + " ");
    runTest(sheet);
    EXPECT_EQ(sheet.testStatusLabel()->text(), "Failed");
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().title, "Connection Failed");
}

TEST_F(SFTPConnectionTestButtonTest, AnUnknownHostKeyIsRecordedOnlyWhenAccepted)
{
    const QString knownHosts = tempHome.home() + "/.ssh/known_hosts";
    QFile::remove(knownHosts);
    SFTPConnectionController sheet(std::nullopt);
    fillFor(sheet, server->password());

    alerts->answer(0); // Cancel
    runTest(sheet);
    ASSERT_GE(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().front().title, "Unknown Host Key");
    EXPECT_TRUE(alerts->shown().front().message.contains(server->hostKeyFingerprint()));
    EXPECT_EQ(sheet.testStatusLabel()->text(), "Failed");
    EXPECT_FALSE(QFile::exists(knownHosts) && QFile(knownHosts).size() > 0);

    alerts->answer(1); // Accept
    runTest(sheet);
    EXPECT_EQ(sheet.testStatusLabel()->text(), "Success!");
    QFile recorded(knownHosts);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded.readAll().contains(QByteArray::number(server->port())));

    // A key that changed is refused with a warning and nothing is offered.
    ASSERT_TRUE(server->writeWrongKnownHost(tempHome.home()));
    const size_t before = alerts->shown().size();
    runTest(sheet);
    EXPECT_EQ(sheet.testStatusLabel()->text(), "Failed");
    ASSERT_EQ(alerts->shown().size(), before + 1) << "one alert, not a second one for the failure";
    EXPECT_EQ(alerts->shown().at(before).title, "Host Key Changed");
    EXPECT_EQ(alerts->shown().at(before).buttons, QStringList({"OK"}));
}
