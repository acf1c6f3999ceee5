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
class LibGit2Library
{
public:
    // git_libgit2_init's result: negative when the library could not start.
    static int start();
};
