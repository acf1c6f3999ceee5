#include "logging/ErrorAlertHelper.h"

#include "platform/DetachedProcess.h"
#include "platform/FileReveal.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

const QString okButton = QStringLiteral("OK");
const QString showInLogsButton = QStringLiteral("Show in Logs");
const QString showInFileManagerButton = QStringLiteral("Show in File Manager");
const QString openPrivacySettingsButton = QStringLiteral("Open Privacy Settings");
const QString tryAgainButton = QStringLiteral("Try Again");

// The URL's path without trailing slashes (the root stays "/").
// A path as an alert or the log shows it; a local path from its bytes, so that a name that is
// not UTF-8 shows as "\xFF" and never looks like another.
QString fullPath(const QUrl &url)
{
    if (url.isLocalFile())
        return NativePath::visibleName(NativePath::fromUrl(url));
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastPathComponent(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QByteArray path = NativePath::fromUrl(url);
        return path == "/" ? QStringLiteral("/") : NativePath::visibleName(path.mid(path.lastIndexOf('/') + 1));
    }
    const QString path = fullPath(url);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QUrl parentFolder(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QByteArray path = NativePath::fromUrl(url);
        const qsizetype slash = path.lastIndexOf('/');
        return NativePath::toUrl(slash <= 0 ? QByteArray("/") : path.left(slash));
    }
    const QString path = fullPath(url);
    QUrl result = url;
    result.setPath(QFileInfo(path).path());
    return result;
}

QString describe(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList) {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << describe(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.metaType().id() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + describe(it.value());
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.metaType().id() == QMetaType::QUrl)
        return value.toUrl().toString();
    return value.toString();
}

bool startInstalledProgram(const QString &program, const QStringList &arguments)
{
    return DetachedProcess::start(program, arguments) == DetachedProcess::Outcome::Started;
}

// Asks the desktop's file manager over D-Bus; if nothing answers, opens the folder itself.
void showFolderInFileManager(const QUrl &folder)
{
    FileReveal::showFolder(folder);
}

} // namespace

ErrorAlertHelper::ErrorAlertHelper()
    : m_startProgram(startInstalledProgram)
    , m_showFolder(showFolderInFileManager)
    , m_context(std::make_unique<QObject>())
{
}

ErrorAlertHelper::~ErrorAlertHelper() = default;

ErrorAlertHelper &ErrorAlertHelper::shared()
{
    static ErrorAlertHelper instance;
    return instance;
}

void ErrorAlertHelper::setProgramStarter(ProgramStarter starter)
{
    m_startProgram = starter ? std::move(starter) : ProgramStarter(startInstalledProgram);
}

void ErrorAlertHelper::setFolderShower(FolderShower shower)
{
    m_showFolder = shower ? std::move(shower) : FolderShower(showFolderInFileManager);
}

void ErrorAlertHelper::recordError(const PlatformError &error, const QString &context)
{
    m_recentErrors.append(ErrorRecord{QDateTime::currentDateTime(), error, context});
    if (m_recentErrors.size() > maxStoredErrors)
        m_recentErrors.remove(0, m_recentErrors.size() - maxStoredErrors);
}

void ErrorAlertHelper::logError(const QString &message) const
{
    SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Error, message);
}

void ErrorAlertHelper::present(AlertPresenter::Alert alert, std::function<void(int)> onButton)
{
    QPointer<QObject> guard(m_context.get());
    AlertPresenter::shared().present(alert, [guard, onButton = std::move(onButton)](const AlertPresenter::Response &response) {
        if (guard && onButton)
            onButton(response.buttonIndex);
    });
}

// File operations

void ErrorAlertHelper::handleFileOperationError(const PlatformError &error, const QString &operation,
                                                const std::optional<QUrl> &source,
                                                const std::optional<QUrl> &destination, QObject *window)
{
    QString context = operation;
    if (source)
        context += QStringLiteral(" '") + lastPathComponent(*source) + QLatin1Char('\'');
    if (destination)
        context += QStringLiteral(" to '") + fullPath(*destination) + QLatin1Char('\'');
    recordError(error, context);
    logError(QStringLiteral("[FileOperation: %1] Error: %2").arg(operation, error.localizedDescription));

    QPointer<QObject> sheetWindow(window);
    MainThread::post([this, error, operation, source, destination, context, sheetWindow] {
        AlertPresenter::Alert alert = makeFileOperationAlert(error, operation, source, destination);
        alert.parentWindow = sheetWindow.data();
        showFileOperationAlert(std::move(alert), error, context);
    }, m_context.get());
}

