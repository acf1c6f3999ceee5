#include "gitviews/GitCloneSheet.h"

#include "settings/PreferencesManager.h"

#include "git/GitCredentialManager.h"

#include "../git/GitDaemon.h"
#include "../git/PasswordGitServer.h"
#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestSessionBus.h"
#include "support/UserInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Each test keeps its own settings (the recent addresses), whatever ran before it in the process.
class GitCloneSheetTest : public TempHomeTest
{
};

struct CloneSheet {
    std::unique_ptr<GitCloneSheet> view = std::make_unique<GitCloneSheet>();
    QList<std::optional<QString>> completions;

    explicit CloneSheet(const std::optional<QString> &destination = std::nullopt)
    {
        view->setPresetDestination(destination);
        view->setCompletionHandler([this](const std::optional<QString> &folder) { completions.append(folder); });
        view->loadViewIfNeeded();
    }

    void fill(const QString &url, const QString &name)
    {
        view->urlComboBox()->setEditText(url);
        view->nameTextField()->setText(name);
    }
};

TEST_F(GitCloneSheetTest, ExtractRepositoryName)
{
    const struct {
        QString url;
        std::optional<QString> name;
    } cases[] = {
        {"https://example.org/owner/name.git", "name"},
        {"https://example.org/owner/name/", "name"},
        {"https://example.org/owner/name.git/", "name.git"}, // ".git" goes only at the very end
        {"git@example.org:owner/name.git", "name"},
        {"git@example.org:name.git", "git@example.org:name"},
        {"https://example.org/owner/name.GIT", "name.GIT"},
        {"https://example.org/owner/name.git  ", "name.git  "}, // the spaces are part of the text
        {"", std::nullopt},
        {".git", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitCloneSheet::extractRepositoryName(c.url), c.name) << c.url.toStdString();
}

TEST_F(GitCloneSheetTest, EveryAddressEditSuggestsTheName)
{
    GitFixture fixture;
    CloneSheet sheet(fixture.path());
    EXPECT_EQ(sheet.view->destinationTextField()->text(), fixture.path());
    EXPECT_TRUE(sheet.view->cloneSubmodulesCheckbox()->isChecked());
    sheet.view->nameTextField()->setText(QStringLiteral("typed"));
    sheet.view->urlComboBox()->setEditText(QStringLiteral("https://example.org/owner/project.git"));
    EXPECT_EQ(sheet.view->nameTextField()->text(), QStringLiteral("project"));
    sheet.view->urlComboBox()->setEditText(QStringLiteral(".git"));
    EXPECT_EQ(sheet.view->nameTextField()->text(), QStringLiteral("project")) << "no suggestion leaves the name";
}

TEST_F(GitCloneSheetTest, DefaultDestinationIsDocumentsWhenThereIsOne)
{
    {
        CloneSheet sheet;
        EXPECT_EQ(sheet.view->destinationTextField()->text(), QDir::homePath());
    }
    QDir::home().mkdir(QStringLiteral("Documents"));
    CloneSheet sheet;
    EXPECT_EQ(sheet.view->destinationTextField()->text(), QDir::home().filePath(QStringLiteral("Documents")));
}

TEST_F(GitCloneSheetTest, ValidationStopsAtTheFirstProblem)
{
    GitFixture fixture;
    fixture.write(QStringLiteral("dest/taken"), "a file\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    const struct {
        QString url;
        QString destination;
        QString name;
        QString problem;
    } cases[] = {
        {"  ", fixture.path("dest"), "n", "Please enter a repository URL"},
        {"git://127.0.0.1:1/r.git", " ", "n", "Please select a destination folder"},
        {"git://127.0.0.1:1/r.git", fixture.path("dest"), "", "Please enter a name for the repository folder"},
        {"git://127.0.0.1:1/r.git", "~", "n", "Destination folder does not exist"},
        {"git://127.0.0.1:1/r.git", fixture.path("nowhere"), "n", "Destination folder does not exist"},
        {"git://127.0.0.1:1/r.git", fixture.path("dest"), "taken",
         "A folder named 'taken' already exists in the destination"},
    };
    for (const auto &c : cases) {
        CloneSheet sheet;
        sheet.view->destinationTextField()->setText(c.destination);
        sheet.fill(c.url, c.name);
        sheet.view->cloneButton()->click();
        EXPECT_EQ(sheet.view->statusLabel()->text(), c.problem);
        EXPECT_FALSE(sheet.view->statusLabel()->isHidden());
        EXPECT_FALSE(sheet.view->isCloning());
        EXPECT_TRUE(sheet.completions.isEmpty());
    }
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_FALSE(QFileInfo::exists(fixture.path("dest/n")));
}

TEST_F(GitCloneSheetTest, ClonesFromGitDaemonAndRemembersTheAddressOnce)
{
    RemoteSetup setup;
    GitDaemon daemon(setup.fixture.path());
    ASSERT_TRUE(daemon.isReady());
    const QString url = daemon.url(QStringLiteral("origin.git"));
    PreferencesManager::shared().addRecentRepositoryURL(QStringLiteral("https://example.org/older.git"));
    PreferencesManager::shared().addRecentRepositoryURL(url);
    auto &alerts = ScriptedAlertPresenter::installNew();

    CloneSheet sheet(setup.fixture.path());
    ASSERT_EQ(sheet.view->urlComboBox()->count(), 2);
    EXPECT_EQ(sheet.view->urlComboBox()->itemText(0), url);
    sheet.view->urlComboBox()->setEditText(url);
    EXPECT_EQ(sheet.view->nameTextField()->text(), QStringLiteral("origin"));
    sheet.view->nameTextField()->setText(QStringLiteral("copy"));
    alerts.answer(0); // "Open Repository"
    sheet.view->cloneButton()->click();
    EXPECT_TRUE(sheet.view->isCloning());
    EXPECT_FALSE(sheet.view->urlComboBox()->isEnabled());
    EXPECT_TRUE(sheet.view->cancelActionButton()->isEnabled()) << "Cancel ends a running clone";
    ASSERT_TRUE(waitUntil([&] { return !sheet.completions.isEmpty(); }, 60000));

    const QString folder = setup.fixture.path("copy");
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Clone Successful"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Repository cloned to:\n") + folder);
    EXPECT_EQ(alerts.shown().back().buttons, QStringList({"Open Repository", "Close"}));
    EXPECT_EQ(sheet.completions, (QList<std::optional<QString>>{folder}));
    EXPECT_EQ(setup.fixture.git(folder, {"rev-parse", "HEAD"}), setup.fixture.git(setup.work, {"rev-parse", "HEAD"}));
    // Already listed: moved to the top, listed once.
    EXPECT_EQ(PreferencesManager::shared().recentRepositoryURLs(),
              QStringList({url, QStringLiteral("https://example.org/older.git")}));
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_EQ(sheet.completions.size(), 1);
}

