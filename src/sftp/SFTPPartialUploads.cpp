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

// One line per file: the login, a tab, the remote path in hexadecimal (paths are bytes).
QList<std::pair<QString, QByteArray>> readJournal(const QString &path)
{
    QList<std::pair<QString, QByteArray>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        entries.append({QString::fromUtf8(line.left(tab)), QByteArray::fromHex(line.mid(tab + 1))});
    }
    return entries;
}

void writeJournal(const QString &path, const QList<std::pair<QString, QByteArray>> &entries)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &[login, remote] : entries)
        file.write(login.toUtf8() + '\t' + remote.toHex() + '\n');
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
    QMutexLocker lock(&journalMutex);
    const QString path = journalPath();
    if (path.isEmpty())
        return;
    auto entries = readJournal(path);
    entries.append({login, remotePath});
    writeJournal(path, entries);
}

void SFTPPartialUploads::forget(const QString &login, const QByteArray &remotePath)
{
    QMutexLocker lock(&journalMutex);
    const QString path = journalPath();
    if (path.isEmpty())
        return;
    auto entries = readJournal(path);
    const qsizetype before = entries.size();
    entries.removeIf([&](const auto &entry) { return entry.first == login && entry.second == remotePath; });
    if (entries.size() != before)
        writeJournal(path, entries);
}

QList<QByteArray> SFTPPartialUploads::pending(const QString &login)
{
    QMutexLocker lock(&journalMutex);
    QList<QByteArray> paths;
    const QString path = journalPath();
    if (path.isEmpty())
        return paths;
    for (const auto &[owner, remote] : readJournal(path)) {
        if (owner == login)
            paths.append(remote);
    }
    return paths;
}

bool SFTPPartialUploads::isPartialName(const QByteArray &name)
{
    return name.startsWith('.') && name.contains(".velmora-") && name.endsWith(".part");
}
