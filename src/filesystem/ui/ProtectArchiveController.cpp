#include "filesystem/ui/ProtectArchiveController.h"

#include "filesystem/ui/SheetWidgets.h"

#include "filesystem/ArchiveRunner.h"
#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/ui/BusyIndicator.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

using SheetWidgets::makeField;
using SheetWidgets::makeLabel;
using SheetWidgets::systemFont;

namespace {

constexpr int Width = 400;
constexpr int Height = 262;

// The archive's name from its bytes, so that it never looks like another file's.
QString shownName(const QUrl &url)
{
    const QByteArray path = NativePath::fromUrl(url);
    return NativePath::visibleName(NativePath::fileName(path));
}

} // namespace

ProtectArchiveController::ProtectArchiveController(const QUrl &archiveURL, QWidget *parent)
    : QDialog(parent), m_archiveURL(archiveURL)
{
    setupUI();
}

ProtectArchiveController::~ProtectArchiveController()
{
    m_alive->store(false);
}

void ProtectArchiveController::setupUI()
{
    setFixedSize(Width, Height);
    const int W = Width;

    makeLabel(this, QStringLiteral("Protect Archive"), systemFont(14, QFont::Bold), QRect(20, 20, W - 40, 20));
    const QString archiveText = QStringLiteral("Archive: ") + shownName(m_archiveURL);
    m_archiveLabel = makeLabel(this, QString(), systemFont(12), QRect(20, 62, W - 40, 16), QPalette::PlaceholderText);
    m_archiveLabel->setText(m_archiveLabel->fontMetrics().elidedText(archiveText, Qt::ElideMiddle, W - 40));
    m_archiveLabel->setToolTip(NativePath::visibleName(NativePath::fromUrl(m_archiveURL)));

    makeLabel(this, QStringLiteral("Password:"), systemFont(13), QRect(20, 90, 100, 26));
    m_passwordField = makeField(this, QStringLiteral("Enter password"), QRect(125, 90, W - 145, 26), true);
    makeLabel(this, QStringLiteral("Confirm:"), systemFont(13), QRect(20, 128, 100, 26));
    m_passwordConfirmField = makeField(this, QStringLiteral("Confirm password"), QRect(125, 128, W - 145, 26), true);

    const SheetWidgets::Footer footer = SheetWidgets::makeFooter(this, 178, W, QStringLiteral("Protect"));
    m_progressIndicator = footer.progressIndicator;
    m_statusLabel = footer.statusLabel;
    m_cancelButton = footer.cancelButton;
    m_protectButton = footer.confirmButton;
    connect(m_cancelButton, &QPushButton::clicked, this, &ProtectArchiveController::cancelAction);
    connect(m_protectButton, &QPushButton::clicked, this, &ProtectArchiveController::protectAction);
}

void ProtectArchiveController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_passwordField->setFocus();
}

void ProtectArchiveController::present(QWidget *parentWindow)
{
    SheetWidgets::present(this, parentWindow);
}

void ProtectArchiveController::protectAction()
{
    performProtection();
}

void ProtectArchiveController::cancelAction()
{
    if (m_running) {
        // A large folder can take minutes to pack: Cancel (and Escape) end the archiver, and
        // the sheet closes once it has ended and its leftovers are removed.
        m_alive->store(false);
        m_cancelButton->setEnabled(false);
        return;
    }
    done(QDialog::Rejected);
}

void ProtectArchiveController::reject()
{
    cancelAction();
}

void ProtectArchiveController::performProtection()
{
    if (m_running)
        return;
    const QString password = m_passwordField->text();
    if (password.isEmpty()) {
        showError(QStringLiteral("Please enter a password."));
        return;
    }
    if (m_passwordConfirmField->text() != password) {
        showError(QStringLiteral("Passwords do not match."));
        return;
    }
    if (password.toUtf8().size() > ArchiveRunner::MaxPasswordBytes) {
        showError(QStringLiteral("The password can be at most %1 bytes long.").arg(ArchiveRunner::MaxPasswordBytes));
        return;
    }

    m_running = true;
    setControlsEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progressIndicator->show();
    m_statusLabel->setText(QStringLiteral("Extracting archive..."));

    const QByteArray archivePath = NativePath::fromUrl(m_archiveURL);
    QThreadPool::globalInstance()->start(
        [alive = m_alive, self = QPointer<ProtectArchiveController>(this), archivePath, password] {
            // Status texts and the end are queued in order, so the end follows the last text. A
            // sheet gone before the job starts is told nothing; one cancelled meanwhile closes.
            const auto showStatus = [self](const QString &status) {
                MainThread::post([self, status] {
                    if (self)
                        self->m_statusLabel->setText(status);
                });
            };
            const bool ok = alive->load()
                && ArchiveRunner::protectArchive(archivePath, password, showStatus, [alive] { return !alive->load(); });
            MainThread::post([self, ok] {
                if (self)
                    self->protectionFinished(ok);
            });
        });
}

void ProtectArchiveController::protectionFinished(bool success)
{
    m_running = false;
    m_progressIndicator->hide();
    if (!m_alive->load()) {
        done(QDialog::Rejected);
        return;
    }
    if (success) {
        const QPointer<ProtectArchiveController> self(this);
        emit protectionCompleted(true);
        if (self)
            done(QDialog::Accepted);
        return;
    }
    setControlsEnabled(true);
    m_statusLabel->setText(QStringLiteral("Protection failed"));
    showError(QStringLiteral("Failed to protect archive. Please try again."));
}

void ProtectArchiveController::setControlsEnabled(bool enabled)
{
    for (QWidget *widget : {static_cast<QWidget *>(m_passwordField), static_cast<QWidget *>(m_passwordConfirmField),
                            static_cast<QWidget *>(m_cancelButton), static_cast<QWidget *>(m_protectButton)})
        widget->setEnabled(enabled);
}

void ProtectArchiveController::showError(const QString &message)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Error");
    alert.message = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = this;
    AlertPresenter::shared().present(alert, {});
}
