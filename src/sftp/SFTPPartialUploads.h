#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The half-written files that uploads leave on a server while they run, kept in a small log of
// our own ("<data home>/Velmora/sftp-partial-uploads"): an upload notes its temporary file
// before it sends anything and forgets it once the file took its place or was removed. A
// program that was killed mid-upload leaves the line behind, and the next connection to the
// same login removes those files. Any thread.
namespace SFTPPartialUploads {

// The login a set of files belongs to ("user@host:port").
QString loginKey(const QString &username, const QString &host, qint64 port);
void remember(const QString &login, const QByteArray &remotePath);
void forget(const QString &login, const QByteArray &remotePath);
// The same for many files in one write.
void remember(const QString &login, const QList<QByteArray> &remotePaths);
void forget(const QString &login, const QList<QByteArray> &remotePaths);
// The paths noted for the login.
QList<QByteArray> pending(const QString &login);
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
void rememberSwap(const QString &login, const Swap &swap);
void forgetSwap(const QString &login, const Swap &swap);
QList<Swap> pendingSwaps(const QString &login);
// Whether the names are of the form the replaces give the old item and the new copy.
bool isSwapNames(const Swap &swap);

} // namespace SFTPPartialUploads
