#include "logging/ErrorAlertHelper.h"
#include "platform/NativePath.h"
#include "platform/SystemLog.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using Style = AlertPresenter::Style;

struct StartedProgram {
    QString program;
    QStringList arguments;
};

class ErrorAlertHelperTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) { logged.push_back(record); });
        helper.setProgramStarter([this](const QString &program, const QStringList &arguments) {
            started.push_back({program, arguments});
            return true;
        });
        helper.setFolderShower([this](const QUrl &folder) { shownFolders.push_back(folder); });
    }
    void TearDown() override { SystemLog::setSinkForTesting({}); }

    const AlertPresenter::Alert &waitForAlert(size_t count = 1)
    {
        EXPECT_TRUE(waitUntil([&] { return presenter.shown().size() >= count; }));
        return presenter.shown().at(count - 1);
    }

    ScriptedAlertPresenter &presenter = ScriptedAlertPresenter::installNew();
    ErrorAlertHelper helper;
    std::vector<SystemLog::Record> logged;
    std::vector<StartedProgram> started;
    std::vector<QUrl> shownFolders;
};

const PlatformError someError = PlatformError::generic(QStringLiteral("SomeDomain"), 7, QStringLiteral("It broke."));

// userMessage

struct UserMessageCase {
    QString domain;
    int code;
    QString expected;
};

void PrintTo(const UserMessageCase &c, std::ostream *os)
{
    *os << qPrintable(c.domain) << ' ' << c.code;
}

class UserMessageTest : public ::testing::TestWithParam<UserMessageCase>
{
};

