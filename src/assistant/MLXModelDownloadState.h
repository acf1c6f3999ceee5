#pragma once

#include <QMetaType>
#include <QString>

// The download state of one model.
struct MLXModelDownloadState {
    enum class Kind { NotDownloaded, Downloading, Downloaded, Error };

    Kind kind = Kind::NotDownloaded;
    double progress = 0;  // downloading: 0…1
    QString status;       // downloading: the latest status text
    QString message;      // error: what went wrong, whole

    static MLXModelDownloadState notDownloaded() { return {}; }
    static MLXModelDownloadState downloaded() { return {Kind::Downloaded, 0, {}, {}}; }
    static MLXModelDownloadState downloading(double progress, const QString &status)
    {
        return {Kind::Downloading, progress, status, {}};
    }
    static MLXModelDownloadState error(const QString &message) { return {Kind::Error, 0, {}, message}; }

    bool operator==(const MLXModelDownloadState &other) const = default;
};

Q_DECLARE_METATYPE(MLXModelDownloadState)
