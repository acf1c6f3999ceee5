/*
 * Runs archive creation, password protection and tree removal against the real zip, unzip and tar
 * programs, mostly inside a temporary folder made for the test. Small wrappers turn QString paths
 * into the file system's bytes before they reach ArchiveRunner. Results are judged from outside:
 * the tools unpack the archive, the tree is compared as a map, and a listing of the folder shows
 * whether scratch files stayed behind. Tests about names that are not UTF-8 use system calls
 * instead of the QString helpers, because such names do not survive decoding. The argument and
 * grouping tests only compare lists and start no program.
 */
#include "filesystem/ArchiveFormat.h"
#include "filesystem/ArchiveRunner.h"
#include "platform/PseudoTerminal.h"

#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates missing parent folders first, so a test can name a nested path directly. The ASSERT
// returns from this helper alone: after a failed open the test is marked as failed, but the caller
// carries on.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(contents);
}

// A file that cannot be opened reads as empty. Comparing with non-empty text therefore also proves
// that the file exists, while comparing with empty text would not.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative path -> contents (links as "-> target", folders as "/") of everything below `root`.
QMap<QString, QByteArray> treeContents(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System bring in dot files and links whose target is missing. Without
    // FollowSymlinks the iterator lists a link to a folder but does not descend into it.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(path);
        // The link test has to come first, because isDir() and reading both follow links. A link
        // to a folder would otherwise be recorded as "/", and a link to a file as the contents of
        // its target.
        if (info.isSymLink())
            tree[relative] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            tree[relative] = "/";
        else
            tree[relative] = readFile(path);
    }
    return tree;
}

// The archiver's entry points take the file system's bytes; these tests name plain UTF-8 paths.
bool createArchive(ArchiveFormat format, const QStringList &sources, const QString &archive,
                   const std::optional<QString> &password, const ArchiveRunner::CancelCheck &cancel = {})
{
    QList<QByteArray> native;
    for (const QString &source : sources)
        native.append(QFile::encodeName(source));
    // An empty cancel check is the default, so a test passes one only when it means to stop the
    // run.
    return ArchiveRunner::createArchive(format, native, QFile::encodeName(archive), password, cancel);
}

// Processes whose working folder lies in `folder` (a removed folder still counts).
QStringList processesWorkingIn(const QString &folder)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Entries of /proc that are not processes have no cwd link. They give an empty target,
        // which matches neither test below.
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd"));
        // The kernel adds " (deleted)" to the target of a removed folder, so "/tmp/d/work
        // (deleted)" still begins with "/tmp/d/". The slash keeps a neighbour such as /tmp/d2 from
        // matching.
        if (cwd.startsWith(folder + QLatin1Char('/')) || cwd == folder)
            found.append(pid + QLatin1Char(' ') + cwd);
    }
    return found;
}

bool protectArchive(const QString &archive, const QString &password, const ArchiveRunner::StatusCallback &status = {})
{
    return ArchiveRunner::protectArchive(QFile::encodeName(archive), password, status);
}

int runTool(const QString &tool, const QStringList &arguments, const QString &workingDirectory)
{
    // Only the exit status is kept, so callers compare it with 0 for success and lose the tool's
    // output. Use toolOutput where the text matters.
    return ArchiveRunner::run(ArchiveRunner::programPath(tool), arguments, workingDirectory).exitStatus;
}

// A tool's standard output, run inside the folder `folder` names by its bytes.
QByteArray toolOutput(const QString &tool, const QStringList &arguments, const QByteArray &folder)
{
    // A QString cannot carry a folder name that is not UTF-8, so the folder is opened by its bytes
    // and named to QProcess through its descriptor. The child inherits the descriptor and enters
    // the folder before it executes the tool, which is why O_CLOEXEC does no harm. O_PATH is
    // enough for this, as nothing is read through the descriptor.
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return "cannot open the folder";
    QProcess process;
    process.setWorkingDirectory(QStringLiteral("/proc/self/fd/") + QString::number(fd));
    process.start(ArchiveRunner::programPath(tool), arguments);
    // Waits without a time limit, and the descriptor stays open until then because the child needs
    // it to enter the folder. The exit status is not looked at: a tool that fails shows up as
    // missing or different text in the caller's comparison.
    process.waitForFinished(-1);
    ::close(fd);
    return process.readAllStandardOutput();
}

using Names = std::vector<std::string>;

// Lists direct children only, hidden ones included. Sorting by QDir::Name is case sensitive, so
// expected lists put "Photos.ZIP" before "outside-secret".
Names entriesBelow(const QString &folder)
{
    Names names;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder of
// its own. That is what lets tests compare the complete listing of the folder.
class ArchiveRunnerTest : public TempHomeTest
{
protected:
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }

    QTemporaryDir dir;
};

} // namespace

