#pragma once

// Starts libgit2 for one more user (git_libgit2_shutdown ends it), with the settings the program
// needs of it:
// - objects read are not hashed again to check that their content matches their name: git does
//   not do it either, a damaged object still fails in decompression, and on large files the
//   check cost as much as the rest of the read (a commit's diff of a 25 MB file took a third
//   longer);
// - a partial clone opens: the library never fetches, so an object that was never fetched is
//   reported missing, which is what a read must do (refusing to open it left the repository's
//   own drivers unread, so they were not switched off for the git program either).
//
// An object of the class keeps the library started while it lives. A program holds one for its
// whole run: each start after the last user has shut the library down loads the system's
// certificates again, which took most of the 5 ms that every git command spent reading the
// repository's configuration first.
class LibGit2Library
{
public:
    LibGit2Library();
    ~LibGit2Library();
    LibGit2Library(const LibGit2Library &) = delete;
    LibGit2Library &operator=(const LibGit2Library &) = delete;

    // git_libgit2_init's result: negative when the library could not start.
    static int start();

private:
    bool m_started;
};
