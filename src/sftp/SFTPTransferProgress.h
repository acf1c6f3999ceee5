#pragma once

#include <QString>

#include <functional>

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
