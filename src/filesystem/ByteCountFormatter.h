#pragma once

#include <QString>

// Byte counts as the program shows them, in the file count style (1 KB = 1000 bytes).
class ByteCountFormatter
{
public:
    // Kilobytes and up ("Zero KB", "1 KB" for anything short of a kilobyte, "1.5 MB"):
    // the list's Size column and the progress sheet.
    static QString kilobytesAndUp(qint64 bytes);
    // Single bytes below a kilobyte ("Zero bytes", "1 byte", "512 bytes"), else as
    // kilobytesAndUp: the status bar and Get Info.
    static QString withBytes(qint64 bytes);
};