TEST(ArchiveFormatTest, CasesRawValuesTitlesAndArchivers)
{
    struct Row {
        ArchiveFormat format;
        const char *raw;
        const char *title;
        const char *archiver;
        // Empty where tar needs no compression letter, which covers plain tar as well as zip,
        // since zip is not packed by tar at all.
        std::optional<char> letter;
    };
    const Row rows[] = {
        {ArchiveFormat::zip, "zip", "ZIP Archive (.zip)", "zip", std::nullopt},
        {ArchiveFormat::tarGz, "tar.gz", "Compressed Tar (.tar.gz)", "tar", 'z'},
        {ArchiveFormat::tarBz2, "tar.bz2", "Bzip2 Compressed Tar (.tar.bz2)", "tar", 'j'},
        {ArchiveFormat::tar, "tar", "Tar Archive (.tar)", "tar", std::nullopt},
    };
    // Filled from the table while the rows are checked, so the order of the rows is itself an
    // expectation: zip, tarGz, tarBz2, tar.
    QList<ArchiveFormat> expectedOrder;
    for (const Row &row : rows) {
        expectedOrder.append(row.format);
        EXPECT_EQ(row.format.rawValue(), QLatin1String(row.raw));
        EXPECT_EQ(row.format.displayName(), QLatin1String(row.title));
        EXPECT_EQ(row.format.archiverName(), QLatin1String(row.archiver));
        EXPECT_EQ(row.format.tarCompressionLetter(), row.letter);
        EXPECT_EQ(ArchiveFormat::fromRawValue(QLatin1String(row.raw)), row.format);
        // A format hashes exactly like the text of its raw value.
        EXPECT_EQ(qHash(row.format), qHash(QString::fromLatin1(row.raw)));
    }
    EXPECT_EQ(ArchiveFormat::allCases(), expectedOrder);
    // Parsing accepts the exact raw value only. Upper case, a leading dot, a trailing blank, a
    // common short form and empty text each give no format.
    for (const char *text : {"ZIP", "Tar", "tgz", "", ".zip", "tar.gz "})
        EXPECT_FALSE(ArchiveFormat::fromRawValue(QLatin1String(text)).has_value()) << text;
}

TEST(ArchiveRunnerArguments, NamesComeFromListsOrFollowTheEndOfOptions)
{
    // Each folder is followed by its own list, so the names in /l0 are looked up in /a and those
    // in /l1 in /b. The order matters to tar: -C applies to what comes after it, and --null has to
    // precede the -T options whose lists it describes. Names separated by NUL bytes may contain
    // line breaks.
    EXPECT_EQ(ArchiveRunner::tarArguments(ArchiveFormat::tarGz, "/o.tar.gz", {"/a", "/b"}, {"/l0", "/l1"}),
              (QStringList{"-czf", "/o.tar.gz", "--null", "-C", "/a", "-T", "/l0", "-C", "/b", "-T", "/l1"}));
    // With no folders there are no -C and -T pairs, and only the leading option is compared here.
    // It carries the compression letter between c and f, or none for plain tar.
    EXPECT_EQ(ArchiveRunner::tarArguments(ArchiveFormat::tarBz2, "/o.tar.bz2", {}, {}).first(), "-cjf");
    EXPECT_EQ(ArchiveRunner::tarArguments(ArchiveFormat::tar, "/o.tar", {}, {}).first(), "-cf");

    // The item named "-x" would be zip's exclude option if it came before "--". The final argument
    // asks for encryption, which adds -e, and -nw stops zip from treating characters in names as
    // wildcards.
    const QStringList zip = ArchiveRunner::zipArguments("/o.zip", {"-x", "b"}, true);
    EXPECT_EQ(zip, (QStringList{"-r", "-q", "-nw", "-e", "/o.zip", "--", "-x", "b"}));
}

TEST(ArchiveRunnerArguments, GroupsItemsByTheirOwnFolder)
{
    // Groups appear in the order in which their folders are first met: /a/three/ joins the first
    // group although /b/two stands between them. The trailing slash is dropped from the name, and
    // /b/../c/four counts as lying in /c, not in a folder spelled with dots.
    EXPECT_EQ(ArchiveRunner::groupByFolder({"/a/one", "/b/two", "/a/three/", "/b/../c/four"}),
              (QList<ArchiveRunner::SourceGroup>{{"/a", {"one", "three"}}, {"/b", {"two"}}, {"/c", {"four"}}}));
}

