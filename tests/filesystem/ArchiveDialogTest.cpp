/*
 * Drives the compress sheet and the protect sheet the way a user would, with the real archivers
 * working on files in a temporary folder, and then checks what is left on disk. A test writes its
 * input, opens a sheet, sets its fields and presses its button. Refusals can be checked right
 * after the press as recorded alerts, while the outcome of a run arrives later and has to be
 * waited for. An answer to a question must be set before the press that raises it. A sheet deletes
 * itself after a success or a cancel but stays open after a refusal or a failure, so tests that
 * end there delete it themselves.
 */
#include "filesystem/ArchiveRunner.h"
#include "filesystem/ui/CompressDialogController.h"
#include "filesystem/ui/ProtectArchiveController.h"

#include "platform/MimeIcons.h"
#include "platform/NativePath.h"
#include "platform/ui/BusyIndicator.h"

#include "support/BusyPicture.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A file that can't be opened reads the same as an empty one, so callers compare with contents
// that are not empty; a missing file then fails the check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks the tool up through ArchiveRunner, as the sheets' own programs are kept there, and hands
// back only the exit status, where 0 means success. Relative names in the arguments are resolved
// against the working directory.
int runTool(const QString &tool, const QStringList &arguments, const QString &workingDirectory)
{
    return ArchiveRunner::run(ArchiveRunner::programPath(tool), arguments, workingDirectory).exitStatus;
}

// GoogleTest builds a new fixture for each test, so the folder, the recorded alerts and the
// completions start empty every time.
class ArchiveDialogTest : public TempHomeTest
{
protected:
    void SetUp() override { alerts = &ScriptedAlertPresenter::installNew(); }

    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Opening for writing truncates, so a second call with the same name resets the file. A failed
    // ASSERT leaves only this helper, not the calling test, which goes on without the file.
    void writeFile(const QString &relative, const QByteArray &contents)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Opens a compress sheet over the items, recording its completions.
    QPointer<CompressDialogController> openCompress(const QStringList &items)
    {
        QList<QUrl> urls;
        for (const QString &item : items)
            urls.append(url(item));
        // The destination is the same folder that holds the items, so archives, scratch folders
        // and inputs all appear side by side in dir.
        auto *dialog = new CompressDialogController(urls, QUrl::fromLocalFile(dir.path()));
        QObject::connect(dialog, &CompressDialogController::compressionCompleted,
                         [this](bool ok, const std::optional<QUrl> &archive) {
                             // A completion without an archive is stored with an empty URL. The
                             // lambda uses the fixture, so the sheet must not complete after the
                             // fixture is gone.
                             completions.append({ok, archive.value_or(QUrl())});
                         });
        dialog->present(nullptr);
        // The QPointer turns null when the sheet is deleted, which is how the tests notice that it
        // has closed.
        return dialog;
    }

    // Collects the messages of all alerts so far, oldest first, and counts questions such as the
    // replace prompt as well as errors.
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const AlertPresenter::Alert &alert : alerts->shown())
            messages.append(alert.message);
        return messages;
    }

    QTemporaryDir dir;
    ScriptedAlertPresenter *alerts = nullptr;
    // One entry for each compressionCompleted signal; a cancelled or failed run is expected to add
    // none.
    QList<std::pair<bool, QUrl>> completions;
};

} // namespace

