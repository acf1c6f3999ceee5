#pragma once

// The answer to one name conflict of a copy.
enum class FileConflictResolution { Replace, KeepBoth, Skip, Cancel };
