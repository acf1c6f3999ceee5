#pragma once

#include "filesystem/FileItem.h"

// A name clash met by a copy or move: what already occupies the destination name.
struct FileConflict {
    QUrl source;
    QUrl destination;
    FileItem existingFile;
};
