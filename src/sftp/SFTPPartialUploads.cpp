#include "sftp/SFTPPartialUploads.h"

#include "platform/AppPaths.h"
#include "sftp/SFTPSessionLock.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using SFTPPartialUploads::Swap;
using SFTPPartialUploads::Writer;

QMutex journalMutex;

QString journalPath()
{
    const QString folder = AppPaths::ensureDataFolder(QString());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/sftp-partial-uploads");
}

// The log to itself, also against other copies of the program: the mutex within this one, a
// lock on a file beside the log (the log itself is replaced when it is cut back) between them.
class JournalAccess
{
public:
    JournalAccess() : m_lock(&journalMutex), m_path(journalPath())
    {
        if (m_path.isEmpty())
            return;
        m_fd = ::open(QFile::encodeName(m_path + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Each copy holds it only for a read or a write of the log; one that does not let go
        // (stopped, say) is not waited for long, and the log is then used without it.
        for (int waited = 0; m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && waited < 2000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~JournalAccess()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    JournalAccess(const JournalAccess &) = delete;
    JournalAccess &operator=(const JournalAccess &) = delete;

    // Empty when there is no place for the log.
    const QString &path() const { return m_path; }

private:
    QMutexLocker<QMutex> m_lock;
    QString m_path;
    int m_fd = -1;
};

// The file is a log of lines "+<tab>login<tab>path in hexadecimal<tab>session" and
// "-<tab>...", and for replaces "s+<tab>login<tab>target<tab>aside<tab>staged<tab>session" and
// "s-<tab>..." (paths are bytes; lines of older versions have no session): appending one line
// costs next to nothing beside an upload, and what is pending is what was added and not taken
// away again.
struct Journal {
    QList<std::pair<Writer, QByteArray>> files;
    QList<std::pair<Writer, Swap>> swaps;
};

Journal readJournal(const QString &path)
{
    Journal journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return journal;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        const auto writer = [&](qsizetype sessionField) {
            return Writer{QString::fromUtf8(fields.at(1)), fields.size() > sessionField ? fields.at(sessionField) : QByteArray()};
        };
        if (fields.size() == 3 || fields.size() == 4) {
            const std::pair<Writer, QByteArray> entry{writer(3), QByteArray::fromHex(fields.at(2))};
            if (fields.at(0) == "+")
                journal.files.append(entry);
            else if (fields.at(0) == "-")
                journal.files.removeOne(entry);
        } else if (fields.size() == 5 || fields.size() == 6) {
            const std::pair<Writer, Swap> entry{
                writer(5), {QByteArray::fromHex(fields.at(2)), QByteArray::fromHex(fields.at(3)), QByteArray::fromHex(fields.at(4))}};
            if (fields.at(0) == "s+")
                journal.swaps.append(entry);
            else if (fields.at(0) == "s-")
                journal.swaps.removeOne(entry);
        }
    }
    return journal;
}

QByteArray fileLine(const char *sign, const Writer &writer, const QByteArray &remotePath)
{
    QByteArray line = QByteArray(sign) + '\t' + writer.login.toUtf8() + '\t' + remotePath.toHex();
    if (!writer.session.isEmpty())
        line += '\t' + writer.session;
    return line + '\n';
}

QByteArray swapLine(const char *sign, const Writer &writer, const Swap &swap)
{
    QByteArray line = QByteArray(sign) + '\t' + writer.login.toUtf8() + '\t' + swap.target.toHex() + '\t'
        + swap.aside.toHex() + '\t' + swap.staged.toHex();
    if (!writer.session.isEmpty())
        line += '\t' + writer.session;
    return line + '\n';
}

void appendLines(const QByteArray &lines)
{
    const JournalAccess access;
    if (access.path().isEmpty())
        return;
    QFile file(access.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(lines);
}

void append(const char *sign, const Writer &writer, const QList<QByteArray> &remotePaths)
{
    if (remotePaths.isEmpty())
        return;
    QByteArray lines;
    for (const QByteArray &remotePath : remotePaths)
        lines += fileLine(sign, writer, remotePath);
    appendLines(lines);
}

void rewrite(const QString &path, const Journal &journal)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &[writer, remote] : journal.files)
        file.write(fileLine("+", writer, remote));
    for (const auto &[writer, swap] : journal.swaps)
        file.write(swapLine("s+", writer, swap));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.commit();
}

} // namespace

QString SFTPPartialUploads::loginKey(const QString &username, const QString &host, qint64 port)
{
    return QStringLiteral("%1@%2:%3").arg(username, host).arg(port);
}

void SFTPPartialUploads::remember(const Writer &writer, const QByteArray &remotePath)
{
    append("+", writer, {remotePath});
}

void SFTPPartialUploads::forget(const Writer &writer, const QByteArray &remotePath)
{
    append("-", writer, {remotePath});
}

void SFTPPartialUploads::remember(const Writer &writer, const QList<QByteArray> &remotePaths)
{
    append("+", writer, remotePaths);
}

void SFTPPartialUploads::forget(const Writer &writer, const QList<QByteArray> &remotePaths)
{
    append("-", writer, remotePaths);
}

void SFTPPartialUploads::rememberSwap(const Writer &writer, const Swap &swap)
{
    appendLines(swapLine("s+", writer, swap));
}

void SFTPPartialUploads::forgetSwap(const Writer &writer, const Swap &swap)
{
    appendLines(swapLine("s-", writer, swap));
}

SFTPPartialUploads::Abandoned SFTPPartialUploads::abandoned(const QString &login)
{
    Abandoned left;
    const JournalAccess access;
    if (access.path().isEmpty())
        return left;
    const Journal journal = readJournal(access.path());
    rewrite(access.path(), journal);
    // Only after the log was read: a line in it was written while its session held its mark,
    // so a mark that is not held now belongs to a session that has ended.
    const QSet<QByteArray> live = SFTPSessionLock::liveSessions();
    const auto isLeft = [&](const Writer &writer) { return writer.login == login && !live.contains(writer.session); };
    for (const auto &entry : journal.files) {
        if (isLeft(entry.first))
            left.files.append(entry);
    }
    for (const auto &entry : journal.swaps) {
        if (isLeft(entry.first))
            left.swaps.append(entry);
    }
    return left;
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
