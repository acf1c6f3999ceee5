#include "platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace {

// Calls one method of org.freedesktop.FileManager1 with the URIs; when no file manager
// answers, `fallback` is opened instead.
void callFileManager(const QString &method, const QStringList &uris, const QUrl &fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallback);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [fallback](QDBusPendingCallWatcher *call) {
        if (call->isError())
            QDesktopServices::openUrl(fallback);
        call->deleteLater();
    });
}

} // namespace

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
    callFileManager(QStringLiteral("ShowItems"), uris, folder);
}

void showFolder(const QUrl &folder)
{
    callFileManager(QStringLiteral("ShowFolders"), {folder.toString(QUrl::FullyEncoded)}, folder);
}

} // namespace FileReveal
