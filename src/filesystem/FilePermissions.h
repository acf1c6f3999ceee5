#pragma once

// What the current user may do with an entry (execute means enter, for a folder).
struct FilePermissions {
    bool readable = false;
    bool writable = false;
    bool executable = false;

    friend bool operator==(const FilePermissions &, const FilePermissions &) = default;
};