TEST(CompressDialogNames, DefaultAndFileNames)
{
    // A fixed day is passed in, so the dated name doesn't depend on when the test runs.
    const QDate day(2024, 5, 1);
    struct NameRow {
        QStringList files;
        const char *expected;
    };
    // A single item loses only its last suffix, so "a.tar.gz" gives "a.tar", and a leading dot is
    // no suffix, so ".bashrc" stays whole. Several items share no name and get the dated one.
    const NameRow names[] = {
        {{"/d/report.pdf"}, "report"},
        {{"/d/photos.2023"}, "photos"},
        {{"/d/a.tar.gz"}, "a.tar"},
        {{"/d/.bashrc"}, ".bashrc"},
        {{"/d/README"}, "README"},
        {{"/d/a", "/d/b"}, "Archive-2024-05-01"},
    };
    for (const NameRow &row : names) {
        QList<QUrl> urls;
        for (const QString &file : row.files)
            urls.append(QUrl::fromLocalFile(file));
        EXPECT_EQ(CompressDialogController::defaultArchiveName(urls, day), QLatin1String(row.expected));
    }

    struct FileRow {
        const char *name;
        ArchiveFormat format;
        const char *expected;
    };
    // The extension is added unless the name already ends with the one of the chosen format, in
    // any case of letters. Another format's extension doesn't count: "backup.tar" as tar.gz
    // becomes "backup.tar.tar.gz", and "x.tar.gz" as plain tar gets ".tar" on top.
    const FileRow files[] = {
        {"report", ArchiveFormat::zip, "report.zip"},
        {"Backup.ZIP", ArchiveFormat::zip, "Backup.ZIP"},
        {"backup.tar", ArchiveFormat::tarGz, "backup.tar.tar.gz"},
        {"x.TAR.BZ2", ArchiveFormat::tarBz2, "x.TAR.BZ2"},
        {"x.tar.gz", ArchiveFormat::tar, "x.tar.gz.tar"},
    };
    for (const FileRow &row : files)
        EXPECT_EQ(CompressDialogController::archiveFileName(QLatin1String(row.name), row.format),
                  QLatin1String(row.expected));
}

TEST_F(ArchiveDialogTest, FileListShowsAFolderWithTheFolderIcon)
{
    QDir().mkpath(path("photos.2023"));
    writeFile("notes.txt", "n");
    QPointer<CompressDialogController> dialog = openCompress({"photos.2023", "notes.txt"});
    // QIcon has no equality operator, so the icons are rendered at one size and compared as
    // pictures.
    const auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    EXPECT_EQ(image(dialog->fileListTableView()->item(0, 0)->icon()), image(MimeIcons::folderIcon()));
    EXPECT_EQ(image(dialog->fileListTableView()->item(1, 0)->icon()), image(MimeIcons::iconForPath(path("notes.txt"))));
    // Without this difference the first check would prove nothing, since it would pass with either
    // icon.
    EXPECT_NE(image(MimeIcons::folderIcon()), image(MimeIcons::iconForPath(path("photos.2023"))))
        << "a folder named like a file of a type must not look like one";
    delete dialog.data();
}

