#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/FileSystemError.h"
#include "filesystem/FilterSortManager.h"
#include "filesystem/PaneListDiff.h"
#include "filesystem/SelectionManager.h"
#include "git/GitRepository.h"
#include "platform/SerialQueue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The listing and search pipeline of one pane, without widgets. A listing reads a folder (or
// takes a listing again to filter it anew), filters and sorts it, works out the row edits from
// the items shown before and carries the selection over; a search walks below a folder. Both
// run on queues of their own and hand back plain values on the GUI thread, only for the newest
// request of their kind and never after the lister is gone. It changes no model: the caller
// applies the results on the GUI thread. Call it from the GUI thread.
class FolderLister
{
public:
    enum class Kind { navigate, history, refresh, refilter };

    // The selection carried over to new items: the items still shown, and their rows.
    struct CarriedSelection {
        SelectionManager selection;
        QList<int> rows;
        bool changed = false;
        // The caller's count of selection changes when the request was made.
        quint64 generation = 0;
    };

    struct Request {
        Kind kind = Kind::refresh;
        QUrl folder;
        FilterSortManager settings{SortDescriptor{}, false};
        // The items shown now, which the row edits start from, and the listing behind them
        // (the listing a refilter filters again, and whose Git status a refresh keeps) in its
        // two parts: the items its filters let through and those they leave out.
        QList<FileItem> previousDisplayed;
        QList<FileItem> previousListing;
        QList<FileItem> previousLeftOut;
        SelectionManager selection;
        quint64 selectionGeneration = 0;
        // Whether to look for the repository that holds the folder (not for a refilter).
        bool findGitRepository = false;
    };

    struct Outcome {
        quint64 tag = 0;
        std::optional<FileSystemError> error;
        // The listing, held once in two parts: the items shown, in their order, and the items
        // the filters leave out.
        QList<FileItem> displayed;
        QList<FileItem> leftOut;
        // Against the items shown before; a reset when the folder changes.
        PaneListDiff diff = PaneListDiff::makeReset();
        // For a refresh: the folder, its ancestors and the subfolders that are gone or changed.
        QList<QUrl> changedFolders;
        std::optional<CarriedSelection> selection;
        GitRepositoryPtr repository;
    };

    struct SearchOutcome {
        quint64 tag = 0;
        QList<FileItem> displayed;
        CarriedSelection selection;
    };

    FolderLister();
    // Drops every result still to come and waits for running work.
    ~FolderLister();
    FolderLister(const FolderLister &) = delete;
    FolderLister &operator=(const FolderLister &) = delete;

    // Starts a listing and returns its tag; an older listing's result is dropped from now on.
    quint64 list(Request request, std::function<void(Outcome)> done);
    quint64 latestListing() const { return m_listingTag; }
    // Called on the listing queue with each listing's kind just before its result is handed
    // back, for tests that hold a result while something else happens. Set it between listings.
    void setHandBackGateForTesting(std::function<void(Kind)> gate) { m_handBackGate = std::move(gate); }
    // Waits until the listings asked for so far have run and posted their results, which the
    // thread that asked then takes with its next events; for tests. False after `milliseconds`.
    bool waitForListingsForTesting(int milliseconds) { return m_listingQueue->waitForIdle(milliseconds); }

    // Starts a case-insensitive name search below `folder` and returns its tag; the results are
    // filtered and sorted with `settings`. A running search is cancelled first.
    quint64 search(const QString &query, const QUrl &folder, const FilterSortManager &settings,
                   const SelectionManager &selection, quint64 selectionGeneration,
                   std::function<void(SearchOutcome)> done);
    // Drops the running search's results.
    void cancelSearch();
    quint64 latestSearch() const { return m_searchTag; }

    // The selection follows new items: those still shown stay selected (with their new values),
    // the others leave it.
    static CarriedSelection carrySelection(const SelectionManager &before, const QList<FileItem> &displayed);
    // The folder, its ancestors, and the subfolders of the old listing that are gone or carry a
    // new date; each listing is given in its parts.
    static QList<QUrl> changedFolders(const QList<QList<FileItem>> &before, const QList<QList<FileItem>> &after,
                                      const QUrl &folder);

private:
    quint64 m_listingTag = 0;
    std::shared_ptr<std::atomic<quint64>> m_latestListing = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_searchTag = 0;
    std::shared_ptr<std::atomic<bool>> m_searchCancelled;
    // Cleared when the lister goes; results posted before are dropped.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::function<void(Kind)> m_handBackGate;

    // A listing or search of a file system that no longer answers (a hung mount) may never end:
    // one that has run for a while when the next is asked for is left to end on its own, its
    // queue with it, and the next starts on a new queue, so that the pane can still go
    // elsewhere. The lister's end leaves the running ones the same way instead of waiting.
    std::shared_ptr<SerialQueue> m_listingQueue;
    std::shared_ptr<SerialQueue> m_searchQueue;
};
