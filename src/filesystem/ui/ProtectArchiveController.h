#pragma once

#include <QDialog>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class BusyIndicator;
class QPushButton;

// The protect sheet: replaces a ZIP archive by a password-protected one with the same entries,
// under the same path and name. The work runs on the thread pool; the sheet names each step
// and reports success through `protectionCompleted`.
class ProtectArchiveController : public QDialog
{
    Q_OBJECT
public:
    explicit ProtectArchiveController(const QUrl &archiveURL, QWidget *parent = nullptr);
    ~ProtectArchiveController() override;

    const QUrl &archiveURL() const { return m_archiveURL; }

    // Shows the sheet window-modal on `parentWindow`'s window (a window of its own without one).
    // The sheet deletes itself once closed.
    void present(QWidget *parentWindow);

    void protectAction();
    void cancelAction();
    bool isRunning() const { return m_running; }

    QLabel *archiveLabel() const { return m_archiveLabel; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *passwordConfirmField() const { return m_passwordConfirmField; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *protectButton() const { return m_protectButton; }
    BusyIndicator *progressIndicator() const { return m_progressIndicator; }
    QLabel *statusLabel() const { return m_statusLabel; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

signals:
    // Once when the archive has been replaced, just before the sheet closes.
    void protectionCompleted(bool success);

private:
    void setupUI();
    void performProtection();
    void protectionFinished(bool success);
    void setControlsEnabled(bool enabled);
    void showError(const QString &message);

    QUrl m_archiveURL;
    bool m_running = false;
    // Cleared when the sheet goes or its run is cancelled: a job that has not started yet does
    // nothing, and a running archiver is ended.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    QLabel *m_archiveLabel = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLineEdit *m_passwordConfirmField = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_protectButton = nullptr;
    BusyIndicator *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
};