TEST_F(ArchiveDialogTest, FormatChoiceShowsAndClearsThePasswordRows)
{
    writeFile("a", "a");
    QPointer<CompressDialogController> dialog = openCompress({"a"});
    EXPECT_EQ(dialog->formatPopup()->count(), 4);
    EXPECT_EQ(dialog->formatPopup()->currentText(), "ZIP Archive (.zip)");
    EXPECT_EQ(dialog->archiveNameField()->text(), "a");
    EXPECT_EQ(dialog->countLabel()->text(), "1 item(s) selected");
    EXPECT_EQ(dialog->fileListTableView()->item(0, 0)->text(), "a");
    // isVisible is true only for a widget whose parents are shown too, so the later checks for
    // true also rely on present() having shown the sheet.
    EXPECT_FALSE(dialog->passwordField()->isVisible());

    dialog->passwordCheckbox()->setChecked(true);
    EXPECT_TRUE(dialog->passwordField()->isVisible());
    EXPECT_TRUE(dialog->passwordConfirmLabel()->isVisible());
    dialog->passwordField()->setText("secret");
    dialog->passwordConfirmField()->setText("secret");

    // Index 1 is tar.gz, which offers no password. Hiding the rows is not enough: the tick and
    // both texts must go too, or a hidden password would still be set.
    dialog->formatPopup()->setCurrentIndex(1);
    EXPECT_FALSE(dialog->passwordCheckbox()->isVisible());
    EXPECT_FALSE(dialog->passwordCheckbox()->isChecked());
    EXPECT_FALSE(dialog->passwordField()->isVisible());
    EXPECT_TRUE(dialog->passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog->passwordConfirmField()->text().isEmpty());

    // Returning to ZIP brings back the checkbox but not the earlier tick, so encryption has to be
    // chosen again.
    dialog->formatPopup()->setCurrentIndex(0);
    EXPECT_TRUE(dialog->passwordCheckbox()->isVisible());
    EXPECT_FALSE(dialog->passwordCheckbox()->isChecked());
    EXPECT_FALSE(dialog->passwordField()->isVisible());
    dialog->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

TEST_F(ArchiveDialogTest, InvalidInputIsRefusedWithItsMessage)
{
    writeFile("a", "a");
    writeFile("x.zip", "old");
    struct Row {
        const char *name;
        bool encrypt;
        const char *password;
        const char *confirmation;
        const char *message;
    };
    // Each row passes the checks before the one it is meant for. The spaces show that the name is
    // trimmed before it is tested for emptiness, "pW" that passwords are compared with case, and
    // the last row is 81 digits, one byte each in UTF-8, so one over the limit.
    const Row rows[] = {
        {"   ", false, "", "", "Please enter an archive name."},
        {"out", true, "", "", "Please enter a password."},
        {"out", true, "pw", "", "Passwords do not match."},
        {"out", true, "pw", "pW", "Passwords do not match."},
        {"out", true, "123456789012345678901234567890123456789012345678901234567890123456789012345678901", "123456789012345678901234567890123456789012345678901234567890123456789012345678901",
         "The password can be at most 80 bytes long."},
    };
    QPointer<CompressDialogController> dialog = openCompress({"a"});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        // The recorded alerts add up over the rows, so each press is measured against the count
        // just before it: exactly one more, and no second message for the same mistake.
        const size_t before = alerts->shown().size();
        dialog->archiveNameField()->setText(QString::fromUtf8(row.name));
        dialog->passwordCheckbox()->setChecked(row.encrypt);
        dialog->passwordField()->setText(QString::fromUtf8(row.password));
        dialog->passwordConfirmField()->setText(QString::fromUtf8(row.confirmation));
        dialog->compressButton()->click();
        ASSERT_EQ(alerts->shown().size(), before + 1);
        EXPECT_EQ(alerts->shown().back().title, "Error");
        EXPECT_EQ(alerts->shown().back().message, QString::fromUtf8(row.message));
        EXPECT_FALSE(dialog->isRunning());
        // The same sheet serves the next row, so a refusal must leave it ready for another try.
        EXPECT_TRUE(dialog->compressButton()->isEnabled());
    }
    EXPECT_FALSE(QFileInfo::exists(path("out.zip")));
    delete dialog.data();
}

TEST_F(ArchiveDialogTest, CompressingAnArchiveIntoItselfIsRefused)
{
    writeFile("x.zip", "old archive");
    QPointer<CompressDialogController> dialog = openCompress({"x.zip"});
    // The offered name "x" with the ZIP format leads to x.zip in the same folder, which is the
    // very item to be packed.
    EXPECT_EQ(dialog->archiveNameField()->text(), "x");
    dialog->compressButton()->click();
    // The single alert is the refusal itself; being asked to replace the file would offer to
    // overwrite the input.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown()[0].message.contains("x.zip"));
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(readFile(path("x.zip")), QByteArray("old archive"));
    EXPECT_TRUE(completions.isEmpty());
    delete dialog.data();
}