AlertPresenter::Alert ErrorAlertHelper::makeFileOperationAlert(const PlatformError &error, const QString &operation,
                                                               const std::optional<QUrl> &source,
                                                               const std::optional<QUrl> &destination)
{
    const QString verb = operation.toLower();
    QString text = source ? QStringLiteral("Could not ") + verb + QStringLiteral(" '") + lastPathComponent(*source) + QLatin1Char('\'')
                          : QStringLiteral("The ") + verb + QStringLiteral(" operation could not be completed");
    if (destination)
        text += QStringLiteral(" to '") + lastPathComponent(*destination) + QLatin1Char('\'');
    text += QStringLiteral(".\n\n") + userMessage(error);

    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = operation + QStringLiteral(" Failed");
    alert.message = text;
    alert.buttons = QStringList{okButton, showInLogsButton};
    return alert;
}

void ErrorAlertHelper::showFileOperationAlert(AlertPresenter::Alert alert, const PlatformError &error,
                                              const QString &context)
{
    present(std::move(alert), [this, error, context](int button) {
        if (button == 1)
            showInConsole(error, context);
    });
}

// Permission denied

void ErrorAlertHelper::handlePermissionDenied(const QUrl &url, QObject *window, std::function<void()> retry)
{
    Q_UNUSED(window);
    const PlatformError error = PlatformError::file(
        PlatformError::NoReadPermission,
        QStringLiteral("You don't have permission to access '") + lastPathComponent(url) + QLatin1Char('\''));
    recordError(error, QStringLiteral("Permission denied for ") + fullPath(url));
    logError(QStringLiteral("Permission denied: %1").arg(fullPath(url)));

    MainThread::post([this, url, retry = std::move(retry)] { showPermissionAlert(url, retry); }, m_context.get());
}

void ErrorAlertHelper::showPermissionAlert(const QUrl &url, std::function<void()> retry)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Permission Denied");
    alert.message = QStringLiteral("You don't have permission to access '") + lastPathComponent(url)
        + QStringLiteral("'.\n\nYou may need to change the item's permissions or ask its owner for access.");
    alert.buttons = QStringList{okButton, openPrivacySettingsButton};
    if (retry)
        alert.buttons << tryAgainButton;

    present(std::move(alert), [this, retry](int button) {
        if (button == 1)
            m_startProgram(QStringLiteral("gnome-control-center"), QStringList{QStringLiteral("privacy")});
        else if (button == 2 && retry)
            retry();
    });
}

// Folder listing

void ErrorAlertHelper::handleDirectoryLoadError(const PlatformError &error, const QUrl &folder, QObject *window)
{
    Q_UNUSED(window);
    const QString context = QStringLiteral("Loading directory: ") + fullPath(folder);
    recordError(error, context);
    logError(QStringLiteral("[DirectoryLoad] Failed to load %1: %2").arg(fullPath(folder), error.localizedDescription));

    MainThread::post([this, error, folder, context] { showDirectoryLoadAlert(error, folder, context); },
                     m_context.get());
}

void ErrorAlertHelper::showDirectoryLoadAlert(const PlatformError &error, const QUrl &folder, const QString &context)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Unable to Open Folder");
    alert.message = QStringLiteral("The folder '") + lastPathComponent(folder) + QStringLiteral("' could not be opened.\n\n")
        + userMessage(error);
    alert.buttons = QStringList{okButton, showInLogsButton, showInFileManagerButton};

    present(std::move(alert), [this, error, folder, context](int button) {
        if (button == 1)
            showInConsole(error, context);
        else if (button == 2)
            m_showFolder(parentFolder(folder));
    });
}

// Other failures

