#include "platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace FileReveal {

void revealItems(const QList<QUrl> &items)
{
    QStringList uris;
    for (const QUrl &item : items) {
        if (item.isLocalFile())
            uris << QUrl::fromLocalFile(QFileInfo(item.toLocalFile()).absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    if (uris.isEmpty())
        return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(QUrl(uris.first()).toLocalFile()).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *call) {
        if (call->isError())
            QDesktopServices::openUrl(folder);
        call->deleteLater();
    });
}

} // namespace FileReveal