TEST_F(ArchiveDialogTest, ExistingArchiveIsKeptOnCancelAndReplacedOnlyWhenTheNewOneIsDone)
{
    // A name that starts with a dash would be read as an option if it reached tar unguarded.
    writeFile("-x", "dash");
    writeFile("b", "bee");
    writeFile("out.tar.gz", "old");
    QPointer<CompressDialogController> dialog = openCompress({"-x", "b"});
    // The blanks around the name must be dropped: the file asked about below is "out.tar.gz".
    dialog->archiveNameField()->setText(" out ");
    dialog->formatPopup()->setCurrentIndex(1);

    // The number is the position of the button in the alert, where 0 is Replace and 1 is Cancel.
    alerts->answer(1); // Cancel
    dialog->compressButton()->click();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "File Already Exists");
    EXPECT_EQ(alerts->shown()[0].message, "An archive named \"out.tar.gz\" already exists. Do you want to replace it?");
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Replace", "Cancel"}));
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(readFile(path("out.tar.gz")), QByteArray("old"));

    alerts->answer(0); // Replace
    dialog->compressButton()->click();
    // Checked with no wait in between: the question is answered within the press, and the run has
    // begun when click() returns.
    EXPECT_TRUE(dialog->isRunning());
    EXPECT_FALSE(dialog->compressButton()->isEnabled());
    EXPECT_FALSE(dialog->archiveNameField()->isEnabled());
    EXPECT_EQ(dialog->statusLabel()->text(), "Creating archive...");
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 20000));
    EXPECT_EQ(completions[0], std::make_pair(true, url("out.tar.gz")));
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));

    // Unpacking with tar shows that the old bytes were replaced by a real archive holding both
    // files under their own names.
    QDir().mkpath(path("unpacked"));
    ASSERT_EQ(runTool("tar", {"-xzf", path("out.tar.gz")}, path("unpacked")), 0);
    EXPECT_EQ(readFile(path("unpacked/-x")), QByteArray("dash"));
    EXPECT_EQ(readFile(path("unpacked/b")), QByteArray("bee"));
}

TEST_F(ArchiveDialogTest, CancelWhileRunningEndsTheArchiverAndClosesTheSheet)
{
    // A sparse file that reads as 20 GB of zeros keeps bzip2 busy for minutes.
    {
        QFile zeros(path("zeros"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        // 20 << 30 is 21474836480, too large for an int, hence the qint64. Growing the file by
        // resize writes no data, so it takes up hardly any space where the file system supports
        // holes.
        ASSERT_TRUE(zeros.resize(qint64(20) << 30));
    }
    // Both ways out of a running sheet have to behave alike: the Cancel button and the Escape key.
    // The key goes to the active window, so the sheet is activated first.
    const std::function<void(CompressDialogController *)> cancels[] = {
        [](CompressDialogController *dialog) { UserInput::click(dialog->cancelButton()); },
        [](CompressDialogController *dialog) {
            ASSERT_TRUE(UserInput::activate(dialog));
            ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
        },
    };
    // Alerts from the first pass are still recorded in the second, so the expected count is 1 and
    // then 2.
    qsizetype asked = 0;
    for (const auto &cancel : cancels) {
        // Gives each pass an existing archive to lose, so a cancel that touched it would show.
        writeFile("zeros.tar.bz2", "old");
        alerts->answer(0); // Replace
        QPointer<CompressDialogController> dialog = openCompress({"zeros"});
        ASSERT_TRUE(UserInput::activate(dialog));
        // Index 2 is tar.bz2, so the target is the zeros.tar.bz2 written above.
        dialog->formatPopup()->setCurrentIndex(2);
        UserInput::click(dialog->compressButton());
        ASSERT_TRUE(dialog->isRunning());
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        EXPECT_FALSE(dialog->compressButton()->isEnabled());
        // Until tar has made its scratch folder's archive, the cancel may find nothing running yet.
        ASSERT_TRUE(waitUntil([&] {
            return !QDir(dir.path()).entryList({".velmora-archive-*"}, QDir::Dirs | QDir::Hidden).isEmpty();
        }, 20000));
        cancel(dialog);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }, 20000));
        EXPECT_TRUE(completions.isEmpty());
        // Only the replace question: a cancel is no failure to report.
        EXPECT_EQ(alertMessages().size(), ++asked);
        EXPECT_EQ(readFile(path("zeros.tar.bz2")), QByteArray("old"));
        // The scratch folder's name starts with a dot, so QDir::Hidden is needed for a leftover to
        // show up here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"zeros", "zeros.tar.bz2"}));
    }
}