void ErrorAlertHelper::handleError(const PlatformError &error, const QString &context, QObject *window)
{
    recordError(error, context);
    logError(QStringLiteral("[%1] Error: %2").arg(context, error.localizedDescription));

    QPointer<QObject> sheetWindow(window);
    MainThread::post([this, error, context, sheetWindow] { showErrorAlert(error, context, sheetWindow.data()); },
                     m_context.get());
}

void ErrorAlertHelper::showErrorAlert(const PlatformError &error, const QString &context, QObject *window)
{
    const ErrorCategory category = categorize(error);
    AlertPresenter::Alert alert;
    alert.style = errorCategoryStyle(category);
    alert.title = errorCategoryTitle(category);
    alert.message = context + QStringLiteral(" failed.\n\n") + userMessage(error);
    alert.buttons = QStringList{okButton, showInLogsButton};
    alert.parentWindow = window;

    present(std::move(alert), [this, error, context](int button) {
        if (button == 1)
            showInConsole(error, context);
    });
}

ErrorCategory ErrorAlertHelper::categorize(const PlatformError &error)
{
    if (error.domain == PlatformError::FileDomain) {
        if (error.code == PlatformError::NoReadPermission || error.code == PlatformError::NoWritePermission)
            return ErrorCategory::Permission;
        return ErrorCategory::FileOperation;
    }
    if (error.domain == PlatformError::NetworkDomain)
        return ErrorCategory::Network;
    return ErrorCategory::Generic;
}

QString ErrorAlertHelper::userMessage(const PlatformError &error)
{
    if (error.domain == PlatformError::FileDomain) {
        switch (error.code) {
        case PlatformError::NoSuchFile:
            return QStringLiteral("The file or folder no longer exists. It may have been moved or deleted.");
        case PlatformError::FileLocked:
            return QStringLiteral("The file is currently locked or in use by another application.");
        case PlatformError::NoReadPermission:
            return QStringLiteral("You don't have permission to read this item. Try asking the item's owner for access.");
        case PlatformError::NoWritePermission:
            return QStringLiteral("You don't have permission to modify this item. The file may be locked or on a read-only volume.");
        case PlatformError::FileExists:
            return QStringLiteral("An item with the same name already exists at this location.");
        case PlatformError::OutOfSpace:
            return QStringLiteral("There isn't enough disk space to complete this operation.");
        case PlatformError::ReadOnlyVolume:
            return QStringLiteral("This volume is read-only and cannot be modified.");
        default:
            break;
        }
    } else if (error.domain == PlatformError::NetworkDomain) {
        switch (error.code) {
        case PlatformError::NotConnected: return QStringLiteral("You are not connected to the internet.");
        case PlatformError::HostNotFound: return QStringLiteral("The server could not be found.");
        case PlatformError::TimedOut: return QStringLiteral("The connection timed out. Please try again.");
        default: break;
        }
    }
    return error.localizedDescription;
}

// Error details

QString ErrorAlertHelper::errorDetails(const PlatformError &error, const QString &context, const QDateTime &date)
{
    QString text = QStringLiteral("=== Velmora Error Details ===\nDate: ")
        + date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    text += QStringLiteral("\nContext: ") + context;
    text += QStringLiteral("\n\nError Domain: ") + error.domain;
    text += QStringLiteral("\nError Code: ") + QString::number(error.code);
    text += QStringLiteral("\nDescription: ") + error.localizedDescription;
    if (error.failureReason)
        text += QStringLiteral("\nReason: ") + *error.failureReason;
    if (error.recoverySuggestion)
        text += QStringLiteral("\nSuggestion: ") + *error.recoverySuggestion;
    if (!error.userInfo.isEmpty()) {
        text += QStringLiteral("\n\nUser Info:");
        for (auto it = error.userInfo.cbegin(); it != error.userInfo.cend(); ++it)
            text += QStringLiteral("\n  ") + it.key() + QStringLiteral(": ") + describe(it.value());
    }
    text += QStringLiteral("\n===============================\n");
    return text;
}

void ErrorAlertHelper::showInConsole(const PlatformError &error, const QString &context)
{
    const QString text = errorDetails(error, context, QDateTime::currentDateTimeUtc());
    logError(text);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    m_startProgram(QStringLiteral("gnome-logs"), {});
}
