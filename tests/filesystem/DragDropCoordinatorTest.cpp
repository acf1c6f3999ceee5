/*
 * Checks the decisions behind a drop (whether a target is allowed, which operation applies, which
 * URLs count) and then performs real copies, moves and aliases in a folder below the temporary
 * home. A drop finishes asynchronously, so drop() starts it and runs the event loop until the
 * completion has been called. Questions and errors go to an alert presenter that has to be
 * installed, with its answers, before the drop begins. The outcome is judged by comparing a
 * snapshot of the folders with the expected entries.
 */
#include "filesystem/DragDropCoordinator.h"
#include "filesystem/FileOperationsManager.h"
#include "logging/ErrorAlertHelper.h"
#include "platform/FileCopier.h"

#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Returns the stored text of the link without resolving it. readlink adds no terminating zero, so
// the length it reports is what limits the string; a path that is not a link gives an empty
// string.
QString linkTarget(const QString &path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, int(n)));
}

dev_t deviceOf(const QString &path)
{
    // Zero-initialised, so a path that cannot be examined gives device 0 instead of an undefined
    // value.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_dev;
}

// Every entry below `root`, links not followed: relative path -> kind and contents.
std::map<std::string, std::string> snapshot(const QString &root)
{
    std::map<std::string, std::string> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Links are recognised before folders, because isDir() follows them. A link thus appears
        // as "link:/some/path", a folder as "folder" and a file as "file:" with its contents.
        std::string value = info.isSymLink() ? "link:" + linkTarget(path).toStdString()
            : info.isDir()                   ? std::string("folder")
                                             : "file:" + readFile(path).toStdString();
        entries[QDir(root).relativeFilePath(path).toStdString()] = value;
    }
    return entries;
}

// The caller states whether the item is a folder; the disk is not asked. Tests can therefore drag
// a path that does not exist.
FileItem draggedItem(const QString &path, bool isDirectory)
{
    FileItem item;
    item.setUrl(url(path));
    item.name = QFileInfo(path).fileName();
    item.isDirectory = isDirectory;
    return item;
}

// The outcome of one drop, once its completion has run.
struct DropResult {
    // Kept apart from success, so a completion that reported false can be told from one that did
    // not arrive.
    bool called = false;
    bool success = false;
};

class DragDropTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        root = tempHome.home() + QStringLiteral("/drop");
        QDir().mkpath(root);
        alerts = &ScriptedAlertPresenter::installNew();
        // Shared with the coordinator. The fixture keeps its own reference, so the manager
        // outlives the coordinator and its use count can be inspected afterwards.
        manager = std::make_shared<FileOperationsManager>();
        coordinator = std::make_unique<DragDropCoordinator>(manager);
    }
    void TearDown() override
    {
        // The order matters. The coordinator goes first so that late results find nobody to call,
        // then running workers finish while the folders still exist, and finally the event loop
        // handles what they queued for this thread.
        coordinator.reset();
        QThreadPool::globalInstance()->waitForDone();
        spinEventLoop(20);
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QString makeFolder(const QString &relative)
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    using Perform = void (DragDropCoordinator::*)(const QList<QUrl> &, const QUrl &, DragDropCoordinator::Completion);
    // The member pointer lets one helper, and one table, cover copying, moving and creating
    // aliases.
    DropResult drop(Perform perform, const QList<QUrl> &urls, const QString &destination)
    {
        // Shared with the completion, because a drop that outlasts the wait could still call it
        // after this function has returned.
        auto result = std::make_shared<DropResult>();
        (coordinator.get()->*perform)(urls, url(destination), [result](bool success) {
            result->called = true;
            result->success = success;
        });
        // An EXPECT is used because an ASSERT cannot return from a function with a result. After a
        // timeout the caller receives success = false.
        EXPECT_TRUE(waitUntil([&] { return result->called; }, 30000));
        return *result;
    }

    QString root;
    ScriptedAlertPresenter *alerts = nullptr;
    std::shared_ptr<FileOperationsManager> manager;
    std::unique_ptr<DragDropCoordinator> coordinator;
};

