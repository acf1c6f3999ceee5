#pragma once

#include "logging/ErrorCategory.h"
#include "platform/AlertPresenter.h"
#include "platform/PlatformError.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Reports failures to the user in one common form: each entry point records the failure,
// writes one line to the "ErrorHandler" system-log channel and queues an alert on the main
// thread, so the alert opens after the call has returned. Main thread only.
class ErrorAlertHelper
{
public:
    struct ErrorRecord {
        QDateTime date;
        PlatformError error;
        QString context;
    };

    static inline const QString logSubsystem = QStringLiteral("com.velmora.app");
    static inline const QString logChannel = QStringLiteral("ErrorHandler");
    static constexpr int maxStoredErrors = 50;

    // Starts a program found on PATH with an argument list; false when it is not installed.
    using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    // Opens a file manager window on a folder with nothing selected.
    using FolderShower = std::function<void(const QUrl &folder)>;

    ErrorAlertHelper();
    ~ErrorAlertHelper();
    ErrorAlertHelper(const ErrorAlertHelper &) = delete;
    ErrorAlertHelper &operator=(const ErrorAlertHelper &) = delete;

    static ErrorAlertHelper &shared();

    void handleFileOperationError(const PlatformError &error, const QString &operation,
                                  const std::optional<QUrl> &source = std::nullopt,
                                  const std::optional<QUrl> &destination = std::nullopt,
                                  QObject *window = nullptr);
    // The window is not used: the alert is application-modal.
    void handlePermissionDenied(const QUrl &url, QObject *window = nullptr,
                                std::function<void()> retry = {});
    // The window is not used: the alert is application-modal.
    void handleDirectoryLoadError(const PlatformError &error, const QUrl &folder, QObject *window = nullptr);
    void handleError(const PlatformError &error, const QString &context, QObject *window = nullptr);

    // The newest recorded failures, oldest first, at most maxStoredErrors.
    const QList<ErrorRecord> &recentErrors() const { return m_recentErrors; }

    static ErrorCategory categorize(const PlatformError &error);
    // A plain-language explanation of the common codes; the error's own description otherwise.
    static QString userMessage(const PlatformError &error);
    static AlertPresenter::Alert makeFileOperationAlert(const PlatformError &error, const QString &operation,
                                                        const std::optional<QUrl> &source,
                                                        const std::optional<QUrl> &destination);

    // The error details block written by showInConsole, dated `date` (shown in UTC).
    static QString errorDetails(const PlatformError &error, const QString &context, const QDateTime &date);
    // Writes the details to the system log and standard output, then opens GNOME Logs if installed.
    void showInConsole(const PlatformError &error, const QString &context);

    void setProgramStarter(ProgramStarter starter);
    void setFolderShower(FolderShower shower);

private:
    void recordError(const PlatformError &error, const QString &context);
    void logError(const QString &message) const;
    void showFileOperationAlert(AlertPresenter::Alert alert, const PlatformError &error, const QString &context);
    void showPermissionAlert(const QUrl &url, std::function<void()> retry);
    void showDirectoryLoadAlert(const PlatformError &error, const QUrl &folder, const QString &context);
    void showErrorAlert(const PlatformError &error, const QString &context, QObject *window);
    // `onButton` is the answer: the index of the button chosen.
    void present(AlertPresenter::Alert alert, std::function<void(int)> onButton);

    QList<ErrorRecord> m_recentErrors;
    ProgramStarter m_startProgram;
    FolderShower m_showFolder;
    // Queued alerts and their answers are dropped once this helper is gone.
    std::unique_ptr<QObject> m_context;
};