TEST_P(UserMessageTest, explainsKnownCodesAndFallsBackToTheDescription)
{
    const UserMessageCase &c = GetParam();
    const PlatformError error = PlatformError::generic(c.domain, c.code, QStringLiteral("Own description."));
    EXPECT_EQ(ErrorAlertHelper::userMessage(error), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UserMessageTest,
    ::testing::Values(
        UserMessageCase{PlatformError::FileDomain, 4, "The file or folder no longer exists. It may have been moved or deleted."},
        UserMessageCase{PlatformError::FileDomain, 255, "The file is currently locked or in use by another application."},
        UserMessageCase{PlatformError::FileDomain, 257, "You don't have permission to read this item. Try asking the item's owner for access."},
        UserMessageCase{PlatformError::FileDomain, 513, "You don't have permission to modify this item. The file may be locked or on a read-only volume."},
        UserMessageCase{PlatformError::FileDomain, 516, "An item with the same name already exists at this location."},
        UserMessageCase{PlatformError::FileDomain, 640, "There isn't enough disk space to complete this operation."},
        UserMessageCase{PlatformError::FileDomain, 642, "This volume is read-only and cannot be modified."},
        UserMessageCase{PlatformError::NetworkDomain, -1009, "You are not connected to the internet."},
        UserMessageCase{PlatformError::NetworkDomain, -1003, "The server could not be found."},
        UserMessageCase{PlatformError::NetworkDomain, -1001, "The connection timed out. Please try again."},
        // Unknown codes, and known codes of another domain, keep the error's own text.
        UserMessageCase{PlatformError::FileDomain, 512, "Own description."},
        UserMessageCase{PlatformError::NetworkDomain, 4, "Own description."},
        UserMessageCase{PlatformError::PosixDomain, 4, "Own description."},
        UserMessageCase{PlatformError::FileDomain, -1001, "Own description."}));

// categorize and the generic alert

struct CategoryCase {
    QString domain;
    int code;
    ErrorCategory category;
    QString title;
    Style style;
};

void PrintTo(const CategoryCase &c, std::ostream *os)
{
    *os << qPrintable(c.domain) << ' ' << c.code;
}

class CategoryTest : public ErrorAlertHelperTest, public ::testing::WithParamInterface<CategoryCase>
{
};

TEST_P(CategoryTest, genericAlertTakesTitleAndStyleFromTheCategory)
{
    const CategoryCase &c = GetParam();
    const PlatformError error = PlatformError::generic(c.domain, c.code, QStringLiteral("desc"));
    EXPECT_EQ(ErrorAlertHelper::categorize(error), c.category);

    helper.handleError(error, QStringLiteral("Pull"));
    const AlertPresenter::Alert &alert = waitForAlert();
    EXPECT_EQ(alert.title, c.title);
    EXPECT_EQ(alert.style, c.style);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, CategoryTest,
    ::testing::Values(
        CategoryCase{PlatformError::FileDomain, 257, ErrorCategory::Permission, "Permission Denied", Style::Critical},
        CategoryCase{PlatformError::FileDomain, 513, ErrorCategory::Permission, "Permission Denied", Style::Critical},
        CategoryCase{PlatformError::FileDomain, 4, ErrorCategory::FileOperation, "File Operation Failed", Style::Warning},
        CategoryCase{PlatformError::FileDomain, 999, ErrorCategory::FileOperation, "File Operation Failed", Style::Warning},
        CategoryCase{PlatformError::NetworkDomain, -1001, ErrorCategory::Network, "Network Error", Style::Informational},
        CategoryCase{PlatformError::NetworkDomain, 257, ErrorCategory::Network, "Network Error", Style::Informational},
        CategoryCase{PlatformError::PosixDomain, 257, ErrorCategory::Generic, "Error", Style::Informational}));

TEST_F(ErrorAlertHelperTest, handleErrorRecordsAndLogsAtOnceAndShowsTheAlertAfterReturning)
{
    const PlatformError error = PlatformError::generic(PlatformError::NetworkDomain, PlatformError::TimedOut,
                                                       QStringLiteral("The request timed out."));
    helper.handleError(error, QStringLiteral("Git push"));

    EXPECT_TRUE(presenter.shown().empty());
    ASSERT_EQ(helper.recentErrors().size(), 1);
    EXPECT_EQ(helper.recentErrors().front().context, QStringLiteral("Git push"));
    EXPECT_EQ(helper.recentErrors().front().error.code, PlatformError::TimedOut);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].subsystem, QStringLiteral("com.velmora.app"));
    EXPECT_EQ(logged[0].channel, QStringLiteral("ErrorHandler"));
    EXPECT_EQ(logged[0].type, SystemLog::Type::Error);
    EXPECT_EQ(logged[0].message, QStringLiteral("[Git push] Error: The request timed out."));

    const AlertPresenter::Alert &alert = waitForAlert();
    EXPECT_EQ(alert.title, QStringLiteral("Network Error"));
    EXPECT_EQ(alert.style, Style::Informational);
    EXPECT_EQ(alert.message, QStringLiteral("Git push failed.\n\nThe connection timed out. Please try again."));
    EXPECT_EQ(alert.buttons, (QStringList{"OK", "Show in Logs"}));
    EXPECT_EQ(alert.parentWindow, nullptr);
}

TEST_F(ErrorAlertHelperTest, sheetUsesTheWindowOnlyWhileItStillExists)
{
    QObject window;
    helper.handleError(someError, QStringLiteral("Fetch"), &window);
    EXPECT_EQ(waitForAlert(1).parentWindow, &window);

    auto gone = std::make_unique<QObject>();
    helper.handleFileOperationError(someError, QStringLiteral("Copy"), std::nullopt, std::nullopt, gone.get());
    gone.reset();
    EXPECT_EQ(waitForAlert(2).parentWindow, nullptr);
}

