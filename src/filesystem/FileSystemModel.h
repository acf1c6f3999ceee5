#pragma once

#include "filesystem/DirectoryListingResult.h"
#include "filesystem/FileItem.h"
#include "filesystem/FileKind.h"
#include "filesystem/FilePermissions.h"
#include "git/GitRepository.h"
#include "platform/SerialQueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher;

// The model behind one local folder tab: the folder shown and its items, the repository that
// holds it, the watch on it and the cache of folder sizes. It lives on the GUI thread and its
// state is written there only (asserted in debug builds); the lock lets other threads read the
// folder, the items and the repository. Work on other threads uses the static functions,
// which touch no model, and hands its results back (see FolderLister). Folder sizes and name
// searches run on a private serial queue, the Git status on another; both come back on the
// GUI thread.
class FileSystemModel : public QObject
{
    Q_OBJECT
public:
    static inline const QString gitStatusChangedNotification = QStringLiteral("FileSystemModel.gitStatusChanged");
    static constexpr double watchLatencySeconds = 1.0;

    explicit FileSystemModel(QObject *parent = nullptr);
    ~FileSystemModel() override;

    // The folder's items in the two parts a pane gives them (see setListing), and the number of
    // the change that made them.
    struct Listing {
        QList<FileItem> items;
        QList<FileItem> leftOut;
        quint64 version = 0;
    };

    std::optional<QUrl> currentDirectory() const;
    // A copy: a Git status merge may replace the items from its own thread. Every item of the
    // folder, the items a pane leaves out last.
    QList<FileItem> items() const;
    // The items in their parts, as they are now (shared, not copied).
    Listing listing() const;
    const QHash<QUrl, qint64> &folderSizeCache() const { return m_folderSizeCache; }
    bool gitStatusEnabled() const { return m_gitStatusEnabled; }
    bool isWatching() const { return m_eventStream != nullptr; }
    QString watchedPath() const;

    // Lists `url` into file items; any thread, no model touched.
    static DirectoryListingResult listDirectory(const QUrl &url);
    // The repository that holds `url` (the registered one for its root), or none; any thread.
    static GitRepositoryPtr findGitRepository(const QUrl &url);
    // Lists `url` and, when that succeeds, shows it (see setListing). GUI thread; blocks.
    DirectoryListingResult loadDirectory(const QUrl &url);
    // The folder shown, its items as listDirectory made them and the repository that holds it
    // (ignored while Git status is off); schedules the items' Git status. GUI thread.
    void setListing(const QUrl &url, QList<FileItem> items, GitRepositoryPtr repository);
    // The same with the items in two parts, kept as given: those a pane shows, in its order, and
    // those its filters leave out. The model then shares the pane's lists instead of holding
    // the folder a second time in an order of its own. `statusesFrom`: the change of the
    // model's items whose Git status the items already carry (see carryGitStatus); while the
    // model's items are still those, the statuses are not carried over again.
    void setListing(const QUrl &url, QList<FileItem> items, QList<FileItem> leftOut, GitRepositoryPtr repository,
                    std::optional<quint64> statusesFrom = std::nullopt);
    // Takes the same items in a new arrangement (a pane filtered or sorted them again), when
    // its items are still those of change `version`; false, and nothing changed, when they are
    // not (a status merge came between). GUI thread.
    bool rearrange(quint64 version, QList<FileItem> items, QList<FileItem> leftOut);
    // Gives each item of `after` the Git status the item of the same path and kind had in
    // `before` (the same folder listed earlier), none where there was none. Any thread.
    static void carryGitStatus(std::initializer_list<const QList<FileItem> *> before,
                               std::initializer_list<QList<FileItem> *> after);
    // What reading one item found beyond the item itself.
    struct ItemReading
    {
        bool creationReported = false; // the creation date is the file system's, not the time of listing
        bool linkTargetMissing = false; // a symbolic link whose target is not there
    };
    // The item for one file or folder as a listing of its folder makes it (read from the name's
    // bytes), or none when it is not there; any thread, no model touched.
    static std::optional<FileItem> makeFileItem(const QUrl &url, ItemReading *reading = nullptr);
    static FileKind fileKind(const QUrl &url, bool isDirectory);
    FilePermissions makePermissions(const QUrl &url) const;

    // Replaces any earlier watch; `callback` runs on this thread once per coalesced batch of changes.
    void startWatching(const QUrl &url, std::function<void()> callback);

