#include "git/LibGit2Library.h"

#include <git2.h>

#include <mutex>

LibGit2Library::LibGit2Library() : m_started(start() >= 0) {}

LibGit2Library::~LibGit2Library()
{
    if (m_started)
        git_libgit2_shutdown();
}

int LibGit2Library::start()
{
    // The library forgets its settings when its last user shuts it down, so they are made anew at
    // each first start; the lock keeps a second user from opening a repository in between.
    static std::mutex starting;
    const std::lock_guard lock(starting);
    const int init = git_libgit2_init();
    if (init == 1) {
        git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
        const char *extensions[] = {"partialclone"};
        git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, sizeof extensions / sizeof *extensions);
    }
    return init;
}