TEST_F(ErrorAlertHelperTest, queuedAlertIsDroppedWhenTheHelperIsGone)
{
    {
        ErrorAlertHelper shortLived;
        shortLived.handleError(someError, QStringLiteral("Fetch"));
    }
    spinEventLoop(50);
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(ErrorAlertHelperTest, keepsOnlyTheNewestFiftyRecords)
{
    for (int i = 0; i < 51; ++i)
        helper.handleError(someError, QString::number(i));
    ASSERT_EQ(helper.recentErrors().size(), ErrorAlertHelper::maxStoredErrors);
    EXPECT_EQ(helper.recentErrors().front().context, QStringLiteral("1"));
    EXPECT_EQ(helper.recentErrors().back().context, QStringLiteral("50"));
}

TEST_F(ErrorAlertHelperTest, showInLogsButtonWritesTheDetailsAndOpensTheLogsApplication)
{
    presenter.answer(1);
    helper.handleError(someError, QStringLiteral("Checkout"));
    waitForAlert();

    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[1].message.startsWith(QStringLiteral("=== Velmora Error Details ===\nDate: ")));
    EXPECT_TRUE(logged[1].message.contains(QStringLiteral("\nContext: Checkout\n\nError Domain: SomeDomain\n")));
    EXPECT_EQ(logged[1].type, SystemLog::Type::Error);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("gnome-logs"));
    EXPECT_TRUE(started[0].arguments.isEmpty());
}

// File operation alerts

struct FileOperationCase {
    QString operation;
    std::optional<QUrl> source;
    std::optional<QUrl> destination;
    QString context;
    QString text;
};

void PrintTo(const FileOperationCase &c, std::ostream *os)
{
    *os << qPrintable(c.context);
}

class FileOperationTest : public ErrorAlertHelperTest, public ::testing::WithParamInterface<FileOperationCase>
{
};

TEST_P(FileOperationTest, contextAndInformativeTextNameSourceAndDestination)
{
    const FileOperationCase &c = GetParam();
    const PlatformError error = PlatformError::file(PlatformError::OutOfSpace, QStringLiteral("No space."));
    helper.handleFileOperationError(error, c.operation, c.source, c.destination);

    ASSERT_EQ(helper.recentErrors().size(), 1);
    EXPECT_EQ(helper.recentErrors().front().context, c.context);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, QStringLiteral("[FileOperation: %1] Error: No space.").arg(c.operation));

    const AlertPresenter::Alert &alert = waitForAlert();
    EXPECT_EQ(alert.title, c.operation + QStringLiteral(" Failed"));
    EXPECT_EQ(alert.message, c.text + QStringLiteral(".\n\nThere isn't enough disk space to complete this operation."));
    EXPECT_EQ(alert.style, Style::Warning);
    EXPECT_EQ(alert.buttons, (QStringList{"OK", "Show in Logs"}));
}

const QUrl report = QUrl::fromLocalFile(QStringLiteral("/home/ann/Report.pdf"));
const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/mnt/backup/Archive"));

INSTANTIATE_TEST_SUITE_P(
    Operations, FileOperationTest,
    ::testing::Values(
        FileOperationCase{"Move to Trash", std::nullopt, std::nullopt, "Move to Trash",
                          "The move to trash operation could not be completed"},
        FileOperationCase{"Copy", std::nullopt, archive, "Copy to '/mnt/backup/Archive'",
                          "The copy operation could not be completed to 'Archive'"},
        FileOperationCase{"Rename", report, std::nullopt, "Rename 'Report.pdf'", "Could not rename 'Report.pdf'"},
        FileOperationCase{"Move", report, archive, "Move 'Report.pdf' to '/mnt/backup/Archive'",
                          "Could not move 'Report.pdf' to 'Archive'"},
        // A folder URL with a trailing slash still names the folder.
        FileOperationCase{"Copy", report, QUrl::fromLocalFile(QStringLiteral("/mnt/backup/Archive/")),
                          "Copy 'Report.pdf' to '/mnt/backup/Archive'", "Could not copy 'Report.pdf' to 'Archive'"},
        // Names that are not UTF-8 or hold a line break show as the panes show them.
        FileOperationCase{"Move", NativePath::toUrl("/home/ann/caf\xff.txt"), NativePath::toUrl("/mnt/dir\xfe"),
                          "Move 'caf\\xFF.txt' to '/mnt/dir\\xFE'", "Could not move 'caf\\xFF.txt' to 'dir\\xFE'"},
        FileOperationCase{"Rename", NativePath::toUrl("/home/ann/two\nlines"), std::nullopt,
                          "Rename 'two" + NativePath::visibleName("\n") + "lines'",
                          "Could not rename 'two" + NativePath::visibleName("\n") + "lines'"}));

