#pragma once

#include <QString>

#include <string>

// Sort keys for file names: comparing two keys byte by byte gives the natural,
// case-insensitive order of the names ("file2" before "file10", "apple" before "Banana").
//
// A key has two levels, split by the byte 0x01 (below every other byte of the first level):
// - Case-folded text without accents, with whitespace, then punctuation, then numbers,
//   then letters; each run of digits counts by its numeric value (leading zeros
//   ignored, any length).
// - The case-folded text itself, which only orders names equal at the first level
//   ("file01" before "file1", "e" before "é").
// Names that differ only in case have equal keys.
class NaturalSortKey
{
public:
    static std::string make(const QString &text);
    // Appends the key of `text` to `out`.
    static void append(const QString &text, std::string *out);

    // -1, 0 or +1.
    static int compare(const QString &a, const QString &b);
};
