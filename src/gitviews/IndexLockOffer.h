#pragma once

#include "git/GitRepository.h"
#include "platform/AlertPresenter.h"

#include <QString>

#include <functional>

class QWidget;

// The failure alert of a git action that a lock file stopped (the index.lock a killed git left
// behind), shared by the operation sheets and the Git Changes window: beside "OK" (the default:
// Return and Escape) it offers "Remove Lock", which removes the lock off the GUI thread, and only
// while no git works in the repository, then says it did (`removed`, for the window to say where
// the action can be tried again) or, in an alert, why not. Any other failure is shown as it is.
class IndexLockOffer
{
public:
    static void present(QWidget *view, AlertPresenter::Alert alert, const QString &errorText,
                        const GitRepositoryPtr &repository, std::function<void()> removed);
};