TEST_F(ErrorAlertHelperTest, knownCodeReplacesTheErrorsOwnDescription)
{
    const PlatformError error = PlatformError::file(PlatformError::FileExists, QStringLiteral("Something else entirely."));
    const AlertPresenter::Alert alert =
        ErrorAlertHelper::makeFileOperationAlert(error, QStringLiteral("Rename"), report, std::nullopt);
    EXPECT_EQ(alert.message, QStringLiteral("Could not rename 'Report.pdf'.\n\n"
                                            "An item with the same name already exists at this location."));
}

// Permission denied

TEST_F(ErrorAlertHelperTest, permissionDeniedRecordsAReadPermissionError)
{
    QObject window;
    helper.handlePermissionDenied(QUrl::fromLocalFile(QStringLiteral("/srv/private")), &window);

    ASSERT_EQ(helper.recentErrors().size(), 1);
    const ErrorAlertHelper::ErrorRecord &record = helper.recentErrors().front();
    EXPECT_EQ(record.context, QStringLiteral("Permission denied for /srv/private"));
    EXPECT_EQ(record.error.domain, PlatformError::FileDomain);
    EXPECT_EQ(record.error.code, 257);
    EXPECT_EQ(record.error.localizedDescription, QStringLiteral("You don't have permission to access 'private'"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, QStringLiteral("Permission denied: /srv/private"));

    EXPECT_TRUE(presenter.shown().empty());
    const AlertPresenter::Alert &alert = waitForAlert();
    EXPECT_EQ(alert.title, QStringLiteral("Permission Denied"));
    EXPECT_EQ(alert.message, QStringLiteral("You don't have permission to access 'private'.\n\n"
                                            "You may need to change the item's permissions or ask its owner for access."));
    EXPECT_EQ(alert.style, Style::Warning);
    EXPECT_EQ(alert.parentWindow, nullptr);
}

TEST_F(ErrorAlertHelperTest, permissionAlertOffersTryAgainOnlyWithARetry)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/srv/private"));
    int retries = 0;

    helper.handlePermissionDenied(url);
    EXPECT_EQ(waitForAlert(1).buttons, (QStringList{"OK", "Open Privacy Settings"}));

    presenter.answer(2);
    helper.handlePermissionDenied(url, nullptr, [&] { ++retries; });
    EXPECT_EQ(waitForAlert(2).buttons, (QStringList{"OK", "Open Privacy Settings", "Try Again"}));
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(started.empty());
}

TEST_F(ErrorAlertHelperTest, openPrivacySettingsStartsTheSettingsPanelNotTheRetry)
{
    int retries = 0;
    presenter.answer(1);
    helper.handlePermissionDenied(QUrl::fromLocalFile(QStringLiteral("/srv/private")), nullptr, [&] { ++retries; });
    waitForAlert();

    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("gnome-control-center"));
    EXPECT_EQ(started[0].arguments, QStringList{QStringLiteral("privacy")});
    EXPECT_EQ(retries, 0);
}

// Folder that cannot be listed

