#pragma once

#include "platform/HandBack.h"

// Runs `work` on the shared thread pool and hands back its future. An exception thrown by the
// work is stored in the future as it is, so `future.result()` (or `waitForFinished()` for a
// void future) throws the original GitError to the caller. The work receives the promise to
// see whether the caller cancelled the future.
template<typename T, typename Work>
QFuture<T> runGitInBackground(Work work)
{
    return HandBack::start<T>(std::move(work));
}
