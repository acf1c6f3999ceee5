#pragma once

#include "sftp/SFTPPartialUploads.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SFTPUploadChannel;

// Sends many small files over the upload channel with several of them in flight at once: while
// one file waits for the server to open it, others are being written, closed and renamed, so a
// folder of small files costs the server's work rather than a few round trips per file.
// Each file keeps the guarantees of a single upload: it is written to a temporary name noted
// in the partial-upload log, takes the source's permission bits (never more) and times, and
// replaces the target in one rename only when complete. A link is never read through.
// Worker thread of the connection only.
class SFTPFileBatchUpload
{
public:
    // Files whose contents are read whole before they are sent; larger ones go one by one.
    static constexpr qint64 smallFileLimit = 256 * 1024;

    struct File {
        QByteArray localPath;
        QByteArray remotePath;
        QString name;      // its own name, for progress
        QString shownName; // how the failure list names it
    };
    struct Hooks {
        // Cancelled or closing: no new file starts and those under way are removed again.
        std::function<bool()> stopping;
        // The server answered something (the stall clock starts again).
        std::function<void()> answered;
        // A file arrived whole.
        std::function<void(const File &, qint64 bytes)> sent;
        // Short requests are waiting on the connection; they run once nothing is in flight.
        std::function<bool()> quickWorkWaiting;
        std::function<void()> runQuickWork;
    };
    struct Outcome {
        // "name (reason)" for each file that did not arrive.
        QStringList failures;
        // Files found larger than the limit when opened: for the caller to send one by one.
        QList<File> tooLarge;
        // Set when the channel broke: the files under way stay in the log for the next
        // connection to remove.
        std::optional<QString> broken;
        bool stopped = false;
    };

    SFTPFileBatchUpload(SFTPUploadChannel &channel, SFTPPartialUploads::Writer journal, Hooks hooks);

    Outcome run(const QList<File> &files);

private:
    struct Slot;

    SFTPUploadChannel &m_channel;
    SFTPPartialUploads::Writer m_journal;
    Hooks m_hooks;
};