// Drop target

TEST_F(DragDropTest, DropTargetIsRefusedForDraggedItemsAndTheirInsides)
{
    makeFolder("a/photos/2024");
    makeFolder("a/photos2");
    makeFolder("a/photos Old");
    writeFile(path("a/a.txt"), "a");
    ASSERT_EQ(::symlink(QFile::encodeName(path("a/photos")).constData(), QFile::encodeName(path("a/shortcut")).constData()), 0);

    struct Row {
        const char *name;
        QList<FileItem> dragged;
        QString destination;
        bool valid;
    };
    const FileItem photos = draggedItem(path("a/photos"), true);
    const FileItem file = draggedItem(path("a/a.txt"), false);
    // Containment goes by whole path components: a/photos2 and "a/photos Old" begin with the text
    // a/photos but lie beside it. Links and ".." in the destination are resolved first, so
    // a/shortcut/2024 counts as a/photos/2024. Only a dragged folder blocks what is below it,
    // which is why the path under the plain file is accepted.
    const QList<Row> rows = {
        {"no dragged items", {}, path("a/photos"), true},
        {"the dragged folder itself", {photos}, path("a/photos"), false},
        {"the dragged folder with a trailing slash", {photos}, path("a/photos") + "/", false},
        {"inside the dragged folder", {photos}, path("a/photos/2024"), false},
        {"inside the second dragged item", {file, photos}, path("a/photos/2024"), false},
        {"sibling sharing a prefix", {photos}, path("a/photos2"), true},
        {"sibling sharing a prefix and a space", {photos}, path("a/photos Old"), true},
        {"the dragged folder's parent", {photos}, path("a"), true},
        {"below a dragged plain file", {file}, path("a/a.txt/x"), true},
        {"inside the dragged folder through a link", {photos}, path("a/shortcut/2024"), false},
        {"the dragged folder through a link", {photos}, path("a/shortcut"), false},
        {"inside the dragged folder, uncleaned", {photos}, path("a/photos2/../photos/2024"), false},
    };
    for (const Row &row : rows) {
        // Replaces the items of the previous row, so the rows do not influence each other.
        coordinator->setCurrentDraggedItems(row.dragged);
        EXPECT_EQ(coordinator->isValidDropTarget(url(row.destination)), row.valid) << row.name;
    }
}

TEST_F(DragDropTest, DraggedLinkToAFolderMayBeDroppedIntoThatFolder)
{
    makeFolder("target");
    ASSERT_EQ(::symlink(QFile::encodeName(path("target")).constData(), QFile::encodeName(path("link")).constData()), 0);
    // Links are resolved in the destination but not in the dragged item. What moves is the link
    // itself, and the folder it points to is not inside it.
    coordinator->setCurrentDraggedItems({draggedItem(path("link"), false)});
    EXPECT_TRUE(coordinator->isValidDropTarget(url(path("target"))));
}

// Drop operation