// While the archiver works, the sheet's spinner visibly turns; it is gone once the run ends.
TEST_F(ArchiveDialogTest, TheBusyIndicatorTurnsWhileTheArchiveIsMade)
{
    {
        QFile zeros(path("zeros"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        ASSERT_TRUE(zeros.resize(qint64(20) << 30));
    }
    // No zeros.tar.bz2 exists here, so the press starts the run without a question and no answer
    // is set.
    QPointer<CompressDialogController> dialog = openCompress({"zeros"});
    ASSERT_TRUE(UserInput::activate(dialog));
    dialog->formatPopup()->setCurrentIndex(2);
    QWidget *indicator = dialog->progressIndicator();
    EXPECT_FALSE(indicator->isVisible());
    UserInput::click(dialog->compressButton());
    ASSERT_TRUE(dialog->isRunning());
    ASSERT_TRUE(indicator->isVisible());
    const QPointF first = busyInkOffset(indicator);
    // The distance of the offset from the origin. Near zero there would be no direction from which
    // to measure a turn.
    EXPECT_GT(QLineF(QPointF(), first).length(), 0.5) << "a part of it stands out";
    // Each reading is compared with the first one, not with the one before, so a slow turn still
    // adds up to the threshold.
    EXPECT_TRUE(waitUntil([&] { return busyTurnBetween(first, busyInkOffset(indicator)) > 60; }, 10000))
        << "the indicator does not turn";
    // The archiver would go on for minutes; waiting until the sheet is gone ends the run before
    // the temporary folder is removed.
    UserInput::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }, 20000));
}

TEST_F(ArchiveDialogTest, QuitWhileTarRunsEndsItAndExitsPromptly)
{
    {
        QFile zeros(path("zeros"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        ASSERT_TRUE(zeros.resize(qint64(20) << 30));
    }
    // Quitting ends the whole application, so it is tried in a helper process and not in the test
    // program. Forwarded channels let the helper's messages appear in the test's output.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUIT_DURING_COMPRESS_HELPER_PATH), {path("zeros")});
    ASSERT_TRUE(program.waitForStarted());
    const auto scratch = [&] { return QDir(dir.path()).entryList({".velmora-archive-*"}, QDir::Dirs | QDir::Hidden); };
    ASSERT_TRUE(waitUntil([&] { return !scratch().isEmpty(); }, 20000)) << "the archiver never started";
    // As the session ends the program; bzip2 has minutes of zeros left.
    program.terminate();
    // terminate() sends SIGTERM on Unix. Had the signal killed the helper, the exit status below
    // would be CrashExit, so NormalExit shows that it left in an orderly way.
    ASSERT_TRUE(program.waitForFinished(20000)) << "Quit waited for the archiver";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scratch(), QStringList());
    // Besides the scratch folder, no finished or partial archive may remain: just the input.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"zeros"});
}

TEST_F(ArchiveDialogTest, EncryptedZipThroughTheSheet)
{
    writeFile("a.txt", "a");
    QPointer<CompressDialogController> dialog = openCompress({"a.txt"});
    dialog->passwordCheckbox()->setChecked(true);
    dialog->passwordField()->setText("s3cret pw");
    dialog->passwordConfirmField()->setText("s3cret pw");
    dialog->compressButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 20000));
    EXPECT_EQ(completions[0], std::make_pair(true, url("a.zip")));
    EXPECT_EQ(runTool("unzip", {"-qq", "-t", "-P", "s3cret pw", path("a.zip")}, dir.path()), 0);
    // unzip ignores a password given for an entry that isn't encrypted, so only the failure with a
    // wrong one proves that the archive is protected.
    EXPECT_NE(runTool("unzip", {"-qq", "-t", "-P", "other", path("a.zip")}, dir.path()), 0);
}

TEST_F(ArchiveDialogTest, FailedRunReturnsToEditing)
{
    writeFile("a", "a");
    QPointer<CompressDialogController> dialog = openCompress({"a"});
    // Removed only after the sheet has taken the item, so the failure comes from the run and not
    // from opening the sheet.
    QFile::remove(path("a")); // the archiver will find nothing to pack
    dialog->formatPopup()->setCurrentIndex(3);
    dialog->compressButton()->click();
    // This would also hold if no run had started, so the status text and the alert below tell a
    // failed run from a press that did nothing.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }, 20000));
    EXPECT_EQ(dialog->statusLabel()->text(), "Compression failed");
    EXPECT_EQ(alertMessages(), QStringList{"Failed to create archive. Please try again."});
    EXPECT_TRUE(dialog->compressButton()->isEnabled());
    EXPECT_TRUE(dialog->archiveNameField()->isEnabled());
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("a.tar")));
    delete dialog.data();
}

