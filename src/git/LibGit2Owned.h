#pragma once

// Frees a libgit2 object at the end of a scope: `LibGit2Owned<git_commit, git_commit_free> c;`
// then `git_commit_lookup(c.out(), …)`. A failed call leaves the pointer null, which frees
// nothing.
template<typename T, void (*Free)(T *)>
struct LibGit2Owned {
    T *pointer = nullptr;
    LibGit2Owned() = default;
    LibGit2Owned(const LibGit2Owned &) = delete;
    LibGit2Owned &operator=(const LibGit2Owned &) = delete;
    ~LibGit2Owned()
    {
        if (pointer)
            Free(pointer);
    }
    T **out() { return &pointer; }
};
