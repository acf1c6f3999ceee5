#include "gitviews/GitCredentialWindow.h"

#include "git/GitCredentialManager.h"
#include "settings/ui/GitPreferencesView.h"

#include "ToolWindowTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/TestSessionBus.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class GitCredentialWindowTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        bus = std::make_unique<TestSessionBus>(true);
        if (!bus->isReady())
            GTEST_SKIP() << "no secret service for the test: " << bus->failure().toStdString();
        sshDirectory = folder.path() + QStringLiteral("/ssh");
        manager = std::make_unique<GitCredentialManager>(sshDirectory);
        alerts = &ScriptedAlertPresenter::installNew();
    }
    void TearDown() override
    {
        views.clear();
        manager.reset();
        bus.reset();
    }

    GitCredentialWindow &open()
    {
        auto view = std::make_unique<GitCredentialWindow>();
        view->setCredentialManager(manager.get());
        view->show();
        views.push_back(std::move(view));
        settle(*views.back());
        return *views.back();
    }

    static void settle(GitCredentialWindow &view)
    {
        ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }, 30000));
    }

    void makeKey(const QString &name)
    {
        QDir().mkpath(sshDirectory);
        ASSERT_EQ(QProcess::execute(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "test",
                                                                   "-f", sshDirectory + QLatin1Char('/') + name}),
                  0);
    }

    // Opens the form with Add (or Edit), lets `fill` set it and presses Save.
    void submitForm(GitCredentialWindow &view, QToolButton *button,
                    const std::function<void(QWidget *)> &fill)
    {
        button->click();
        ASSERT_TRUE(waitUntil([&] { return openForm(&view) != nullptr; }, 30000));
        fill(&view);
        openForm(&view)->button(0)->click();
        settle(view);
    }

    static QStringList column(QTableWidget *table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts.append(table->item(row, column)->text());
        return texts;
    }

    QTemporaryDir folder;
    QString sshDirectory;
    std::unique_ptr<TestSessionBus> bus;
    std::unique_ptr<GitCredentialManager> manager;
    ScriptedAlertPresenter *alerts = nullptr;
    std::vector<std::unique_ptr<GitCredentialWindow>> views;
};

TEST_F(GitCredentialWindowTest, EmptyStoreAndNoKeys)
{
    GitCredentialWindow &view = open();
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("0 credentials stored \u2022 0 SSH keys available"));
    EXPECT_FALSE(view.editButton()->isEnabled());
    EXPECT_FALSE(view.deleteButton()->isEnabled());
    EXPECT_FALSE(view.clearAllButton()->isEnabled());
    EXPECT_EQ(view.tabView()->tabText(0), QStringLiteral("Stored Credentials"));
    EXPECT_EQ(view.tabView()->tabText(1), QStringLiteral("SSH Keys"));

    // Choosing an SSH key with no key pairs at all is refused.
    submitForm(view, view.addButton(), [](QWidget *window) {
        formControl<QLineEdit>(window, "url")->setText("git@example.com:org/repo.git");
        formControl<QComboBox>(window, "type")->setCurrentIndex(2);
    });
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Credential Error"));
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Please select an SSH key"));
    submitForm(view, view.addButton(), [](QWidget *window) {
        formControl<QLineEdit>(window, "url")->setText("   ");
    });
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Remote URL is required"));
    EXPECT_TRUE(manager->listStoredRemotes().isEmpty());
}

