#include "sftp/SFTPPartialUploads.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>

namespace {

QMutex journalMutex;

QString journalPath()
{
    const QString folder = AppPaths::ensureDataFolder(QString());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/sftp-partial-uploads");
}

// The file is a log of lines "+<tab>login<tab>path in hexadecimal" and "-<tab>..." (paths are
// bytes), and for replaces "s+<tab>login<tab>target<tab>aside<tab>staged" and "s-<tab>...":
// appending one line costs next to nothing beside an upload, and what is pending is what was
// added and not taken away again.
struct Journal {
    QList<std::pair<QString, QByteArray>> files;
    QList<std::pair<QString, SFTPPartialUploads::Swap>> swaps;
};

Journal readJournal(const QString &path)
{
    Journal journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return journal;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3) {
            const std::pair<QString, QByteArray> entry{QString::fromUtf8(fields.at(1)), QByteArray::fromHex(fields.at(2))};
            if (fields.at(0) == "+")
                journal.files.append(entry);
            else if (fields.at(0) == "-")
                journal.files.removeOne(entry);
        } else if (fields.size() == 5) {
            const std::pair<QString, SFTPPartialUploads::Swap> entry{
                QString::fromUtf8(fields.at(1)),
                {QByteArray::fromHex(fields.at(2)), QByteArray::fromHex(fields.at(3)), QByteArray::fromHex(fields.at(4))}};
            if (fields.at(0) == "s+")
                journal.swaps.append(entry);
            else if (fields.at(0) == "s-")
                journal.swaps.removeOne(entry);
        }
    }
    return journal;
}

QByteArray swapLine(const char *sign, const QString &login, const SFTPPartialUploads::Swap &swap)
{
    return QByteArray(sign) + '\t' + login.toUtf8() + '\t' + swap.target.toHex() + '\t' + swap.aside.toHex() + '\t'
        + swap.staged.toHex() + '\n';
}

void appendLines(const QString &path, const QByteArray &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(lines);
}

void append(const QString &path, char sign, const QString &login, const QList<QByteArray> &remotePaths)
{
    const QByteArray head = QByteArray(1, sign) + '\t' + login.toUtf8() + '\t';
    QByteArray lines;
    for (const QByteArray &remotePath : remotePaths)
        lines += head + remotePath.toHex() + '\n';
    appendLines(path, lines);
}

void rewrite(const QString &path, const Journal &journal)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &[login, remote] : journal.files)
        file.write("+\t" + login.toUtf8() + '\t' + remote.toHex() + '\n');
    for (const auto &[login, swap] : journal.swaps)
        file.write(swapLine("s+", login, swap));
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
    const Journal journal = readJournal(path);
    rewrite(path, journal);
    for (const auto &[owner, remote] : journal.files) {
        if (owner == login)
            paths.append(remote);
    }
    return paths;
}

void SFTPPartialUploads::rememberSwap(const QString &login, const Swap &swap)
{
    QMutexLocker lock(&journalMutex);
    if (const QString path = journalPath(); !path.isEmpty())
        appendLines(path, swapLine("s+", login, swap));
}

void SFTPPartialUploads::forgetSwap(const QString &login, const Swap &swap)
{
    QMutexLocker lock(&journalMutex);
    if (const QString path = journalPath(); !path.isEmpty())
        appendLines(path, swapLine("s-", login, swap));
}

QList<SFTPPartialUploads::Swap> SFTPPartialUploads::pendingSwaps(const QString &login)
{
    QMutexLocker lock(&journalMutex);
    QList<Swap> swaps;
    const QString path = journalPath();
    if (path.isEmpty())
        return swaps;
    for (const auto &[owner, swap] : readJournal(path).swaps) {
        if (owner == login)
            swaps.append(swap);
    }
    return swaps;
}

bool SFTPPartialUploads::isSwapNames(const Swap &swap)
{
    const auto nameOf = [](const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); };
    const auto folderOf = [](const QByteArray &path) { return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0)); };
    const QByteArray aside = nameOf(swap.aside);
    const QByteArray staged = nameOf(swap.staged);
    return !nameOf(swap.target).isEmpty() && aside.startsWith('.') && aside.contains(".velmora-old-")
        && staged.startsWith('.') && staged.contains(".velmora-new-") && folderOf(swap.aside) == folderOf(swap.target)
        && folderOf(swap.staged) == folderOf(swap.target);
}

bool SFTPPartialUploads::isPartialName(const QByteArray &name)
{
    return name.startsWith('.') && name.contains(".velmora-") && name.endsWith(".part");
}
