#pragma once

#include "filesystem/FileConflict.h"
#include "filesystem/FileConflictResolution.h"
#include "filesystem/FileItem.h"
#include "filesystem/Progress.h"
#include "platform/FileCopier.h"
#include "platform/PlatformError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Copies, moves, trashes, deletes, renames and duplicates local items. Every failure is thrown
// as a PlatformError; the manager never shows an error itself. Bulk copies and moves block the
// (background) thread that calls them and drive the progress sheet on the main thread; trash,
// delete, rename and duplicate are called on the main thread.
//
// Nothing is ever lost: copies are written under new names, a replaced item is swapped out only
// after its replacement is complete, a move across file systems removes the source only after
// the whole copy succeeded (and then only what was copied), and no name is ever overwritten by a
// rename or move. Paths are worked on as the file system's bytes (NativePath), so a name that is
// not valid UTF-8 is acted on exactly.
class FileOperationsManager
{
public:
    // What the manager needs of a progress sheet. The UI installs a factory that makes them;
    // without one (or without a parent window) operations run without a sheet. Cancel comes back
    // as a callback: the manager is no QObject, and the sheet's adapter connects it to its signal.
    class ProgressSheet
    {
    public:
        virtual ~ProgressSheet() = default;
        virtual void setOnCancel(std::function<void()> onCancel) = 0;
        virtual void present(QObject *parentWindow) = 0;
        virtual void update(const Progress &progress) = 0;
        virtual void dismiss() = 0;
    };
    using ProgressSheetFactory = std::function<std::unique_ptr<ProgressSheet>()>;
    static void setProgressSheetFactory(ProgressSheetFactory factory);

    using ConflictHandler = std::function<FileConflictResolution(const FileConflict &)>;

    // The system-log channel the manager's callers write failures to.
    class LogChannel
    {
    public:
        QString subsystem = QStringLiteral("com.norvane.app");
        QString category = QStringLiteral("FileOperations");
        void info(const QString &message) const;
        void error(const QString &message) const;
    };

    // Error codes of the refusals that have no errno of their own.
    enum RefusalCode { InvalidFileName = 514 };

    FileOperationsManager();
    ~FileOperationsManager();
    FileOperationsManager(const FileOperationsManager &) = delete;
    FileOperationsManager &operator=(const FileOperationsManager &) = delete;

    const LogChannel &logger() const { return m_logger; }

    // True once Cancel was pressed for the operation under way, or once the program is quitting
    // (Quit ends a copy or move as its Cancel does: the exit waits for the thread that runs it).
    bool shouldCancelOperation() const;
    void setShouldCancelOperation(bool cancel) { m_cancel->store(cancel); }
    // Cancels the operation under way and every one after it, also one that has not started yet
    // (a run's start clears the Cancel of an earlier run, not this). Any thread.
    void cancelForGood();

    // Main thread only.
    QObject *parentWindow() const { return m_parentWindow; }
    void setParentWindow(QObject *window) { m_parentWindow = window; }
    ProgressSheet *progressSheet() const { return m_progressSheet.get(); }

    // Called on the working thread with every progress value, before it is queued to the sheet
    // (a callback: it runs inside the operation, on that thread).
    void setOnProgress(std::function<void(const Progress &)> onProgress) { m_onProgress = std::move(onProgress); }

    // Bulk operations: each source lands in `destination` under its own name, or the first free
    // "<name> <k>" when that is taken. A cancelled operation returns normally. A move tries a
    // rename first and measures and copies only what the rename cannot move (another file system);
    // the sheet appears when something is copied.
    void copyItems(const QList<QUrl> &sources, const QUrl &destination);
    void moveItems(const QList<QUrl> &sources, const QUrl &destination);
    void moveDroppedItems(const QList<QUrl> &sources, const QUrl &destination);
    // Asks `handler` (or the conflict alert, without one) about every taken name.
    void copyWithConflictResolution(const QList<QUrl> &sources, const QUrl &destination,
                                    ConflictHandler handler = {});

    void deleteItems(const QList<QUrl> &urls, bool permanently);
    void renameItem(const QUrl &url, const QString &newName);
    // The same for a name given as the file system's bytes.
    void renameItemNative(const QUrl &url, const QByteArray &newName);
    QList<QUrl> duplicateItem(const QList<QUrl> &urls);

    static qint64 totalSize(const QUrl &url);
    static qint64 directorySize(const QUrl &url);
    // The first free "<base> <k>.<ext>"; a long base is shortened so the name stays within the
    // file system's 255 bytes.
    static QUrl uniqueName(const QUrl &url);
    static FileItem makeConflictItem(const QUrl &url);
    // Shows the conflict alert on the main thread; from another thread it waits for the answer.
    static FileConflictResolution resolveConflict(const FileConflict &conflict);

    // Queued to the main thread, in call order; dropped once the manager is gone.
    void showProgress();
    void updateProgress(const Progress &progress);
    void hideProgress();

    // A name that can be given to an item: not empty, ".", "..", and without "/" or NUL.
    static bool isValidName(const QString &name);
    static bool isValidName(const QByteArray &name);
    // Whether `url` (the item itself) lies on the same file system as the folder `folder` (st_dev).
    static bool isSameVolume(const QUrl &url, const QUrl &folder);

private:
    enum class Transfer { Copy, Move, MoveDropped };

    // One source of a bulk operation, as its bytes: the name may not be valid UTF-8.
    struct BulkItem {
        QByteArray source;
        QByteArray name;
        qint64 size = 0;
        bool renames = false;  // a move expected to be a rename (the same file system)
        bool measured = false; // false for a folder that is expected to move by a rename
    };
    // The state every bulk operation carries from item to item.
    struct BulkRun {
        QList<BulkItem> items;
        QByteArray folder;
        qint64 totalBytes = 0;
        bool sheetShown = false;
        // The item under way and the bytes of the items before it, for reports within an item.
        qsizetype index = 0;
        qint64 bytesDone = 0;
        // What moves across file systems left at their sources, reported once the rest is done.
        std::optional<PlatformError> leftover;
    };
    enum class ItemResult { Done, Skipped, Stopped };
    using ItemStep = std::function<ItemResult(BulkRun &run, BulkItem &item, const QByteArray &target)>;

    // The frame of every bulk operation: refuses folders that would land inside themselves,
    // measures what must be copied, shows the sheet, reports progress before each item with the
    // cancel test, and sends the final value. `consoleWord` names the console progress lines.
    void runItems(const QList<QUrl> &sources, const QUrl &destination, Transfer transfer, const char *consoleWord,
                  const ItemStep &step);
    BulkRun prepare(const QList<QUrl> &sources, const QUrl &destination, bool moving);
    // An item found to need copying after all (a rename across mount points of one file system).
    void mustCopy(BulkRun &run, BulkItem &item);
    void report(const Progress &progress);
    // Copier options for one item copied (or moved to another file system) that report its bytes
    // as they are copied, file by file and within a large file, so that one large folder or file
    // does not sit at zero until it is done.
    FileCopier::Options progressOptions(const BulkRun &run, const BulkItem &item, bool removePartialOnFailure);
    ItemResult moveItem(BulkRun &run, BulkItem &item, QByteArray target);
    bool replaceItem(const QByteArray &source, const QByteArray &target);

    LogChannel m_logger;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> m_cancelledForGood{false};
    std::unique_ptr<ProgressSheet> m_progressSheet;
    QPointer<QObject> m_parentWindow;
    std::function<void(const Progress &)> m_onProgress;
    // Queued sheet work is dropped once this is gone.
    std::unique_ptr<QObject> m_context;
};
