#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// One progress report of a transfer: bytes so far of the current file, and for folder
// transfers the files of the current folder level.
struct SFTPTransferProgress {
    qint64 bytesTransferred = 0;
    qint64 totalBytes = 0;
    QString currentFile;
    int filesCompleted = 0;
    int totalFiles = 1;

    bool operator==(const SFTPTransferProgress &other) const = default;
};

// Called on the transfer's own thread, never on the GUI thread.
using SFTPProgressHandler = std::function<void(const SFTPTransferProgress &)>;

// Receives the first entries of a long listing while the rest are still on their way (on the
// connection's worker thread).
struct SFTPFileItem;
using SFTPFirstRowsHandler = std::function<void(const QList<SFTPFileItem> &)>;

// Set (from any thread) to stop a transfer: it stops before its next piece of data, removes
// what it left half-written and fails with `transferCancelled`.
using SFTPCancelFlag = std::shared_ptr<std::atomic<bool>>;
inline SFTPCancelFlag makeCancelFlag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool isCancelled(const SFTPCancelFlag &flag) { return flag && flag->load(); }