TEST_F(ArchiveDialogTest, ProtectSheetReplacesTheArchive)
{
    QDir().mkpath(path("src"));
    writeFile("src/.env", "dot");
    // Run inside src so that the entry is stored as plain ".env". The hidden entry and the
    // upper-case suffix are both cases that protecting must cope with.
    ASSERT_EQ(runTool("zip", {"-q", path("Photos.ZIP"), ".env"}, path("src")), 0);

    auto *dialog = new ProtectArchiveController(url("Photos.ZIP"));
    // The sheet deletes itself after success, so the raw pointer may not be used after the wait;
    // the guard tells when it is gone.
    QPointer<ProtectArchiveController> guard(dialog);
    QList<bool> results;
    QObject::connect(dialog, &ProtectArchiveController::protectionCompleted, [&](bool ok) { results.append(ok); });
    dialog->present(nullptr);
    EXPECT_EQ(dialog->archiveLabel()->text(), "Archive: Photos.ZIP");

    struct Row {
        const char *password;
        const char *confirmation;
        const char *message;
    };
    // "pw " differs from "pw" only by its last blank, so it would match if passwords were trimmed
    // like archive names.
    for (const Row &row : {Row{"", "", "Please enter a password."}, Row{"pw", "pw ", "Passwords do not match."}}) {
        dialog->passwordField()->setText(row.password);
        dialog->passwordConfirmField()->setText(row.confirmation);
        dialog->protectButton()->click();
        EXPECT_EQ(alertMessages().last(), row.message);
        EXPECT_FALSE(dialog->isRunning());
    }

    // Two blanks are a valid password: they count as neither empty nor something to trim, and
    // unzip must accept exactly them below.
    dialog->passwordField()->setText("  ");
    dialog->passwordConfirmField()->setText("  ");
    dialog->protectButton()->click();
    EXPECT_FALSE(dialog->protectButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }, 20000));
    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(runTool("unzip", {"-qq", "-t", "-P", "  ", path("Photos.ZIP")}, dir.path()), 0);
    EXPECT_NE(runTool("unzip", {"-qq", "-t", path("Photos.ZIP")}, dir.path()), 0);
}

TEST_F(ArchiveDialogTest, FailedProtectionLeavesTheArchiveAndReturnsToEditing)
{
    writeFile("broken.zip", "not an archive");
    auto *dialog = new ProtectArchiveController(url("broken.zip"));
    QList<bool> results;
    QObject::connect(dialog, &ProtectArchiveController::protectionCompleted, [&](bool ok) { results.append(ok); });
    dialog->present(nullptr);
    dialog->passwordField()->setText("pw");
    dialog->passwordConfirmField()->setText("pw");
    dialog->protectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }, 20000));
    EXPECT_EQ(dialog->statusLabel()->text(), "Protection failed");
    EXPECT_EQ(alertMessages(), QStringList{"Failed to protect archive. Please try again."});
    EXPECT_TRUE(dialog->protectButton()->isEnabled());
    // A failed protection is reported by the alert and the status text alone; the completion
    // signal is not sent.
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(readFile(path("broken.zip")), QByteArray("not an archive"));
    delete dialog;
}

