#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct git_repository;

// Reads loose objects for libgit2, in front of libgit2's own reader.
//
// libgit2 never returns from inflating a loose object whose file was cut short: it waits for input
// that never comes, at full CPU, holding the repository's object database lock (every later read of
// that repository waits behind it). This reader inflates a loose object file itself, bounded by the
// file's length, and answers "repository damaged: loose object <id> …" for a file that does not
// hold one whole object. Packed objects are read by libgit2 first, as before; writes stay with
// libgit2. install() must run on every repository handle the program opens, before its first object
// read.
class LooseObjectReader
{
public:
    struct Object {
        QByteArray type; // "commit", "tree", "blob" or "tag"
        qint64 size = 0; // the size the header states
        QByteArray content; // empty when only the header was asked for
    };
    struct Outcome {
        std::optional<Object> object; // none: no such file, or damaged (then `damage` says why)
        QString damage;
    };

    // Puts the reader in front of the repository's object database and of its alternates'.
    // Answers libgit2's result code (negative on failure, with libgit2's error set).
    static int install(git_repository *repository);
    // Opens the repository at `path` (not searching the folders above) with the reader installed,
    // into *repository. Answers libgit2's result code; on failure *repository is null.
    static int open(git_repository **repository, const QByteArray &path);

    // Reads the loose object file at `path`: the header only, or the whole
    // object. A missing file answers neither object nor damage.
    static Outcome read(const QByteArray &path, bool headerOnly);
    // The same, inflating the content into memory from `allocate` (called once, with the
    // stated size plus one for a closing NUL; it may answer null for "out of memory"), not into
    // `Object::content`. On damage the memory is the caller's to free.
    static Outcome read(const QByteArray &path, bool headerOnly,
                        const std::function<char *(size_t)> &allocate, char **content);
};