TEST_F(DragDropTest, DropOperationFollowsModifiersAndVolumes)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/velmora-drop-XXXXXX"));
    // Devices are compared because a second volume is not guaranteed: /dev/shm may be absent or
    // share the device of the test folder.
    const bool haveOtherVolume = shm.isValid() && deviceOf(shm.path()) != deviceOf(root);
    const QString disk = path("disk.txt");
    writeFile(disk, "disk");
    // Without a second volume this file is not created; the rows that name it are marked as
    // crossing volumes and are passed over.
    const QString tmpfs = shm.path() + QStringLiteral("/tmpfs.txt");
    if (haveOtherVolume)
        writeFile(tmpfs, "tmpfs");
    const QString destination = makeFolder("target");

    struct Row {
        const char *name;
        QList<QUrl> urls;
        Qt::KeyboardModifiers modifiers;
        DropOperation expected;
        bool crossesVolumes;
    };
    // Without modifiers the device decides: Move on the same volume, Copy across volumes, judged
    // by the first URL alone. Ctrl forces Copy, Shift forces Move, and both together make an
    // alias. For gone/missing.txt neither the file nor its folder exists, so the nearest existing
    // folder above supplies the device.
    const QList<Row> rows = {
        {"no keys, same volume", {url(disk)}, Qt::NoModifier, DropOperation::Move, false},
        {"no keys, other volume", {url(tmpfs)}, Qt::NoModifier, DropOperation::Copy, true},
        {"Ctrl, same volume", {url(disk)}, Qt::ControlModifier, DropOperation::Copy, false},
        {"Shift, other volume", {url(tmpfs)}, Qt::ShiftModifier, DropOperation::Move, true},
        {"Ctrl+Shift, same volume", {url(disk)}, Qt::ControlModifier | Qt::ShiftModifier, DropOperation::Alias, false},
        {"Ctrl+Shift, other volume", {url(tmpfs)}, Qt::ControlModifier | Qt::ShiftModifier, DropOperation::Alias, true},
        {"Alt means nothing", {url(disk)}, Qt::AltModifier, DropOperation::Move, false},
        {"first item decides: same volume", {url(disk), url(tmpfs)}, Qt::NoModifier, DropOperation::Move, true},
        {"first item decides: other volume", {url(tmpfs), url(disk)}, Qt::NoModifier, DropOperation::Copy, true},
        {"missing item: its folder's volume", {url(path("gone/missing.txt"))}, Qt::NoModifier, DropOperation::Move, false},
        {"no URLs", {}, Qt::NoModifier, DropOperation::Copy, false},
    };
    for (const Row &row : rows) {
        if (row.crossesVolumes && !haveOtherVolume)
            continue;
        EXPECT_EQ(DragDropCoordinator::dropOperation(row.urls, url(destination), row.modifiers), row.expected)
            << row.name;
    }
    // Comes after the loop so that the rows on one volume are still checked before the test is
    // reported as skipped.
    if (!haveOtherVolume)
        GTEST_SKIP() << "/dev/shm is on the same device as " << qPrintable(root);
}

TEST_F(DragDropTest, VolumeIdentifierIsTheDevice)
{
    const QString folder = makeFolder("v");
    const QString id = DragDropCoordinator::volumeIdentifier(url(folder));
    EXPECT_EQ(id, QString::number(qulonglong(deviceOf(folder))));
    // Several missing levels are climbed until an existing folder is found, so a destination that
    // is yet to be created already has a volume.
    EXPECT_EQ(DragDropCoordinator::volumeIdentifier(url(folder + "/not/there/yet")), id);
    // A remote URL has no local device and gives an empty identifier.
    EXPECT_EQ(DragDropCoordinator::volumeIdentifier(QUrl(QStringLiteral("sftp://host/v"))), QString());
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir() && deviceOf(QStringLiteral("/dev/shm")) != deviceOf(folder)) {
        EXPECT_NE(DragDropCoordinator::volumeIdentifier(url(QStringLiteral("/dev/shm"))), id);
    }
}

// File URLs of a drop