// Two names that decode to the same text ("caf\xFF.txt" and "caf\uFFFD.txt"): the sheet packs
// the chosen one, under its own bytes.
TEST_F(ArchiveDialogTest, CompressPacksTheChosenOfTwoLookAlikeNames)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    // The byte 0xff can't occur in UTF-8 and decodes to U+FFFD, whose own encoding is ef bf bd. As
    // text the two names are equal, and only their bytes differ.
    const QByteArray names[] = {"caf\xff.txt", "caf\xef\xbf\xbd.txt"};
    for (const QByteArray &name : names) {
        // The native call takes the name as bytes, and O_EXCL makes it fail if both names led to
        // one file. Each file holds its own name, so the contents later tell which one was packed.
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    // Deletes the odd file by its bytes, as its text would also fit the other one. The guard runs
    // on an early return from a failed ASSERT too, and before the fixture removes the folder.
    const auto removeOdd = qScopeGuard([&] { ::unlink((folder + '/' + names[0]).constData()); });

    // openCompress takes its names as text and can't express the 0xff byte, so the sheet is built
    // here from a URL made of the native path.
    auto *dialog = new CompressDialogController({NativePath::toUrl(folder + '/' + names[0])}, QUrl::fromLocalFile(dir.path()));
    QObject::connect(dialog, &CompressDialogController::compressionCompleted,
                     [this](bool ok, const std::optional<QUrl> &archive) { completions.append({ok, archive.value_or(QUrl())}); });
    dialog->present(nullptr);
    dialog->archiveNameField()->setText("chosen");
    dialog->compressButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 20000));
    EXPECT_EQ(completions[0], std::make_pair(true, url("chosen.zip")));

    QProcess list;
    list.setWorkingDirectory(dir.path());
    list.start(ArchiveRunner::programPath("unzip"), {"-Z1", "chosen.zip"});
    ASSERT_TRUE(list.waitForFinished(-1));
    // With -Z1 unzip prints just the entry names, one on each line, so the raw output can be
    // compared byte by byte.
    EXPECT_EQ(list.readAllStandardOutput(), names[0] + '\n');
    QProcess contents;
    contents.setWorkingDirectory(dir.path());
    contents.start(ArchiveRunner::programPath("unzip"), {"-p", "chosen.zip"});
    ASSERT_TRUE(contents.waitForFinished(-1));
    // With -p unzip writes only the contents of the entries, which here are the name of the chosen
    // file.
    EXPECT_EQ(contents.readAllStandardOutput(), names[0]);
}

// The offered name of an item whose name is not UTF-8 keeps the item's bytes: the archive is
// named after it, never after a look-alike that decodes to the same text (which may be there).
TEST_F(ArchiveDialogTest, TheOfferedNameOfANameThatIsNotUtf8KeepsItsBytes)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray item = folder + "/caf\xff.txt";
    // Sits where the archive would go if the offered name passed through text: the sheet would
    // then ask to replace this file.
    const QByteArray lookAlike = folder + "/caf\xef\xbf\xbd.zip"; // the user's own file
    for (const QByteArray &path : {item, lookAlike}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "mine", 4), 4);
        ::close(fd);
    }
    const QByteArray archive = folder + "/caf\xff.zip";
    // Set up before the archive exists, so that it is removed even if a check fails midway;
    // unlinking a missing file does no harm.
    const auto removeOdd = qScopeGuard([&] {
        ::unlink(item.constData());
        ::unlink(archive.constData());
    });

    auto *dialog = new CompressDialogController({NativePath::toUrl(item)}, QUrl::fromLocalFile(dir.path()));
    QObject::connect(dialog, &CompressDialogController::compressionCompleted,
                     [this](bool ok, const std::optional<QUrl> &made) { completions.append({ok, made.value_or(QUrl())}); });
    dialog->present(nullptr);
    // The field can only show readable text in place of the odd byte. It is left unedited, so the
    // name's bytes must come from the item and not from what is displayed.
    EXPECT_EQ(dialog->archiveNameField()->text(), NativePath::visibleName("caf\xff"));
    UserInput::click(dialog->compressButton());
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 20000));
    EXPECT_TRUE(alertMessages().isEmpty()) << "no question about replacing the look-alike";
    EXPECT_EQ(completions[0], std::make_pair(true, NativePath::toUrl(archive)));
    // unzip is reached through a plain name: its arguments are text.
    ASSERT_EQ(::symlink(archive.constData(), (folder + "/made.zip").constData()), 0);
    QProcess list;
    list.setWorkingDirectory(dir.path());
    list.start(ArchiveRunner::programPath("unzip"), {"-Z1", "made.zip"});
    ASSERT_TRUE(list.waitForFinished(-1));
    EXPECT_EQ(list.readAllStandardOutput(), QByteArray("caf\xff.txt\n"));
    // This name is valid UTF-8, so decoding it loses nothing and QFile opens the look-alike
    // itself. Its four bytes would be gone had the archive been written over it.
    QFile kept(QFile::decodeName(lookAlike));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));
}
