#include "sftp/ui/SFTPConnectProcedure.h"

#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPHostKeyPrompt.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include <memory>

namespace {

constexpr int progressDelayMs = 500;

// "Connecting to <name>..." with a Cancel, shown on `window` once the attempt has taken a moment.
QProgressDialog *showProgress(const SFTPConnection &connection, QWidget *window, const std::shared_ptr<bool> &cancelled)
{
    if (!window)
        return nullptr;
    auto *progress = new QProgressDialog(QObject::tr("Connecting to %1...").arg(connection.name), QObject::tr("Cancel"),
                                         0, 0, window);
    progress->setObjectName(QStringLiteral("sftpConnectProgress"));
    progress->setWindowTitle(QObject::tr("Connecting"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(progressDelayMs);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = connection.id;
    QObject::connect(progress, &QProgressDialog::canceled, progress, [id, cancelled] {
        *cancelled = true;
        SFTPManager::shared().cancelConnect(id);
    });
    progress->setValue(0);
    return progress;
}

void attempt(const SFTPConnection &connection, const std::optional<QString> &password, QWidget *window,
             QObject *context, bool mayAskForKey, SFTPConnectProcedure::Finished finished)
{
    QPointer<QWidget> sheetWindow(window);
    auto cancelled = std::make_shared<bool>(false);
    QPointer<QProgressDialog> progress(showProgress(connection, window, cancelled));
    // Nothing hears of the attempt once its context is gone: its progress goes with it.
    if (progress && context)
        QObject::connect(context, &QObject::destroyed, progress, &QWidget::close);
    HandBack::whenFinished(context, SFTPManager::shared().connect(connection, password), [=](QFuture<SFTPResult<>> done) {
        if (progress) {
            // Closing a progress dialog sends its "canceled": the attempt has ended already.
            QObject::disconnect(progress, &QProgressDialog::canceled, nullptr, nullptr);
            progress->close();
        }
        const SFTPResult<> result = done.result();
        if (result.ok()) {
            finished(SFTPConnectProcedure::Outcome::connected, QString());
            return;
        }
        if (*cancelled) {
            finished(SFTPConnectProcedure::Outcome::cancelled, result.errorDescription());
            return;
        }
        if (!SFTPHostKeyPrompt::keyWasRefused(connection.id)) {
            // Only a login the server turned down asks for the secret again.
            const bool rejected = result.error() && result.error()->kind() == SFTPError::Case::authenticationFailed;
            finished(rejected ? SFTPConnectProcedure::Outcome::rejected : SFTPConnectProcedure::Outcome::failed,
                     result.errorDescription());
            return;
        }
        if (!mayAskForKey) {
            finished(SFTPConnectProcedure::Outcome::keyRefused, result.errorDescription());
            return;
        }
        // The manager stopped before sending anything secret; the same attempt is repeated
        // only once the user trusted the key.
        const QString error = result.errorDescription();
        SFTPHostKeyPrompt::resolve(
            connection.id, context,
            [=](bool trusted) {
                if (trusted)
                    attempt(connection, password, sheetWindow, context, false, finished);
                else
                    finished(SFTPConnectProcedure::Outcome::keyRefused, error);
            },
            sheetWindow.data());
    });
}

} // namespace

void SFTPConnectProcedure::connect(const SFTPConnection &connection, const std::optional<QString> &password,
                                   QWidget *window, QObject *context, Finished finished)
{
    attempt(connection, password, window, context, true, std::move(finished));
}

void SFTPConnectProcedure::connectAndOpen(const SFTPConnection &connection, QWidget *window, QObject *context,
                                          std::function<void()> onConnected, const std::optional<QString> &password)
{
    if (!window)
        return;
    QPointer<QWidget> sheetWindow(window);
    if (connection.authMethod.kind() == SFTPAuthMethod::Case::publicKey) {
        // The manager logs in with the connection's key file; one with a passphrase uses the
        // kept one, or asks.
        const bool needsPassphrase = SFTPManager::keyFileNeedsPassphrase(connection.authMethod.keyPath());
        const std::optional<QString> kept =
            needsPassphrase ? (password ? password : SFTPConnectionStore::shared().getPassword(connection.id)) : std::nullopt;
        if (needsPassphrase && (!kept || kept->isEmpty())) {
            promptForPassphrase(connection, window, context, std::move(onConnected));
            return;
        }
        connect(connection, kept, window, context, [=](Outcome outcome, const QString &error) {
            if (outcome == Outcome::connected)
                onConnected();
            else if (outcome == Outcome::rejected && needsPassphrase && sheetWindow)
                promptForPassphrase(connection, sheetWindow, context, onConnected);
            else if (outcome == Outcome::failed || outcome == Outcome::rejected)
                showConnectionFailedSheet(error, sheetWindow);
        });
        return;
    }
    const std::optional<QString> known = password ? password : SFTPConnectionStore::shared().getPassword(connection.id);
    if (!known || known->isEmpty()) {
        promptForPassword(connection, window, context, std::move(onConnected));
        return;
    }
    connect(connection, known, window, context, [=](Outcome outcome, const QString &error) {
        if (outcome == Outcome::connected)
            onConnected();
        else if (outcome == Outcome::rejected && sheetWindow)
            promptForPassword(connection, sheetWindow, context, onConnected);
        else if (outcome == Outcome::failed)
            showConnectionFailedSheet(error, sheetWindow);
    });
}

void SFTPConnectProcedure::promptForPassphrase(const SFTPConnection &connection, QWidget *window, QObject *context,
                                               std::function<void()> onConnected)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QObject::tr("Connect to %1").arg(connection.name);
    alert.message = QObject::tr("Enter the passphrase of the key %1:").arg(connection.authMethod.keyPath());
    alert.buttons = {QObject::tr("Connect"), QObject::tr("Cancel")};
    alert.textField = QString();
    alert.secureTextField = true;
    alert.parentWindow = window;
    QPointer<QWidget> sheetWindow(window);
    QPointer<QObject> guard(context);
    AlertPresenter::shared().present(alert, [=](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 0 || !guard)
            return;
        const QString typed = response.text;
        connect(connection, typed, sheetWindow, guard, [=](Outcome outcome, const QString &error) {
            if (outcome == Outcome::connected) {
                onConnected();
                promptToSavePassphrase(typed, connection, sheetWindow);
            } else if (outcome == Outcome::failed || outcome == Outcome::rejected) {
                showConnectionFailedSheet(error, sheetWindow);
            }
        });
    });
}