TEST_F(ErrorAlertHelperTest, directoryLoadAlertExplainsTheError)
{
    QObject window;
    const PlatformError error = PlatformError::file(PlatformError::NoSuchFile, QStringLiteral("No such file."));
    helper.handleDirectoryLoadError(error, QUrl::fromLocalFile(QStringLiteral("/data/Projects")), &window);

    ASSERT_EQ(helper.recentErrors().size(), 1);
    EXPECT_EQ(helper.recentErrors().front().context, QStringLiteral("Loading directory: /data/Projects"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, QStringLiteral("[DirectoryLoad] Failed to load /data/Projects: No such file."));

    EXPECT_TRUE(presenter.shown().empty());
    const AlertPresenter::Alert &alert = waitForAlert();
    EXPECT_EQ(alert.title, QStringLiteral("Unable to Open Folder"));
    EXPECT_EQ(alert.message, QStringLiteral("The folder 'Projects' could not be opened.\n\n"
                                            "The file or folder no longer exists. It may have been moved or deleted."));
    EXPECT_EQ(alert.style, Style::Warning);
    EXPECT_EQ(alert.buttons, (QStringList{"OK", "Show in Logs", "Show in File Manager"}));
    EXPECT_EQ(alert.parentWindow, nullptr);
    EXPECT_TRUE(shownFolders.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(ErrorAlertHelperTest, showInFileManagerOpensTheParentFolder)
{
    presenter.answer(2);
    helper.handleDirectoryLoadError(someError, QUrl::fromLocalFile(QStringLiteral("/data/Projects/")));
    waitForAlert();
    ASSERT_EQ(shownFolders.size(), 1u);
    EXPECT_EQ(shownFolders[0], QUrl::fromLocalFile(QStringLiteral("/data")));
}

TEST_F(ErrorAlertHelperTest, directoryShowInLogsUsesTheLoadingContext)
{
    presenter.answer(1);
    helper.handleDirectoryLoadError(someError, QUrl::fromLocalFile(QStringLiteral("/data/Projects")));
    waitForAlert();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[1].message.contains(QStringLiteral("\nContext: Loading directory: /data/Projects\n")));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("gnome-logs"));
}

// Error details

TEST(ErrorDetailsTest, writesEveryPartInOrderWithTheDateInUtc)
{
    PlatformError error = PlatformError::file(PlatformError::NoWritePermission, QStringLiteral("Cannot save."));
    error.failureReason = QStringLiteral("Permission denied");
    error.recoverySuggestion = QStringLiteral("Ask the owner.");
    error.userInfo.insert(QStringLiteral("FilePath"), QStringLiteral("/tmp/x"));
    error.userInfo.insert(QStringLiteral("POSIXErrorCode"), 13);
    const QDateTime date(QDate(2024, 3, 9), QTime(23, 5, 7), QTimeZone(3600));

    EXPECT_EQ(ErrorAlertHelper::errorDetails(error, QStringLiteral("Copy 'x'"), date),
              QStringLiteral("=== Velmora Error Details ===\n"
                             "Date: 2024-03-09 22:05:07 +0000\n"
                             "Context: Copy 'x'\n"
                             "\n"
                             "Error Domain: FileErrorDomain\n"
                             "Error Code: 513\n"
                             "Description: Cannot save.\n"
                             "Reason: Permission denied\n"
                             "Suggestion: Ask the owner.\n"
                             "\n"
                             "User Info:\n"
                             "  FilePath: /tmp/x\n"
                             "  POSIXErrorCode: 13\n"
                             "===============================\n"));
}

TEST(ErrorDetailsTest, leavesOutAbsentParts)
{
    const PlatformError error =
        PlatformError::generic(PlatformError::NetworkDomain, PlatformError::NotConnected, QStringLiteral("Offline."));
    const QDateTime date(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());

    EXPECT_EQ(ErrorAlertHelper::errorDetails(error, QStringLiteral("Git fetch"), date),
              QStringLiteral("=== Velmora Error Details ===\n"
                             "Date: 2024-01-02 03:04:05 +0000\n"
                             "Context: Git fetch\n"
                             "\n"
                             "Error Domain: URLErrorDomain\n"
                             "Error Code: -1009\n"
                             "Description: Offline.\n"
                             "===============================\n"));
}

} // namespace