TEST_F(ArchiveRunnerTest, ArchiveThatIsOrLiesInsideAnItemIsRefused)
{
    writeFile(path("x.zip"), "old archive");
    writeFile(path("folder/file"), "data");
    QDir().mkpath(path("other"));
    ASSERT_EQ(::symlink(qPrintable(path("folder")), qPrintable(path("link"))), 0);

    struct Row {
        QString archive;
        QStringList sources;
        bool overlaps;
    };
    // Links are resolved on both sides, so it makes no difference whether the archive or the item
    // is named through "link". The last two rows guard against refusing too much: folder.zip
    // merely begins with the item's name, and other/x.zip shares a file name with an item in
    // another folder.
    const Row rows[] = {
        {path("x.zip"), {path("x.zip")}, true},
        {path("folder/inner.zip"), {path("folder")}, true},
        {path("folder/deeper/inner.zip"), {path("other"), path("folder")}, true},
        {path("link/inner.zip"), {path("folder")}, true},
        {path("folder/inner.zip"), {path("link")}, true},
        {path("folder.zip"), {path("folder")}, false},
        {path("other/x.zip"), {path("x.zip"), path("folder")}, false},
    };
    for (const Row &row : rows) {
        QList<QByteArray> sources;
        for (const QString &source : row.sources)
            sources.append(QFile::encodeName(source));
        EXPECT_EQ(ArchiveRunner::archiveOverlapsSources(QFile::encodeName(row.archive), sources), row.overlaps)
            << qPrintable(row.archive);
    }

    // createArchive has to apply the same check itself. The old bytes and the complete listing
    // show that the refusal came without replacing the item or leaving scratch files.
    EXPECT_FALSE(createArchive(ArchiveFormat::zip, {path("x.zip")}, path("x.zip"), std::nullopt));
    EXPECT_EQ(readFile(path("x.zip")), QByteArray("old archive"));
    EXPECT_EQ(entriesBelow(dir.path()), (Names{"folder", "link", "other", "x.zip"}));
}

TEST_F(ArchiveRunnerTest, TarFormatsUnpackToTheSameBytes)
{
    writeFile(path("src/-x"), "dash named\n");
    writeFile(path("src/plain.txt"), "plain\n");
    // Tar stores contents in blocks of 512 bytes. 5000 bytes fill nine of them (4608) and 392
    // bytes of a tenth, so padding that leaked into the unpacked file would show in the
    // comparison.
    writeFile(path("src/folder/.hidden"), QByteArray(5000, 'h'));
    const QStringList sources{path("src/plain.txt"), path("src/-x"), path("src/folder")};
    // Taken before an archive is written, because the archives go into src too and would otherwise
    // become part of the expected tree.
    const QMap<QString, QByteArray> expected = treeContents(path("src"));

    for (ArchiveFormat format : {ArchiveFormat::tarGz, ArchiveFormat::tarBz2, ArchiveFormat::tar}) {
        SCOPED_TRACE(qPrintable(format.rawValue()));
        // The archive lies beside the selected items and not inside one of them. The overlap check
        // therefore has nothing to refuse, although archive and items share a folder.
        const QString archive = path("src/out." + format.rawValue());
        ASSERT_TRUE(createArchive(format, sources, archive, std::nullopt));
        const QString out = path("out-" + format.rawValue());
        QDir().mkpath(out);
        ASSERT_EQ(runTool("tar", {"-xf", archive}, out), 0);
        EXPECT_EQ(treeContents(out), expected);
        // Removed before the listing, so that whatever is left besides the three items must come
        // from the run. The next format then starts from the same folder.
        QFile::remove(archive);
        EXPECT_EQ(entriesBelow(path("src")), (Names{"-x", "folder", "plain.txt"})) << "no scratch left";
    }
}

TEST_F(ArchiveRunnerTest, ItemsFromSeveralFoldersArePackedFromTheirOwnFolder)
{
    writeFile(path("one/a.txt"), "from one");
    writeFile(path("two/-b"), "from two");
    writeFile(path("dest/a.txt"), "wrong folder"); // a bare name would pick this one up
    const QStringList sources{path("one/a.txt"), path("two/-b")};

    // One format for each archiver is enough here, since the tar formats differ in their
    // compression option and not in how folders are passed.
    for (ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
        SCOPED_TRACE(qPrintable(format.rawValue()));
        const QString archive = path("dest/mixed." + format.rawValue());
        ASSERT_TRUE(createArchive(format, sources, archive, std::nullopt));
        const QString out = path("unpacked-" + format.rawValue());
        QDir().mkpath(out);
        if (format == ArchiveFormat::zip)
            ASSERT_EQ(runTool("unzip", {"-qq", archive}, out), 0);
        else
            ASSERT_EQ(runTool("tar", {"-xzf", archive}, out), 0);
        // Both items sit at the top of the archive without "one/" or "two/" in front, and "from
        // one" proves that a.txt was not taken from dest.
        EXPECT_EQ(treeContents(out), (QMap<QString, QByteArray>{{"a.txt", "from one"}, {"-b", "from two"}}));
    }
}

TEST_F(ArchiveRunnerTest, FailedRunKeepsTheOldArchiveAndSucceededRunReplacesIt)
{
    writeFile(path("keep.txt"), "keep");
    writeFile(path("out.zip"), "previous archive");
    writeFile(path("out.tar.gz"), "previous tarball");

    // Missing items make both archivers fail.
    EXPECT_FALSE(createArchive(ArchiveFormat::zip, {path("missing")}, path("out.zip"), std::nullopt));
    EXPECT_FALSE(createArchive(ArchiveFormat::tarGz, {path("missing")}, path("out.tar.gz"), std::nullopt));
    // A failed archiver must not have written to the destination at all; a truncated or removed
    // file would differ from this text.
    EXPECT_EQ(readFile(path("out.zip")), QByteArray("previous archive"));
    EXPECT_EQ(readFile(path("out.tar.gz")), QByteArray("previous tarball"));

    // out.zip still holds plain text at this point, which zip rejects when told to update it.
    // Success therefore shows that zip was not run on the old file.
    ASSERT_TRUE(createArchive(ArchiveFormat::zip, {path("keep.txt")}, path("out.zip"), std::nullopt));
    EXPECT_EQ(runTool("unzip", {"-qq", "-t", path("out.zip")}, dir.path()), 0);
    // The listing covers the two failed runs and the successful one together: none of them may
    // leave a scratch file.
    EXPECT_EQ(entriesBelow(dir.path()), (Names{"keep.txt", "out.tar.gz", "out.zip"}));
}