TEST_F(GitCloneSheetTest, FailureKeepsTheSheetOpenAndTheRecentListAlone)
{
    RemoteSetup setup;
    GitDaemon daemon(setup.fixture.path());
    ASSERT_TRUE(daemon.isReady());
    auto &alerts = ScriptedAlertPresenter::installNew();

    CloneSheet sheet(setup.fixture.path());
    sheet.fill(daemon.url(QStringLiteral("missing.git")), QStringLiteral("missing"));
    sheet.view->cloneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.view->isCloning(); }, 60000));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Clone Failed"));
    EXPECT_EQ(sheet.view->statusLabel()->text(), QStringLiteral("Error: ") + alerts.shown().back().message);
    EXPECT_EQ(sheet.view->statusLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(sheet.view->cloneButton()->isEnabled());
    EXPECT_TRUE(sheet.view->urlComboBox()->isEnabled());
    EXPECT_TRUE(sheet.view->progressLabel()->text().isEmpty());
    EXPECT_TRUE(sheet.completions.isEmpty());
    EXPECT_TRUE(PreferencesManager::shared().recentRepositoryURLs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(setup.fixture.path("missing")));
}

TEST_F(GitCloneSheetTest, CancelEndsTheCloneRemovesItsFolderAndReportsOnce)
{
    // A server that accepts and never answers: the clone waits until it is ended.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    GitFixture fixture;
    auto &alerts = ScriptedAlertPresenter::installNew();
    CloneSheet sheet(fixture.path());
    sheet.fill(QStringLiteral("git://127.0.0.1:%1/r.git").arg(silent.serverPort()), QStringLiteral("partial"));
    sheet.view->cloneButton()->click();
    const QString folder = fixture.path("partial");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder); }, 20000));

    sheet.view->cancelActionButton()->click();
    EXPECT_EQ(sheet.completions, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }, 20000)) << "the partial folder is removed";
    ASSERT_TRUE(finishBackgroundWork()) << "the ended clone finishes";
    EXPECT_EQ(sheet.completions.size(), 1) << "the completion runs once";
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(PreferencesManager::shared().recentRepositoryURLs().isEmpty());
}

