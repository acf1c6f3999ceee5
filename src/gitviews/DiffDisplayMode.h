#pragma once

// How a file's diff is shown: one listing, or the old and new sides next to each other.
enum class DiffDisplayMode { unified, sideBySide };