void SFTPConnectProcedure::promptToSavePassphrase(const QString &passphrase, const SFTPConnection &connection,
                                                  QWidget *window)
{
    if (passphrase.isEmpty())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QObject::tr("Save Passphrase?");
    alert.message = QObject::tr("Would you like to save this passphrase in your keyring for future connections?");
    alert.buttons = {QObject::tr("Save"), QObject::tr("Don't Save")};
    alert.parentWindow = window;
    const QUuid id = connection.id;
    AlertPresenter::shared().present(alert, [passphrase, id](const AlertPresenter::Response &response) {
        if (response.buttonIndex == 0)
            SFTPConnectionStore::shared().savePassword(passphrase, id);
    });
}

void SFTPConnectProcedure::promptForPassword(const SFTPConnection &connection, QWidget *window, QObject *context,
                                             std::function<void()> onConnected)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QObject::tr("Connect to %1").arg(connection.name);
    alert.message = QObject::tr("Enter password for %1@%2:").arg(connection.username, connection.host);
    alert.buttons = {QObject::tr("Connect"), QObject::tr("Cancel")};
    alert.textField = QString();
    alert.secureTextField = true;
    alert.parentWindow = window;
    QPointer<QWidget> sheetWindow(window);
    QPointer<QObject> guard(context);
    AlertPresenter::shared().present(alert, [=](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 0 || !guard)
            return;
        // Exactly as typed: the text that logs in is the text that may be kept.
        const QString typed = response.text;
        connect(connection, typed, sheetWindow, guard, [=](Outcome outcome, const QString &error) {
            if (outcome == Outcome::connected) {
                onConnected();
                promptToSavePassword(typed, connection, sheetWindow);
            } else if (outcome == Outcome::failed || outcome == Outcome::rejected) {
                showConnectionFailedSheet(error, sheetWindow);
            }
        });
    });
}

void SFTPConnectProcedure::promptToSavePassword(const QString &password, const SFTPConnection &connection, QWidget *window)
{
    if (password.isEmpty())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QObject::tr("Save Password?");
    alert.message = QObject::tr("Would you like to save this password in your keyring for future connections?");
    alert.buttons = {QObject::tr("Save"), QObject::tr("Don't Save")};
    alert.parentWindow = window;
    const QUuid id = connection.id;
    AlertPresenter::shared().present(alert, [password, id](const AlertPresenter::Response &response) {
        if (response.buttonIndex == 0)
            SFTPConnectionStore::shared().savePassword(password, id);
    });
}

void SFTPConnectProcedure::showConnectionFailedAlert(const QString &error)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QObject::tr("Connection Failed"), error, nullptr);
}

void SFTPConnectProcedure::showConnectionFailedSheet(const QString &error, QWidget *window)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QObject::tr("Connection Failed"), error, window);
}