TEST_F(DragDropTest, FileURLsKeepOnlyLocalFilesInOrder)
{
    struct Row {
        const char *name;
        QList<QUrl> urls;
        std::optional<QList<QUrl>> expected;
    };
    const QUrl first = url(QStringLiteral("/a/first.txt"));
    const QUrl second = url(QStringLiteral("/a/second folder"));
    // Without a usable URL the result is nullopt, not an empty list, so a caller can tell that the
    // drop carries no files. A file URL that names a host counts as local only when the host is
    // localhost.
    const QList<Row> rows = {
        {"local files in order", {second, first}, QList<QUrl>{second, first}},
        {"remote URLs dropped, order kept",
         {QUrl(QStringLiteral("http://example.com/x")), first, QUrl(QStringLiteral("sftp://host/home/x")), second},
         QList<QUrl>{first, second}},
        {"only remote URLs", {QUrl(QStringLiteral("https://example.com/"))}, std::nullopt},
        {"no URLs", {}, std::nullopt},
        {"localhost is this machine", {QUrl(QStringLiteral("file://localhost/a/first.txt"))}, QList<QUrl>{first}},
        {"another host is not", {QUrl(QStringLiteral("file://server/a/first.txt"))}, std::nullopt},
    };
    for (const Row &row : rows) {
        QMimeData mime;
        mime.setUrls(row.urls);
        EXPECT_EQ(DragDropCoordinator::fileURLs(&mime), row.expected) << row.name;
    }

    QMimeData mixed;
    mixed.setText(QStringLiteral("plain text"));
    mixed.setUrls({first});
    EXPECT_EQ(DragDropCoordinator::fileURLs(&mixed), QList<QUrl>{first});

    QMimeData textOnly;
    // Text that merely looks like a file URL is not a dropped file; only the URL list of the mime
    // data is consulted. A null pointer is accepted as well and gives nullopt.
    textOnly.setText(QStringLiteral("file:///a/first.txt"));
    EXPECT_EQ(DragDropCoordinator::fileURLs(&textOnly), std::nullopt);
    EXPECT_EQ(DragDropCoordinator::fileURLs(nullptr), std::nullopt);
}

// Performing a drop

TEST_F(DragDropTest, CopyDropAsksAboutEachConflict)
{
    struct Row {
        const char *name;
        // Position of the button in the alert, counted from 0, which is what the presenter returns
        // as the answer.
        int button;
        std::map<std::string, std::string> expected;
    };
    // Only a.txt exists in the target, so b.txt shows how the drop goes on after the answer: it is
    // copied after Replace, Keep Both and Skip, but not after Cancel.
    const QList<Row> rows = {
        {"Replace", 0, {{"a.txt", "file:new a"}, {"b.txt", "file:new b"}}},
        {"Keep Both", 1, {{"a.txt", "file:old a"}, {"a 1.txt", "file:new a"}, {"b.txt", "file:new b"}}},
        {"Skip", 2, {{"a.txt", "file:old a"}, {"b.txt", "file:new b"}}},
        {"Cancel", 3, {{"a.txt", "file:old a"}}},
    };
    int run = 0;
    for (const Row &row : rows) {
        // Each row works in folders of its own (copy0, copy1 and so on), so files copied for one
        // answer cannot cause conflicts for the next.
        const QString base = QStringLiteral("copy%1/").arg(run++);
        writeFile(path(base + "source/a.txt"), "new a");
        writeFile(path(base + "source/b.txt"), "new b");
        writeFile(path(base + "target/a.txt"), "old a");
        // A new presenter for each row makes the count of shown alerts start at zero. The answer
        // is queued before the drop, since the question comes while drop() is waiting.
        ScriptedAlertPresenter &presenter = ScriptedAlertPresenter::installNew();
        presenter.answer(row.button);

        const DropResult result = drop(&DragDropCoordinator::copyItems,
                                       {url(path(base + "source/a.txt")), url(path(base + "source/b.txt"))},
                                       path(base + "target"));
        // Skip and Cancel are choices of the user and not errors, so the completion reports
        // success for them too.
        EXPECT_TRUE(result.success) << row.name;
        EXPECT_EQ(snapshot(path(base + "target")), row.expected) << row.name;
        // One conflict leads to one question. This has to be an ASSERT because the next lines read
        // the first element.
        ASSERT_EQ(presenter.shown().size(), 1u) << row.name;
        EXPECT_EQ(presenter.shown()[0].title, QStringLiteral("File Already Exists"));
        EXPECT_EQ(presenter.shown()[0].message,
                  QStringLiteral("A file named \"a.txt\" already exists in this location. Do you want to replace it?"));
        EXPECT_EQ(readFile(path(base + "source/a.txt")), "new a") << row.name;
    }
}

