#pragma once

#include "git/GitRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The alert of a checkout that stopped half way (GitError checkoutIncomplete: some files of the
// other side written, HEAD and the index still on the old commit), shared by every window that
// checks out: it says what happened and offers "Restore" beside "OK". OK, the default (Return
// and Escape), changes nothing; Restore puts exactly the written files back as HEAD has them, off
// the GUI thread, and then says what it did or why it could not.
class CheckoutRestoreOffer
{
public:
    // The files a failed checkout had written; empty for any other failure.
    static QList<QByteArray> writtenPaths(const std::exception &error);

    // Shows the alert `title` with `description` over `view`'s window. `done` runs on the GUI
    // thread while `view` lives, after OK or once the restore's own report is shown, so the
    // window can read the repository again.
    static void present(QWidget *view, const QString &title, const QString &description,
                        const QList<QByteArray> &written, const GitRepositoryPtr &repository,
                        std::function<void()> done);
};
