#include "sftp/SFTPPartialUploads.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

namespace {

QMutex journalMutex;

QString journalPath()
{
    const QString folder = AppPaths::ensureDataFolder(QString());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/sftp-partial-uploads");
}

// The file is a log of lines "+<tab>login<tab>path in hexadecimal" and "-<tab>..." (paths are
// bytes): appending one line costs next to nothing beside an upload, and what is pending is
// what was added and not taken away again.
QList<std::pair<QString, QByteArray>> readJournal(const QString &path)
{
    QList<std::pair<QString, QByteArray>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        const std::pair<QString, QByteArray> entry{QString::fromUtf8(fields.at(1)), QByteArray::fromHex(fields.at(2))};
        if (fields.at(0) == "+")
            entries.append(entry);
        else if (fields.at(0) == "-")
            entries.removeOne(entry);
    }
    return entries;
}

void append(const QString &path, char sign, const QString &login, const QList<QByteArray> &remotePaths)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray head = QByteArray(1, sign) + '\t' + login.toUtf8() + '\t';
    QByteArray lines;
    for (const QByteArray &remotePath : remotePaths)
        lines += head + remotePath.toHex() + '\n';
    file.write(lines);
}

void rewrite(const QString &path, const QList<std::pair<QString, QByteArray>> &entries)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &[login, remote] : entries)
        file.write("+\t" + login.toUtf8() + '\t' + remote.toHex() + '\n');
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.commit();
}

} // namespace

QString SFTPPartialUploads::loginKey(const QString &username, const QString &host, qint64 port)
{
    return QStringLiteral("%1@%2:%3").arg(username, host).arg(port);
}

void SFTPPartialUploads::remember(const QString &login, const QByteArray &remotePath)
{
    remember(login, QList<QByteArray>{remotePath});
}

void SFTPPartialUploads::forget(const QString &login, const QByteArray &remotePath)
{
    forget(login, QList<QByteArray>{remotePath});
}

void SFTPPartialUploads::remember(const QString &login, const QList<QByteArray> &remotePaths)
{
    if (remotePaths.isEmpty())
        return;
    QMutexLocker lock(&journalMutex);
    if (const QString path = journalPath(); !path.isEmpty())
        append(path, '+', login, remotePaths);
}

void SFTPPartialUploads::forget(const QString &login, const QList<QByteArray> &remotePaths)
{
    if (remotePaths.isEmpty())
        return;
    QMutexLocker lock(&journalMutex);
    if (const QString path = journalPath(); !path.isEmpty())
        append(path, '-', login, remotePaths);
}

QList<QByteArray> SFTPPartialUploads::pending(const QString &login)
{
    QMutexLocker lock(&journalMutex);
    QList<QByteArray> paths;
    const QString path = journalPath();
    if (path.isEmpty())
        return paths;
    // Read once per connection: the log is cut back to what is still pending.
    const QList<std::pair<QString, QByteArray>> entries = readJournal(path);
    rewrite(path, entries);
    for (const auto &[owner, remote] : entries) {
        if (owner == login)
            paths.append(remote);
    }
    return paths;
}

bool SFTPPartialUploads::isPartialName(const QByteArray &name)
{
    return name.startsWith('.') && name.contains(".velmora-") && name.endsWith(".part");
}
