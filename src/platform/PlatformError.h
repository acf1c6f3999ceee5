#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The common form every error is read through: domain, code, texts and extra details.
// File errors use the file domain with the codes the alerts know (no such file 4, locked 255,
// no read permission 257, no write permission 513, exists 516, out of space 640, read-only 642).
struct PlatformError {
    static inline const QString FileDomain = QStringLiteral("FileErrorDomain");
    static inline const QString NetworkDomain = QStringLiteral("URLErrorDomain");
    static inline const QString PosixDomain = QStringLiteral("POSIXErrorDomain");

    enum FileCode {
        NoSuchFile = 4,
        FileLocked = 255,
        NoReadPermission = 257,
        NoWritePermission = 513,
        FileExists = 516,
        OutOfSpace = 640,
        ReadOnlyVolume = 642,
        UnknownFileError = 512,
    };
    enum NetworkCode { TimedOut = -1001, HostNotFound = -1003, NotConnected = -1009 };

    QString domain;
    int code = 0;
    QString localizedDescription;
    std::optional<QString> failureReason;
    std::optional<QString> recoverySuggestion;
    QVariantMap userInfo;

    // A file error from errno, described for `path`; `writing` picks 513 over 257 for EACCES/EPERM.
    static PlatformError fromErrno(int error, const QString &path = {}, bool writing = false);
    static PlatformError file(int code, const QString &description);
    static PlatformError generic(const QString &domain, int code, const QString &description);
    // Runs `work`; whatever it throws comes back as an error (a PlatformError as it is, any other
    // exception as an unknown file error), nothing when it returns normally.
    static std::optional<PlatformError> capture(const std::function<void()> &work);
};
