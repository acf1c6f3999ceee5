#include "sftp/ui/SFTPHostKeyPrompt.h"

#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "sftp/SFTPManager.h"

#include <QPointer>

namespace {

QString keyTypeName(const SFTPHostKeyCheck &check)
{
    return check.keyType.isEmpty() ? QObject::tr("host") : check.keyType;
}

} // namespace

bool SFTPHostKeyPrompt::keyWasRefused(const QUuid &connectionId)
{
    const std::optional<SFTPHostKeyCheck> check = SFTPManager::shared().lastHostKeyCheck(connectionId);
    return check && (check->outcome == SFTPHostKeyCheck::Outcome::unknown
                     || check->outcome == SFTPHostKeyCheck::Outcome::changed
                     || check->outcome == SFTPHostKeyCheck::Outcome::otherType);
}

void SFTPHostKeyPrompt::resolve(const QUuid &connectionId, QObject *context, std::function<void(bool trusted)> done,
                                QObject *window)
{
    const std::optional<SFTPHostKeyCheck> check = SFTPManager::shared().lastHostKeyCheck(connectionId);
    if (!check || !keyWasRefused(connectionId)) {
        done(false);
        return;
    }
    AlertPresenter::Alert alert;
    alert.parentWindow = window;
    if (check->outcome != SFTPHostKeyCheck::Outcome::unknown) {
        // A different key for a known host may mean someone is in between: never offer to trust it.
        alert.style = AlertPresenter::Style::Critical;
        alert.title = QObject::tr("Host Key Changed");
        alert.message = QObject::tr("The host key of %1 does not match the one recorded in your known hosts. "
                                    "Someone could be intercepting the connection, so it was refused.\n\n"
                                    "The server now shows the %3 key %2.\n\n"
                                    "If the key really changed, remove the old one from ~/.ssh/known_hosts first.")
                            .arg(check->displayHost(), check->fingerprint, keyTypeName(*check));
        alert.buttons = {QObject::tr("OK")};
        AlertPresenter::shared().present(alert, [done](const AlertPresenter::Response &) { done(false); });
        return;
    }
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QObject::tr("Unknown Host Key");
    alert.message = QObject::tr("The authenticity of %1 cannot be established.\n\n"
                                "Its %3 key fingerprint is %2.\n\n"
                                "Accept this key and connect? It will be added to your known hosts.")
                        .arg(check->displayHost(), check->fingerprint, keyTypeName(*check));
    alert.buttons = {QObject::tr("Cancel"), QObject::tr("Accept")};
    QPointer<QObject> guard(context);
    const SFTPHostKeyCheck accepted = *check;
    AlertPresenter::shared().present(alert, [guard, accepted, done](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 1 || !guard) {
            done(false);
            return;
        }
        HandBack::whenFinished(guard.data(), SFTPManager::shared().acceptHostKey(accepted.host, accepted.port, accepted.fingerprint),
                               [done](QFuture<SFTPResult<>> recorded) { done(recorded.result().ok()); });
    });
}