    // Answers at once from the cache, otherwise later on the GUI thread; never after the model is gone.
    void calculateFolderSize(const QUrl &url, std::function<void(qint64)> completion);
    // Forgets the cached size of `url`; the next request measures it again.
    void invalidateFolderSize(const QUrl &url);
    // Sum of the logical sizes of the regular files below `url`, hidden entries skipped,
    // symbolic links not followed, other file systems not entered (0 for a pseudo file system
    // such as /proc). Blocking; runs on the calculation queue.
    static qint64 folderSize(const QUrl &url, const std::atomic<bool> *cancelled = nullptr);

    // Case-insensitive name search below `folder`; completion on the GUI thread, never after the model is gone.
    void search(const QString &query, const QUrl &folder, std::function<void(QList<FileItem>)> completion);
    // The search itself, blocking.
    static QList<FileItem> searchItems(const QString &query, const QUrl &folder,
                                       const std::atomic<bool> *cancelled = nullptr);

    // The repository that holds the current folder (the registered one for its root), or none.
    GitRepositoryPtr gitRepository() const;
    void setGitStatusEnabled(bool enabled) { m_gitStatusEnabled = enabled; }
    void detectGitRepository(const QUrl &url);
    // Reads the shown folder's Git status (that folder only, a newer listing ending an older
    // read) on the model's Git queue, merges it into the items on the GUI thread
    // and then posts "FileSystemModel.gitStatusChanged" (object: the model); a repository of
    // any size never holds up a listing or the GUI thread. Items of a folder listed again keep their
    // previous status until the new one is merged.
    void updateGitStatusForItems();
    // Why the last status read of the shown folder failed ("repository damaged: ..."), or none.
    std::optional<QString> gitStatusError() const
    {
        std::lock_guard lock(m_itemsLock);
        return m_gitStatusError;
    }
    // Both sides (index and working tree) of each selected item's Git state as the last merged
    // read of the shown folder gave them, by the item's URL; items without a change are left out.
    // Never reads: what menus ask while they open. GUI thread.
    QHash<QUrl, GitFileStatusEntry> gitStatusEntries(const QList<FileItem> &items) const;
    // Blocks until every scheduled status merge has run (tests, benchmarks). GUI thread.
    void waitForGitStatus();
    // Called on the Git queue before each status read of the shown folder, for tests that hold a
    // read while something else happens. GUI thread.
    void setStatusReadGateForTesting(std::function<void()> gate) { m_statusReadGate = std::move(gate); }
    // The merge itself: each item's status from the repository's status entries (a file's own
    // entry, a folder's most important entry below it). Whether any item's status changed.
    static bool applyGitStatus(QList<FileItem> &items, const QList<GitFileStatusEntry> &entries,
                               const QString &workingDirectory);

private:
    bool hasGitRepository() const { return gitRepository() != nullptr; }
    // The model's state is the GUI thread's alone.
    static void assertGuiThread();
    void mergeGitStatus(quint64 generation);
    void observeGitNotifications();
    // Follows the Git directory of the shown folder's repository.
    void watchGitDirectory();

    // Written on the GUI thread only; other threads (the Git queue) read under the lock.
    mutable std::mutex m_itemsLock;
    std::optional<QUrl> m_currentDirectory;
    QList<FileItem> m_items;
    QList<FileItem> m_leftOutItems;
    // Counts the changes of the items (listings, status merges, rearrangements).
    quint64 m_itemsVersion = 0;
    GitRepositoryPtr m_gitRepository;
    quint64 m_listingGeneration = 0;
    // The newest listing's number, read by a running status read to end itself when it is stale.
    std::atomic<quint64> m_latestGeneration{0};
    std::optional<QString> m_gitStatusError;
    // The entries of the last merged read, and the working directory they are relative to.
    QList<GitFileStatusEntry> m_gitEntries;
    QString m_gitEntriesWorkingDirectory;
    std::unique_ptr<DirectoryWatcher> m_eventStream;
    std::unique_ptr<DirectoryWatcher> m_gitDirectoryWatcher;
    QString m_watchedGitDirectory;
    std::function<void()> m_changeCallback;
    QHash<QUrl, qint64> m_folderSizeCache;
    bool m_gitStatusEnabled = true;
    std::function<void()> m_statusReadGate;
    // Set at teardown: stops running background work; queued work finds it and does nothing.
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
    // Folder sizes and searches; let go at the end rather than waited for.
    std::shared_ptr<SerialQueue> m_calculationQueue;
    // Last, so that it is torn down (waiting for a running task) before anything else.
    SerialQueue m_gitQueue;
};