// Closing the sheet's window in another way while git clones ends the clone too.
TEST_F(GitCloneSheetTest, AClosedSheetTakesItsCloneWithIt)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    GitFixture fixture;
    CloneSheet sheet(fixture.path());
    sheet.fill(QStringLiteral("git://127.0.0.1:%1/r.git").arg(silent.serverPort()), QStringLiteral("partial"));
    sheet.view->cloneButton()->click();
    const QString folder = fixture.path("partial");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder); }, 20000));
    sheet.view.reset();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }, 20000));
    EXPECT_TRUE(sheet.completions.isEmpty());
}

// The sheet offers to keep a password typed in the address; ticked, the password goes to the
// Secret Service for the remote, and to no settings file, log or configuration.
TEST_F(GitCloneSheetTest, OffersToKeepThePasswordOfTheAddressInTheSecretService)
{
    TestSessionBus bus(true);
    if (!bus.isReady())
        GTEST_SKIP() << "no secret service for the test: " << bus.failure().toStdString();
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    const QString secret = PasswordGitServer::uniquePassword("sheet-");
    PasswordGitServer http(fixture.path("served"), secret);
    ASSERT_TRUE(http.isReady());
    auto &alerts = ScriptedAlertPresenter::installNew();
    alerts.answer(1); // "Close"

    QList<std::optional<QString>> completions;
    QPointer<GitCloneSheet> sheet = GitCloneSheet::present(
        fixture.path(), nullptr, [&](const std::optional<QString> &folder) { completions.append(folder); });
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    ASSERT_TRUE(UserInput::activate(sheet));
    QCheckBox *keep = sheet->keepPasswordCheckbox();
    UserInput::click(sheet->urlComboBox());
    ASSERT_TRUE(UserInput::type(http.url("project.git")));
    EXPECT_FALSE(keep->isVisible()) << "nothing to keep in an address without a password";
    sheet->urlComboBox()->lineEdit()->clear();
    ASSERT_TRUE(UserInput::type(http.url("project.git", "alice:" + secret)));
    ASSERT_TRUE(keep->isVisible());
    EXPECT_FALSE(keep->isChecked()) << "kept only when asked";
    UserInput::click(keep);
    ASSERT_TRUE(keep->isChecked());
    UserInput::click(sheet->cloneButton());
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 60000));

    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, QStringLiteral("Clone Successful"));
    EXPECT_EQ(alerts.shown().back().message, QStringLiteral("Repository cloned to:\n") + fixture.path("project"));
    const std::optional<GitCredential> kept = GitCredentialManager().retrieveCredentials(http.url("project.git"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->type, GitCredentialType::usernamePassword);
    EXPECT_EQ(kept->username, QString("alice"));
    EXPECT_EQ(kept->password, secret);
    EXPECT_EQ(PreferencesManager::shared().recentRepositoryURLs(), QStringList{http.url("project.git")});
    EXPECT_FALSE(http.requests().contains("HIT")) << http.requests().constData();
    // Neither the settings nor anything else in the home folder or the clone holds the password
    // (the keyring's own file keeps it encrypted).
    for (const QString &root : {tempHome.home(), fixture.path("project")}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.fileName().endsWith(QLatin1String(".keyring")) || !file.open(QIODevice::ReadOnly))
                continue;
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
        }
    }
}

} // namespace