TEST_F(GitCredentialWindowTest, StoreEditAndRemoveInTheSecretService)
{
    makeKey(QStringLiteral("id_ed25519"));
    makeKey(QStringLiteral("work_key"));
    GitCredentialWindow &view = open();
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("0 credentials stored \u2022 2 SSH keys available"));
    QStringList defaults = column(view.sshKeysTableView(), 3);
    defaults.sort();
    EXPECT_EQ(defaults, QStringList({"", "\u2713"}));
    for (const QString &fingerprint : column(view.sshKeysTableView(), 2))
        EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:"))) << fingerprint.toStdString();

    // A password keeps its spaces; the user name does not.
    submitForm(view, view.addButton(), [](QWidget *window) {
        formControl<QLineEdit>(window, "url")->setText(" https://Example.com/Org/Repo.git ");
        formControl<QLineEdit>(window, "username")->setText(" me ");
        formControl<QLineEdit>(window, "password")->setText(" s3cret ");
    });
    const QString first = QStringLiteral("https://example.com/org/repo");
    std::optional<GitCredential> stored = manager->retrieveCredentials(first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, GitCredentialType::usernamePassword);
    EXPECT_EQ(stored->username, QStringLiteral("me"));
    EXPECT_EQ(stored->password, QStringLiteral(" s3cret "));
    EXPECT_EQ(stored->host, QStringLiteral("https://Example.com/Org/Repo.git"));

    // A token without a user name.
    submitForm(view, view.addButton(), [](QWidget *window) {
        formControl<QLineEdit>(window, "url")->setText("https://example.com/org/tool");
        formControl<QComboBox>(window, "type")->setCurrentIndex(1);
        EXPECT_EQ(formControl<QLabel>(window, "passwordLabel")->text(), QStringLiteral("Token:"));
        formControl<QLineEdit>(window, "password")->setText("ghp_token");
    });
    // An SSH key: the pop-up names the default key.
    submitForm(view, view.addButton(), [](QWidget *window) {
        formControl<QLineEdit>(window, "url")->setText("git@example.com:org/ssh.git");
        auto *type = formControl<QComboBox>(window, "type");
        type->setCurrentIndex(2);
        EXPECT_TRUE(formControl<QLineEdit>(window, "username")->isHidden());
        auto *keys = formControl<QComboBox>(window, "sshKey");
        const int index = keys->findText(QStringLiteral("id_ed25519 (default)"));
        ASSERT_GE(index, 0);
        keys->setCurrentIndex(index);
    });
    EXPECT_EQ(view.storedCredentials().size(), 3);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("3 credentials stored \u2022 2 SSH keys available"));
    const QStringList remotes = column(view.credentialsTableView(), 0);
    const int tool = int(remotes.indexOf(QStringLiteral("https://example.com/org/tool")));
    ASSERT_GE(tool, 0);
    EXPECT_EQ(view.credentialsTableView()->item(tool, 1)->text(), QStringLiteral("PAT"));
    EXPECT_EQ(view.credentialsTableView()->item(tool, 2)->text(), QStringLiteral("-"));
    const std::optional<GitCredential> ssh = manager->retrieveCredentials(QStringLiteral("git@example.com:org/ssh"));
    ASSERT_TRUE(ssh);
    EXPECT_EQ(ssh->sshKeyPath, sshDirectory + QStringLiteral("/id_ed25519"));
    EXPECT_FALSE(ssh->sshPassphrase);

    // Edit keeps the remote and may change the type.
    view.credentialsTableView()->selectRow(int(column(view.credentialsTableView(), 0).indexOf(first)));
    ASSERT_TRUE(view.editButton()->isEnabled());
    submitForm(view, view.editButton(), [&](QWidget *window) {
        auto *url = formControl<QLineEdit>(window, "url");
        EXPECT_EQ(url->text(), first);
        EXPECT_TRUE(url->isReadOnly());
        EXPECT_EQ(formControl<QLineEdit>(window, "password")->text(), QStringLiteral(" s3cret "));
        formControl<QComboBox>(window, "type")->setCurrentIndex(1);
        formControl<QLineEdit>(window, "password")->setText("new-token");
    });
    stored = manager->retrieveCredentials(first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, GitCredentialType::personalAccessToken);
    EXPECT_EQ(stored->token, QStringLiteral("new-token"));
    EXPECT_EQ(manager->listStoredRemotes().size(), 3);

    // Delete, with Cancel first.
    view.credentialsTableView()->selectRow(int(column(view.credentialsTableView(), 0).indexOf(first)));
    alerts->answer(1);
    view.deleteButton()->click();
    settle(view);
    EXPECT_TRUE(manager->retrieveCredentials(first));
    view.deleteButton()->click();
    settle(view);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Delete Credential"));
    EXPECT_FALSE(manager->retrieveCredentials(first));
    EXPECT_EQ(view.storedCredentials().size(), 2);

    view.clearAllButton()->click();
    settle(view);
    EXPECT_TRUE(manager->listStoredRemotes().isEmpty());
    EXPECT_EQ(view.credentialsTableView()->rowCount(), 0);
}

TEST_F(GitCredentialWindowTest, AChangeFromElsewhereShowsWithoutRefresh)
{
    GitCredentialWindow &view = open();
    manager->storeCredentials({GitCredentialType::personalAccessToken, "example.com", std::nullopt, std::nullopt,
                               QString("t0ken"), std::nullopt, std::nullopt},
                              QStringLiteral("https://example.com/a.git"));
    ASSERT_TRUE(waitUntil([&] { return view.storedCredentials().size() == 1 && !view.isBusy(); }, 30000));
    EXPECT_EQ(column(view.credentialsTableView(), 0), QStringList({"https://example.com/a"}));
    manager->deleteCredentials(QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(waitUntil([&] { return view.storedCredentials().isEmpty() && !view.isBusy(); }, 30000));
}

} // namespace

namespace {

TEST(GitCredentialWindowOpeningTest, ThePreferencesButtonOpensTheWindowOverThePreferences)
{
    TestSessionBus bus(false);
    if (!bus.isReady())
        GTEST_SKIP() << bus.failure().toStdString();
    GitPreferencesView::setCredentialManagerOpener(
        [](QWidget *opener) { GitCredentialWindow::showWindow(opener); });
    {
        GitPreferencesView pane;
        pane.show();
        ASSERT_TRUE(pane.manageCredentialsButton()->isEnabled());
        pane.manageCredentialsButton()->click();
        QPointer<GitCredentialWindow> window;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<GitCredentialWindow *>(widget))
                window = found;
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Credential Manager"));
        EXPECT_TRUE(window->isVisible());
        // No secret service answers on this bus: the status line says so.
        ASSERT_TRUE(waitUntil([&] { return !window->isBusy(); }, 30000));
        EXPECT_TRUE(window->statusLabel()->text().startsWith(QStringLiteral("Error loading credentials: ")));
        window->close();
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    }
    GitPreferencesView::setCredentialManagerOpener({});
    GitPreferencesView pane;
    EXPECT_FALSE(pane.manageCredentialsButton()->isEnabled());
}

} // namespace
