#include "platform/FileReveal.h"

#include "platform/NativePath.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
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
    // Through the path's bytes: a name that is not UTF-8 stays percent-encoded in its URI, where
    // text would turn it into the name that reads the same.
    QStringList uris;
    QByteArray firstPath;
    for (const QUrl &item : items) {
        if (!item.isLocalFile())
            continue;
        const QByteArray path = NativePath::fromUrl(item);
        if (path.isEmpty())
            continue;
        if (firstPath.isEmpty())
            firstPath = path;
        uris << NativePath::toUrl(path).toString(QUrl::FullyEncoded);
    }
    if (uris.isEmpty())
        return;
    callFileManager(QStringLiteral("ShowItems"), uris, NativePath::toUrl(NativePath::parentFolder(firstPath)));
}

void showFolder(const QUrl &folder)
{
    callFileManager(QStringLiteral("ShowFolders"), {folder.toString(QUrl::FullyEncoded)}, folder);
}

} // namespace FileReveal
