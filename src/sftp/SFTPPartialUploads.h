#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The half-written files that uploads leave on a server while they run, kept in a small log of
// our own ("<data home>/Velmora/sftp-partial-uploads"): an upload notes its temporary file
// before it sends anything and forgets it once the file took its place or was removed. A
// session that was cut off or a program that was killed mid-upload leaves the line behind,
// and the next connection to the same login removes those files. Each line names the session
// that wrote it, and lines of a session that is still alive (in this program or another copy
// of it, see SFTPSessionLock) are left to that session. Any thread; copies of the program
// take turns on the log.
namespace SFTPPartialUploads {

// The login a set of files belongs to ("user@host:port").
QString loginKey(const QString &username, const QString &host, qint64 port);

// Who notes a line: the login and the session's id (empty in lines of older versions, which
// belong to no session that is alive).
struct Writer {
    QString login;
    QByteArray session;
    bool operator==(const Writer &other) const = default;
};

void remember(const Writer &writer, const QByteArray &remotePath);
void forget(const Writer &writer, const QByteArray &remotePath);
// The same for many files in one write.
void remember(const Writer &writer, const QList<QByteArray> &remotePaths);
void forget(const Writer &writer, const QList<QByteArray> &remotePaths);
// Whether a remote name is of the form the uploads give their temporary files.
bool isPartialName(const QByteArray &name);

// A replace that puts a new copy (`staged`) in the place of an item (`target`), the old item
// stepping aside to `aside` meanwhile: noted before it begins and forgotten once it ended, so
// that the next connection can finish one that was cut off (the old item back under its name).
struct Swap {
    QByteArray target;
    QByteArray aside;
    QByteArray staged;
    bool operator==(const Swap &other) const = default;
};
void rememberSwap(const Writer &writer, const Swap &swap);
void forgetSwap(const Writer &writer, const Swap &swap);
// Whether the names are of the form the replaces give the old item and the new copy.
bool isSwapNames(const Swap &swap);

// What sessions of the login that are no longer alive left behind, each with the writer to
// forget it by. Read once per connection; the log is cut back to what is still pending.
struct Abandoned {
    QList<std::pair<Writer, QByteArray>> files;
    QList<std::pair<Writer, Swap>> swaps;
};
Abandoned abandoned(const QString &login);

} // namespace SFTPPartialUploads