TEST_F(DragDropTest, MoveDropTakesTheFirstFreeNameWithoutAsking)
{
    writeFile(path("source/report.txt"), "moved report");
    writeFile(path("source/notes/inner.txt"), "inner");
    writeFile(path("target/report.txt"), "existing");

    // Moving into a folder with a file of the same name gives the newcomer a number before its
    // extension, so report.txt arrives as "report 1.txt". The existing file keeps its name and
    // contents.
    const DropResult result = drop(&DragDropCoordinator::moveItems,
                                   {url(path("source/report.txt")), url(path("source/notes"))}, path("target"));
    EXPECT_TRUE(result.success);
    const std::map<std::string, std::string> expected = {
        {"report.txt", "file:existing"},
        {"report 1.txt", "file:moved report"},
        {"notes", "folder"},
        {"notes/inner.txt", "file:inner"},
    };
    EXPECT_EQ(snapshot(path("target")), expected);
    // Nothing may remain at the source, neither the file nor the moved folder with its contents.
    EXPECT_TRUE(snapshot(path("source")).empty());
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(DragDropTest, AliasesAreSymbolicLinksNamedLikeTheirItems)
{
    writeFile(path("docs/Budget.xlsx"), "budget");
    makeFolder("docs/Projects");
    makeFolder("Desktop");

    DropResult result = drop(&DragDropCoordinator::createAliases,
                             {url(path("docs/Budget.xlsx")), url(path("docs/Projects"))}, path("Desktop"));
    EXPECT_TRUE(result.success);
    // The links hold the full path of the original and carry its plain name, without an addition.
    const std::map<std::string, std::string> expected = {
        {"Budget.xlsx", "link:" + path("docs/Budget.xlsx").toStdString()},
        {"Projects", "link:" + path("docs/Projects").toStdString()},
    };
    EXPECT_EQ(snapshot(path("Desktop")), expected);

    // In the item's own folder the name is taken: the alias takes the next free one.
    const auto before = snapshot(path("docs"));
    result = drop(&DragDropCoordinator::createAliases, {url(path("docs/Budget.xlsx"))}, path("docs"));
    EXPECT_TRUE(result.success);
    auto after = before;
    // The folder must be unchanged except for this one link, which points to the original and not
    // to itself.
    after["Budget 1.xlsx"] = "link:" + path("docs/Budget.xlsx").toStdString();
    EXPECT_EQ(snapshot(path("docs")), after);
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(DragDropTest, FailedDropReportsFalseAndShowsItsAlert)
{
    struct Row {
        const char *name;
        Perform perform;
        QList<QUrl> urls;
        QString destination;
        QString title;
        QString operation;
    };
    writeFile(path("source/folder/inside.txt"), "inside");
    writeFile(path("source/file.txt"), "file");
    makeFolder("source/folder/sub");
    makeFolder("target");
    // In the row that moves a folder into itself, the valid file.txt comes first. Since the
    // sources must be unchanged afterwards, that file may not have been moved before the problem
    // with the folder is noticed.
    const QList<Row> rows = {
        {"copy into itself", &DragDropCoordinator::copyItems, {url(path("source/folder"))}, path("source/folder/sub"),
         "Copy Failed", "Copy"},
        {"move into itself", &DragDropCoordinator::moveItems, {url(path("source/file.txt")), url(path("source/folder"))},
         path("source/folder/sub"), "Move Failed", "Move"},
        {"copy of a missing item", &DragDropCoordinator::copyItems, {url(path("source/missing.txt"))}, path("target"),
         "Copy Failed", "Copy"},
        {"move of a missing item", &DragDropCoordinator::moveItems, {url(path("source/missing.txt"))}, path("target"),
         "Move Failed", "Move"},
        {"aliases into a missing folder", &DragDropCoordinator::createAliases, {url(path("source/file.txt"))},
         path("nowhere"), "Create Alias Failed", "Create Alias"},
    };
    const auto sources = snapshot(path("source"));
    for (const Row &row : rows) {
        ScriptedAlertPresenter &presenter = ScriptedAlertPresenter::installNew();
        const DropResult result = drop(row.perform, row.urls, row.destination);
        EXPECT_FALSE(result.success) << row.name;
        // The alert may appear after the completion has been called, so it is awaited separately.
        ASSERT_TRUE(waitUntil([&] { return !presenter.shown().empty(); })) << row.name;
        EXPECT_EQ(presenter.shown().back().title, row.title) << row.name;
        // Only the beginning is compared, because the rest of the message gives the reason, which
        // differs from row to row.
        EXPECT_TRUE(presenter.shown().back().message.startsWith(
            QStringLiteral("The %1 operation could not be completed.").arg(row.operation.toLower())))
            << row.name;
        ASSERT_FALSE(ErrorAlertHelper::shared().recentErrors().isEmpty());
        // The helper is shared and its list may hold errors of earlier rows, so only the newest
        // entry is examined.
        EXPECT_EQ(ErrorAlertHelper::shared().recentErrors().last().context, row.operation) << row.name;
        EXPECT_EQ(snapshot(path("source")), sources) << row.name;
        EXPECT_TRUE(snapshot(path("target")).empty()) << row.name;
    }
}

// Holds every alert until the test answers it.
class DeferredAlertPresenter final : public AlertPresenter
{
public:
    // Stores the completion without calling it, which keeps the asking side waiting until the test
    // chooses to answer.
    void present(const Alert &, Completion completion) override { pending.push_back(std::move(completion)); }
    std::vector<Completion> pending;
};

TEST_F(DragDropTest, DropGoesOnWhenTheCoordinatorIsDestroyedButNeverCallsBack)
{
    writeFile(path("source/a.txt"), "new a");
    writeFile(path("source/b.txt"), "new b");
    writeFile(path("target/a.txt"), "old a");
    auto presenter = std::make_unique<DeferredAlertPresenter>();
    // The reference is taken before install() receives ownership, since the unique_ptr is empty
    // afterwards.
    DeferredAlertPresenter &deferred = *presenter;
    AlertPresenter::install(std::move(presenter));

    bool called = false;
    coordinator->copyItems({url(path("source/a.txt")), url(path("source/b.txt"))}, url(path("target")),
                           [&called](bool) { called = true; });
    // The worker now waits for the conflict answer; the pane goes away meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !deferred.pending.empty(); }));
    coordinator.reset();
    // Answers with button 1, Keep Both, although the coordinator is already gone. The worker has
    // to accept it and finish both files.
    deferred.pending.front()({1, QString()});

    // The worker is awaited first and the event loop runs afterwards. A callback queued by mistake
    // would thus have had its chance to run before the flag is checked.
    QThreadPool::globalInstance()->waitForDone();
    spinEventLoop(50);
    EXPECT_FALSE(called);
    const std::map<std::string, std::string> expected = {
        {"a.txt", "file:old a"}, {"a 1.txt", "file:new a"}, {"b.txt", "file:new b"}};
    EXPECT_EQ(snapshot(path("target")), expected);
    // Only the fixture's reference is left, so neither the destroyed coordinator nor the finished
    // worker still holds the manager.
    EXPECT_EQ(manager.use_count(), 1);
}

// Drag source

TEST_F(DragDropTest, DragEndClearsTheDraggedItems)
{
    // The path is not created on disk. The drag state depends only on the item handed over here.
    coordinator->setCurrentDraggedItems({draggedItem(path("a"), true)});
    EXPECT_EQ(DragDropCoordinator::sourceOperationMask(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    coordinator->dragEnded();
    EXPECT_TRUE(coordinator->currentDraggedItems().isEmpty());
    // Ending a drag leaves neither a timer nor a folder waiting to be opened.
    EXPECT_EQ(coordinator->springLoadTimer(), nullptr);
    EXPECT_FALSE(coordinator->springLoadFolder().has_value());
    // The same folder was the dragged item a moment ago and would have been refused. With the list
    // empty, nothing blocks it any more.
    EXPECT_TRUE(coordinator->isValidDropTarget(url(path("a"))));
}

} // namespace
