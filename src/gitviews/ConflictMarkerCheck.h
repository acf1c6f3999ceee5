#pragma once

#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "platform/AlertPresenter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class GitViewWorkQueue;
class QWidget;

// Whether files about to be added to the index still hold conflict marker lines, and the one
// question every Git window asks before adding such a file ("Conflict Markers Remain").
class ConflictMarkerCheck
{
public:
    // Reads the file's bytes (any encoding: the markers are ASCII) and looks for whole marker
    // lines. A file that cannot be read, a folder or a link has none. Blocks: call it off the
    // GUI thread.
    static bool fileHasMarkers(const QByteArray &absolutePath);

    // The paths of the unmerged entries among `entries` whose working copy still has marker
    // lines, in their order. Blocks: call it off the GUI thread.
    static QStringList pathsWithMarkers(const GitRepository &repository, const QList<GitFileStatusEntry> &entries);

    // The question about `relativePaths` (at least one), answered by `confirmButton` (index 1)
    // or "Cancel" (index 0, also what Return presses), shown over `parentWindow`'s window.
    // `consequence` ends the text: what the confirming button does with the markers.
    static AlertPresenter::Alert question(const QStringList &relativePaths, const QString &confirmButton,
                                          const QString &consequence, QWidget *parentWindow);

    // Before staging `entries`: checks them on `work` and runs `stage` on the GUI thread at once
    // when none still has markers, otherwise only after the question over `owner`'s window was
    // answered "Stage". Nothing runs once `owner` is gone.
    static void confirmStaging(QWidget *owner, GitViewWorkQueue &work, const GitRepositoryPtr &repository,
                               const QList<GitFileStatusEntry> &entries, std::function<void()> stage);
};