TEST_F(ArchiveRunnerTest, CancelledRunEndsTheArchiverAndKeepsTheOldArchive)
{
    // A sparse file that reads as 20 GB of zeros: every archiver is still at it when cancelled.
    {
        QFile zeros(path("zeros"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 20 << 30 is 21474836480, which does not fit in a
        // 32-bit int.
        ASSERT_TRUE(zeros.resize(qint64(20) << 30));
    }
    struct Row {
        ArchiveFormat format;
        std::optional<QString> password;
        const char *archive;
    };
    const Row rows[] = {
        {ArchiveFormat::tarBz2, std::nullopt, "out.tar.bz2"}, // tar and the compressor it starts
        {ArchiveFormat::zip, std::nullopt, "out.zip"},
        {ArchiveFormat::zip, QStringLiteral("pw"), "secret.zip"}, // zip behind a terminal
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.archive);
        writeFile(path(row.archive), "previous archive");
        // Atomic, so the count stays correct even if the check is called from a thread other than
        // the test's.
        std::atomic<int> asked{0};
        // The first call answers false and lets the run go on; the second and later ones answer
        // true. The cancellation thus arrives after the run has already asked once, not before it
        // begins.
        EXPECT_FALSE(createArchive(row.format, {path("zeros")}, path(row.archive), row.password,
                                   [&] { return ++asked >= 2; }));
        EXPECT_GE(asked.load(), 2) << "the archiver ended before it was cancelled";
        // A cancelled run is treated like a failed one: the partly written result must not take
        // the place of the old archive.
        EXPECT_EQ(readFile(path(row.archive)), QByteArray("previous archive"));
        // A child still working inside the temporary folder would be listed here, including a
        // compressor that outlived the tar which started it.
        EXPECT_EQ(processesWorkingIn(dir.path()), QStringList());
    }
    EXPECT_EQ(entriesBelow(dir.path()), (Names{"out.tar.bz2", "out.zip", "secret.zip", "zeros"}));
}

TEST_F(ArchiveRunnerTest, EncryptedZipNeedsThePasswordWhichNeverShowsInAnyProcess)
{
    // Unique to this run: another run of this test elsewhere on the machine passes its own
    // password to unzip on purpose.
    const QByteArray password = "pw Velmora-" + QByteArray::number(QRandomGenerator::global()->generate64()) + " \xc3\xa9";
    // 24 MiB of random data hardly compresses, which keeps zip busy long enough for the scan below
    // to catch it. The fixed seed gives the same data in each run.
    QByteArray big(24 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // fillRange counts 32-bit words, not bytes: 25165824 / 4 = 6291456 words fill the buffer
    // exactly.
    generator.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    writeFile(path("src/big.bin"), big);
    writeFile(path("src/-note"), "note");

    std::atomic<bool> done = false;
    // The archive is made on another thread so that this one can look at the processes meanwhile.
    // The lambda uses locals by reference, which requires them to be declared before the job: the
    // future is destroyed first, and its destructor waits for the thread.
    auto job = std::async(std::launch::async, [&] {
        const bool ok = createArchive(ArchiveFormat::zip, {path("src/big.bin"), path("src/-note")},
                                                     path("secret.zip"), QString::fromUtf8(password));
        // Set whether or not the archive was made, so the scanning loop ends after a failure too.
        // The result itself travels through the future.
        done = true;
        return ok;
    });

    // Only this process's descendants can be handed the password. Scanning them alone keeps a
    // pass short, so zip cannot start and finish unseen between two passes on a busy machine
    // (a pass over every process there took longer than zip's whole run).
    const auto descendants = [] {
        QStringList found;
        // Starts with this process and works through a queue, appending each child as a further
        // parent. Grandchildren are therefore found as well, such as a zip started by an
        // intermediate process.
        QStringList parents{QString::number(::getpid())};
        while (!parents.isEmpty()) {
            const QString parent = parents.takeFirst();
            // The kernel lists a child under the thread that started it. Since the archive is made
            // on a second thread, looking at the main thread's children alone could miss zip.
            for (const QString &task : QDir("/proc/" + parent + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QByteArray children = readFile("/proc/" + parent + "/task/" + task + "/children");
                for (const QByteArray &child : children.split(' ')) {
                    // The list ends with a space, so splitting "12 34 " leaves an empty last
                    // piece. Queued as a parent, it would be looked up as a process.
                    if (!child.trimmed().isEmpty()) {
                        found << QString::fromLatin1(child.trimmed());
                        parents << found.last();
                    }
                }
            }
        }
        return found;
    };
    // Skipping returns from the test while the job may still be running; the future's destructor
    // waits for it before the locals it uses go away.
    if (!QFileInfo::exists(QStringLiteral("/proc/self/task/%1/children").arg(::gettid())))
        GTEST_SKIP() << "the kernel does not list a task's children";

    bool sawZip = false;
    QStringList leaks;
    while (!done) {
        for (const QString &pid : descendants()) {
            const QByteArray cmdline = readFile("/proc/" + pid + "/cmdline");
            const QByteArray environ = readFile("/proc/" + pid + "/environ");
            // Arguments in cmdline are separated by NUL bytes. Including that byte matches the
            // whole program path, so a longer name such as zipinfo is not mistaken for zip.
            if (cmdline.startsWith(QFile::encodeName(ArchiveRunner::programPath("zip")) + '\0'))
                sawZip = true;
            // Both places where other processes could read a password are searched. A process that
            // ended since it was listed reads as empty and cannot match.
            if (cmdline.contains(password) || environ.contains(password))
                leaks << pid;
        }
    }
    ASSERT_TRUE(job.get());
    // An empty list of leaks means something only if zip was seen, because a scan that missed it
    // would find no leaks either.
    EXPECT_TRUE(sawZip) << "the scan should have seen zip at work";
    EXPECT_TRUE(leaks.isEmpty()) << qPrintable(leaks.join(' '));

    // Here the password does go on a command line, which is acceptable because the scan has ended.
    // The wrong password has to fail too, otherwise the first check would not prove encryption.
    EXPECT_EQ(runTool("unzip", {"-qq", "-t", "-P", QString::fromUtf8(password), path("secret.zip")}, dir.path()), 0);
    EXPECT_NE(runTool("unzip", {"-qq", "-t", "-P", "wrong", path("secret.zip")}, dir.path()), 0);
    // Without a password unzip has no terminal to ask on and fails.
    EXPECT_NE(runTool("unzip", {"-qq", "-t", path("secret.zip")}, dir.path()), 0);

    const QString out = path("out");
    QDir().mkpath(out);
    ASSERT_EQ(runTool("unzip", {"-qq", "-P", QString::fromUtf8(password), path("secret.zip")}, out), 0);
    EXPECT_EQ(readFile(out + "/-note"), QByteArray("note"));
    // Comparing hashes keeps a failure message short; comparing the arrays directly could print 24
    // MiB of data.
    EXPECT_EQ(QCryptographicHash::hash(readFile(out + "/big.bin"), QCryptographicHash::Sha256),
              QCryptographicHash::hash(big, QCryptographicHash::Sha256));
}

TEST_F(ArchiveRunnerTest, ProtectKeepsEveryEntryAndStoresLinksAsLinks)
{
    writeFile(path("outside-secret"), "must not be packed");
    writeFile(path("src/.dotfile"), "dot");
    writeFile(path("src/-dash"), "dash");
    writeFile(path("src/Photos.zip"), "an entry named like the archive");
    writeFile(path("src/dir/nested.txt"), "nested");
    ASSERT_EQ(::symlink(qPrintable(path("outside-secret")), qPrintable(path("src/link"))), 0);
    // The upper-case extension has to survive the replacement exactly, which the listing further
    // down confirms.
    const QString archive = path("Photos.ZIP");
    // Run inside src so that entries get names relative to it. -y stores the link itself, which
    // gives the archive a link that protecting could wrongly follow.
    ASSERT_EQ(runTool("zip", {"-r", "-q", "-y", archive, "--", ".dotfile", "-dash", "Photos.zip", "dir", "link"},
                      path("src")),
              0);
    const QMap<QString, QByteArray> expected = treeContents(path("src"));

    QStringList steps;
    // The password is two blanks. It has to be used as given, since trimming would leave nothing
    // to encrypt with; unpacking with the same two blanks succeeds below.
    ASSERT_TRUE(protectArchive(archive, "  ", [&](const QString &s) { steps << s; }));
    // The comparison fixes the texts, their order and that each step is reported once.
    EXPECT_EQ(steps, (QStringList{"Extracting archive...", "Creating protected archive...", "Replacing original archive..."}));
    EXPECT_EQ(entriesBelow(dir.path()), (Names{"Photos.ZIP", "outside-secret", "src"}));

    // Without a password the test has to fail, which shows that the unencrypted original has
    // really been replaced.
    EXPECT_NE(runTool("unzip", {"-qq", "-t", archive}, dir.path()), 0);
    const QString out = path("out");
    QDir().mkpath(out);
    ASSERT_EQ(runTool("unzip", {"-qq", "-P", "  ", archive}, out), 0);
    // The map holds the link as "-> target", so a packed copy of outside-secret would differ from
    // it. It also shows that src/Photos.zip was kept as an ordinary entry.
    EXPECT_EQ(treeContents(out), expected);
    EXPECT_TRUE(QFileInfo(out + "/link").isSymLink());
}

TEST_F(ArchiveRunnerTest, FailedProtectLeavesTheOriginalUntouched)
{
    writeFile(path("src/a.txt"), "a");
    // Valid but already encrypted with another password, so protecting it fails at extraction.
    // broken.zip fails at the same stage because it is no archive at all.
    ASSERT_EQ(runTool("zip", {"-q", "-P", "old", path("locked.zip"), "a.txt"}, path("src")), 0);
    writeFile(path("broken.zip"), "this is not a zip archive");

    for (const QString &name : {QStringLiteral("locked.zip"), QStringLiteral("broken.zip")}) {
        SCOPED_TRACE(qPrintable(name));
        const QByteArray before = readFile(path(name));
        // An encrypted archive would make unzip ask for its password: it must fail, not wait.
        EXPECT_FALSE(protectArchive(path(name), "new"));
        EXPECT_EQ(readFile(path(name)), before);
    }
    // Work folders made before the failure have to be gone as well, not only the archive left
    // alone.
    EXPECT_EQ(entriesBelow(dir.path()), (Names{"broken.zip", "locked.zip", "src"}));
}

TEST_F(ArchiveRunnerTest, ProtectFailsWhenTheArchiveHoldsNothing)
{
    // The smallest valid archive: an end-of-central-directory record alone.
    const QByteArray empty = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // The record is 4 + 18 = 22 bytes long, with its entry count and sizes all zero.
    writeFile(path("empty.zip"), empty);
    // Reading such an archive yields no files to pack again. That must count as a failure instead
    // of replacing the original.
    EXPECT_FALSE(protectArchive(path("empty.zip"), "pw"));
    EXPECT_EQ(readFile(path("empty.zip")), empty);
    EXPECT_EQ(entriesBelow(dir.path()), Names{"empty.zip"});
}

TEST_F(ArchiveRunnerTest, RemoveTreeRemovesReadOnlyFoldersAndNeverFollowsLinks)
{
    writeFile(path("keep/precious"), "keep");
    writeFile(path("tree/ro/file"), "x");
    ASSERT_EQ(::symlink(qPrintable(path("keep")), qPrintable(path("tree/link"))), 0);
    ::chmod(qPrintable(path("tree/ro")), 0500);
    // Deleting a file needs write permission on its folder, and mode 0500 takes that away from
    // tree/ro. For an ordinary user the removal works only if the folder is made writable first.
    ArchiveRunner::removeTree(QFile::encodeName(path("tree")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    // tree/link pointed at this folder. Its contents survive only if the link itself was deleted
    // and not what lies behind it.
    EXPECT_EQ(readFile(path("keep/precious")), QByteArray("keep"));
}

TEST_F(ArchiveRunnerTest, PasswordsZipCannotTakeAreRefusedAndRepeatedPromptsEndZip)
{
    writeFile(path("a.txt"), "a");
    // One byte above the limit: 'p' is ASCII, so characters and encoded bytes are the same number
    // here.
    const QString tooLong(ArchiveRunner::MaxPasswordBytes + 1, QLatin1Char('p'));
    const ArchiveRunner::ProcessOutcome refused =
        ArchiveRunner::runZip(ArchiveRunner::zipArguments(path("x.zip"), {"a.txt"}, true), dir.path(), tooLong);
    // The refusal comes before a process is launched, so there is neither an exit status to judge
    // nor a partial archive.
    EXPECT_FALSE(refused.started);
    EXPECT_FALSE(QFileInfo::exists(path("x.zip")));

    // zip asks again after a line it cannot take; a third prompt must end it, not wait.
    int prompts = 0;
    const PseudoTerminal::Outcome outcome = PseudoTerminal::run(
        ArchiveRunner::programPath("zip"), {"-q", "-e", path("x.zip"), "--", "a.txt"}, dir.path(),
        [&](const QByteArray &output) {
            // Output that does not end in a colon is not a prompt yet, so the callback asks for
            // more instead of typing too early.
            if (!output.trimmed().endsWith(':'))
                return PseudoTerminal::Reply::wait();
            // The first two prompts get an answer and the third ends zip. Without this branch the
            // program could keep asking and the test would not finish.
            if (++prompts > 2)
                return PseudoTerminal::Reply::terminate();
            return PseudoTerminal::Reply::send(QByteArray(200, 'a') + '\n');
        });
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(prompts, 3);
    EXPECT_NE(outcome.exitStatus, 0);
}

// "caf\xFF.txt" decodes to the same text as "caf\uFFFD.txt" beside it; both lie in a folder whose
// name is not UTF-8 either. Whichever is chosen is packed under its own bytes.
TEST_F(ArchiveRunnerTest, LookAlikeNamesArePackedByTheirOwnBytes)
{
    const QByteArray folder = QFile::encodeName(dir.path()) + "/dir\xfe";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // The second name holds the UTF-8 bytes of U+FFFD, the character that decoding puts in place
    // of the invalid byte 0xff. As QStrings the two are equal; only the bytes tell them apart.
    const QByteArray names[] = {"caf\xff.txt", "caf\xef\xbf\xbd.txt"};
    // QTemporaryDir removes by text paths, which cannot reach these names.
    const auto removeAll = qScopeGuard([&] {
        // Files go first because rmdir accepts an empty folder only. The guard also runs when an
        // ASSERT leaves the test early; unlinking a name that does not exist merely fails and is
        // ignored.
        for (const char *name : {"caf\xff.txt", "caf\xef\xbf\xbd.txt", "out.zip", "out.tar.gz"})
            ::unlink((folder + '/' + name).constData());
        ::rmdir(folder.constData());
    });
    const QByteArray contents[] = {"invalid UTF-8 name", "replacement character name"};
    for (int i = 0; i < 2; ++i) {
        // O_EXCL makes the second open fail if the file system took both names for the same file,
        // so the test cannot go on with just one.
        const int fd = ::open((folder + '/' + names[i]).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents[i].constData(), size_t(contents[i].size())), contents[i].size());
        ::close(fd);
    }

    for (int chosen = 0; chosen < 2; ++chosen) {
        for (ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
            SCOPED_TRACE(testing::Message() << chosen << ' ' << qPrintable(format.rawValue()));
            const QString archiveName = "out." + format.rawValue();
            const QByteArray archive = folder + '/' + archiveName.toLatin1();
            // The other file lies right beside the chosen one, so a path that passed through text
            // anywhere would pack the wrong contents or find no file.
            ASSERT_TRUE(ArchiveRunner::createArchive(format, {folder + '/' + names[chosen]}, archive, std::nullopt));
            if (format == ArchiveFormat::zip) {
                // -Z1 prints one bare name per line, and -p writes the contents to standard
                // output. Neither adds a file to the folder, whose final listing must stay exact.
                EXPECT_EQ(toolOutput("unzip", {"-Z1", archiveName}, folder), names[chosen] + '\n');
                EXPECT_EQ(toolOutput("unzip", {"-p", archiveName}, folder), contents[chosen]);

                // Protecting works on the archive in that folder too, and keeps the entry's name.
                ASSERT_TRUE(ArchiveRunner::protectArchive(archive, "pw"));
                EXPECT_EQ(toolOutput("unzip", {"-p", "-P", "pw", archiveName}, folder), contents[chosen]);
                EXPECT_EQ(toolOutput("unzip", {"-Z1", archiveName}, folder), names[chosen] + '\n');
            } else {
                // By default tar prints unusual bytes as escapes, such as \377 for 0xff. Literal
                // quoting returns the bytes themselves for comparison.
                EXPECT_EQ(toolOutput("tar", {"--quoting-style=literal", "-tf", archiveName}, folder),
                          names[chosen] + '\n');
                EXPECT_EQ(toolOutput("tar", {"-xOf", archiveName}, folder), contents[chosen]);
            }
            // Each of the four rounds must create its own archive, and the final listing expects
            // none.
            ASSERT_EQ(::unlink(archive.constData()), 0);
        }
    }
    // Nothing but the two files is left behind.
    QList<QByteArray> left;
    if (DIR *listing = ::opendir(folder.constData())) {
        // readdir returns the raw bytes, whereas QDir would show the two files under one and the
        // same text.
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.')
                left.append(entry->d_name);
        }
        ::closedir(listing);
    }
    std::sort(left.begin(), left.end());
    // Sorted by unsigned bytes, 0xef comes before 0xff, so the second name is listed first.
    EXPECT_EQ(left, (QList<QByteArray>{names[1], names[0]}));
}

// unzip left to itself drops control characters and bytes that are not UTF-8 from the names it
// writes: protecting such an archive renamed "new\nline.txt" and lost "caf\xFF.txt" beside
// "caf.txt" (both came out as "caf.txt"). Every entry keeps its name and contents.
TEST_F(ArchiveRunnerTest, ProtectKeepsNamesUnzipWouldRewrite)
{
    const QByteArray folder = QFile::encodeName(dir.path()) + "/names";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // One byte that is not UTF-8, the plain name it would collapse into, and two control
    // characters. caf.txt has to be present, or the collision could not happen.
    const QList<QByteArray> names = {"caf\xff.txt", "caf.txt", "new\nline.txt", "tab\there.txt"};
    QList<QByteArray> sources;
    for (const QByteArray &name : names) {
        // The contents include the name, so files that swapped places would be noticed even if the
        // set of names were right.
        const QByteArray contents = "contents of " + name;
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
        sources.append(folder + '/' + name);
    }
    const QByteArray archive = QFile::encodeName(path("names.zip"));
    ASSERT_TRUE(ArchiveRunner::createArchive(ArchiveFormat::zip, sources, archive, std::nullopt));
    ASSERT_TRUE(ArchiveRunner::protectArchive(archive, "pw"));

    // Extracted with the bytes of its names kept, the protected archive gives back every file.
    const QByteArray out = QFile::encodeName(path("out"));
    ASSERT_EQ(::mkdir(out.constData(), 0700), 0);
    // -^ tells unzip to keep control characters in the names it writes. Without it the check
    // itself would rename two of the files.
    ASSERT_EQ(runTool("unzip", {"-qq", "-^", "-P", "pw", path("names.zip")}, path("out")), 0);
    QMap<QByteArray, QByteArray> found;
    if (DIR *listing = ::opendir(out.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = ::open((out + '/' + entry->d_name).constData(), O_RDONLY | O_CLOEXEC);
            // Large enough for these files: the longest text, "contents of " plus a 12-byte name,
            // has 24 bytes.
            QByteArray contents(256, '\0');
            const ssize_t size = fd >= 0 ? ::read(fd, contents.data(), size_t(contents.size())) : -1;
            if (fd >= 0)
                ::close(fd);
            // A failed open or read gives -1, which is turned into empty contents. The name stays
            // in the map, so the mismatch points to the file concerned.
            found.insert(entry->d_name, contents.left(int(std::max<ssize_t>(size, 0))));
        }
        ::closedir(listing);
    }
    QMap<QByteArray, QByteArray> expected;
    for (const QByteArray &name : names)
        expected.insert(name, "contents of " + name);
    // Comparing complete maps catches a lost name, an additional one and wrong contents alike.
    EXPECT_EQ(found, expected);
    // QTemporaryDir removes by text paths, which cannot reach every one of these names.
    for (const QByteArray &name : names) {
        ::unlink((folder + '/' + name).constData());
        ::unlink((out + '/' + name).constData());
    }
}

// A ZIP holds what was selected and nothing from outside it: links (to a file, to a folder
// elsewhere, in a loop, and a selected link itself) are stored as links, as zip -y does.
TEST_F(ArchiveRunnerTest, ZipStoresLinksAsLinksAsZipItselfDoes)
{
    writeFile(path("elsewhere/secret.txt"), "never packed");
    writeFile(path("src/plain.txt"), "plain");
    ASSERT_EQ(::symlink(qPrintable(path("elsewhere")), qPrintable(path("src/to-folder"))), 0);
    ASSERT_EQ(::symlink("/etc/hostname", qPrintable(path("src/to-file"))), 0);
    // Each of the two links leads to the other, so following them never reaches a file. They can
    // be packed only as links.
    ASSERT_EQ(::symlink("loop-b", qPrintable(path("src/loop-a"))), 0);
    ASSERT_EQ(::symlink("loop-a", qPrintable(path("src/loop-b"))), 0);
    ASSERT_EQ(::symlink("src/plain.txt", qPrintable(path("chosen-link"))), 0);
    // zip's own archive serves as the reference, so the expected entries need not be spelled out
    // here.
    ASSERT_EQ(runTool("zip", {"-r", "-q", "-y", path("peer.zip"), "--", "src", "chosen-link"}, dir.path()), 0);
    const QByteArray peer = toolOutput("zipinfo", {"-1", "peer.zip"}, QFile::encodeName(dir.path()));
    // Checks the reference first: a link is listed without a trailing slash, while a folder that
    // had been followed would appear as "src/to-folder/".
    ASSERT_TRUE(peer.contains("src/to-folder\n")) << peer.constData();

    for (const std::optional<QString> &password : {std::optional<QString>(), std::optional<QString>("pw")}) {
        SCOPED_TRACE(password ? "with a password" : "without a password");
        ASSERT_TRUE(createArchive(ArchiveFormat::zip, {path("src"), path("chosen-link")}, path("out.zip"), password));
        // The same entries as zip's own archive, in any order.
        QList<QByteArray> made = toolOutput("zipinfo", {"-1", "out.zip"}, QFile::encodeName(dir.path())).split('\n');
        // The text ends with a line break, so both lists contain one empty piece. Sorting puts it
        // in the same place in each, and the comparison is not disturbed.
        QList<QByteArray> expected = peer.split('\n');
        std::sort(made.begin(), made.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(made, expected);
        const QString out = path("out");
        // Clears what the previous round unpacked, so unzip finds no existing files to ask about
        // and old links cannot satisfy the checks.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QStringList unzip{"-qq"};
        if (password)
            unzip << "-P" << *password;
        ASSERT_EQ(runTool("unzip", unzip << path("out.zip"), out), 0);
        EXPECT_EQ(QFileInfo(out + "/src/to-folder").symLinkTarget(), path("elsewhere"));
        // secret.txt can be reached through a correct link as well, because elsewhere still
        // exists. Its presence counts as a failure only when to-folder was unpacked as a real
        // folder.
        EXPECT_FALSE(QFileInfo::exists(out + "/src/to-folder/secret.txt") && !QFileInfo(out + "/src/to-folder").isSymLink());
        EXPECT_TRUE(QFileInfo(out + "/src/to-file").isSymLink());
        EXPECT_TRUE(QFileInfo(out + "/src/loop-a").isSymLink());
        EXPECT_TRUE(QFileInfo(out + "/chosen-link").isSymLink());
        EXPECT_EQ(readFile(out + "/src/plain.txt"), "plain");
        // The second round must build its archive from nothing, not replace the one without a
        // password.
        ASSERT_TRUE(QFile::remove(path("out.zip")));
    }
}
