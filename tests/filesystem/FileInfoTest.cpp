#include "filesystem/FileInfoDetails.h"
#include "filesystem/ui/FileInfoView.h"
#include "platform/FileOwnership.h"
#include "platform/NativePath.h"

#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FileInfoTest : public TempHomeTest
{
protected:
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }

    void writeFile(const QString &relative, const QByteArray &contents, mode_t mode = 0644)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        ASSERT_EQ(::chmod(qPrintable(path(relative)), mode), 0);
    }

    static unsigned modeOf(const QString &p)
    {
        struct stat info {};
        ::lstat(qPrintable(p), &info);
        return info.st_mode & 07777;
    }

    std::unique_ptr<FileInfoView> open(const QString &relative)
    {
        return std::make_unique<FileInfoView>(QUrl::fromLocalFile(path(relative)));
    }

    static unsigned boxesMode(const FileInfoView &window)
    {
        unsigned bits = 0;
        for (size_t i = 0; i < 9; ++i) {
            if (window.permissionCheckboxes()[i]->isChecked())
                bits |= FileInfoDetails::PermissionBits[i];
        }
        return bits;
    }

    QTemporaryDir dir;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(FileInfoPermissionText, SymbolicAndOctalForms)
{
    struct Row {
        unsigned mode;
        const char *symbolic;
        const char *octal;
    };
    const Row rows[] = {
        {0644, "rw-r--r--", "644"}, {0755, "rwxr-xr-x", "755"}, {0, "---------", "0"},
        {0401, "r-------x", "401"}, {04755, "rwxr-xr-x", "4755"}, {02775, "rwxrwxr-x", "2775"},
        {01777, "rwxrwxrwx", "1777"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(FileInfoDetails::permissionString(row.mode), QLatin1String(row.symbolic)) << row.mode;
        EXPECT_EQ(FileInfoDetails::octalString(row.mode), QLatin1String(row.octal)) << row.mode;
    }
}

TEST_F(FileInfoTest, ChangingTheNineBitsKeepsSetUserIdSetGroupIdAndSticky)
{
    writeFile("shared", "x", 02775);
    writeFile("tool", "x", 04755);
    QDir().mkpath(path("drop"));
    ASSERT_EQ(::chmod(qPrintable(path("drop")), 01777), 0);

    struct Row {
        const char *name;
        unsigned before;
        size_t box; // index of the box to toggle
        unsigned after;
    };
    const Row rows[] = {
        {"shared", 02775, 4, 02755}, // group write off
        {"tool", 04755, 7, 04757},   // others write on
        {"drop", 01777, 7, 01775},   // others write off
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto window = open(row.name);
        EXPECT_EQ(window->octalField()->text(), FileInfoDetails::octalString(row.before));
        EXPECT_EQ(boxesMode(*window), row.before & 0777);

        window->permissionCheckboxes()[row.box]->toggle();
        EXPECT_EQ(modeOf(path(row.name)), row.after);
        EXPECT_EQ(window->octalField()->text(), FileInfoDetails::octalString(row.after));
        EXPECT_EQ(window->octalLabel()->text(), FileInfoDetails::permissionString(row.after));
        EXPECT_EQ(boxesMode(*window), row.after & 0777);

        window->permissionCheckboxes()[row.box]->toggle();
        EXPECT_EQ(modeOf(path(row.name)), row.before);
    }
}

TEST_F(FileInfoTest, FailedChangeShowsTheRealStateAndAnAlert)
{
    auto &alerts = ScriptedAlertPresenter::installNew();
    writeFile("target", "x", 0640);
    ASSERT_EQ(::symlink(qPrintable(path("target")), qPrintable(path("link"))), 0);
    // A link's own mode cannot be changed; the window shows the link, not its target.
    auto window = open("link");
    const unsigned shown = boxesMode(*window);
    const QString octal = window->octalField()->text();

    window->ownerExecuteCheckbox()->toggle();
    EXPECT_EQ(boxesMode(*window), shown);
    EXPECT_EQ(window->octalField()->text(), octal);
    EXPECT_EQ(modeOf(path("target")), 0640u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].title, "Failed to set permissions");
}

TEST_F(FileInfoTest, UnprivilegedChangeOfAnotherUsersFileFailsAndKeepsTheMode)
{
    if (::geteuid() != 0) {
        // As an ordinary user, the root folder belongs to someone else already.
        const std::variant<unsigned, PlatformError> result = FileInfoDetails::setPermissionBits("/", 0755);
        EXPECT_TRUE(std::holds_alternative<PlatformError>(result));
        return;
    }
    ASSERT_EQ(::chmod(qPrintable(dir.path()), 0755), 0);
    writeFile("owned-by-root", "x", 02775);
    const QByteArray target = QFile::encodeName(path("owned-by-root"));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::variant<unsigned, PlatformError> result =
            FileInfoDetails::setPermissionBits(target, 0700);
        ::_exit(std::holds_alternative<PlatformError>(result) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop to an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(modeOf(path("owned-by-root")), 02775u);
}

TEST_F(FileInfoTest, HiddenSwitchEditsTheFolderHiddenFile)
{
    writeFile("a.txt", "a");
    writeFile(".dot", "d");
    writeFile(".hidden", "keep\n");

    auto window = open("a.txt");
    EXPECT_FALSE(window->hiddenSwitch()->isChecked());
    window->hiddenSwitch()->setChecked(true);
    EXPECT_EQ(readFile(path(".hidden")), QByteArray("keep\na.txt\n"));
    window->hiddenSwitch()->setChecked(false);
    EXPECT_EQ(readFile(path(".hidden")), QByteArray("keep\n"));

    // A dot-name stays hidden: switching it off fails and the switch shows it hidden.
    auto dotWindow = open(".dot");
    EXPECT_TRUE(dotWindow->hiddenSwitch()->isChecked());
    dotWindow->hiddenSwitch()->setChecked(false);
    EXPECT_TRUE(dotWindow->hiddenSwitch()->isChecked());
    EXPECT_EQ(readFile(path(".hidden")), QByteArray("keep\n"));

    // Linux keeps no hidden-extension flag.
    EXPECT_FALSE(window->hideExtensionSwitch()->isEnabled());
    EXPECT_FALSE(window->hideExtensionSwitch()->isChecked());
}

TEST_F(FileInfoTest, RowsAndSubtitleFollowWhatTheItemHas)
{
    QDir().mkpath(path("photos.2023"));
    writeFile("report.pdf", QByteArray("%PDF-1.4\n") + QByteArray(1225, 'x'));
    writeFile("blob", QByteArray("\x00\x01\x02\x03", 4));

    auto folder = open("photos.2023");
    EXPECT_FALSE(folder->infoRowValue("Size").has_value());
    EXPECT_FALSE(folder->subtitleLabel()->text().isEmpty());
    EXPECT_FALSE(folder->subtitleLabel()->text().contains(" - "));
    EXPECT_EQ(folder->infoRowValue("Path"), dir.path());
    EXPECT_EQ(folder->infoRowValue("Extension"), "2023");
    EXPECT_FALSE(folder->infoRowValue("Added").has_value());

    auto pdf = open("report.pdf");
    EXPECT_EQ(pdf->infoRowValue("Extension"), "pdf");
    EXPECT_TRUE(pdf->infoRowValue("Size")->endsWith(" (" + QLocale().toString(qint64(1234)) + " bytes)"));
    EXPECT_TRUE(pdf->subtitleLabel()->text().contains(" - "));
    EXPECT_TRUE(pdf->infoRowValue("Modified").has_value());

    auto blob = open("blob");
    EXPECT_FALSE(blob->infoRowValue("Extension").has_value());
    EXPECT_TRUE(blob->details()->kindDescription.isEmpty());
    EXPECT_FALSE(blob->subtitleLabel()->text().isEmpty());
    EXPECT_FALSE(blob->subtitleLabel()->text().contains(" - "));
}

// Sizes count bytes as the status bar does; the exact count follows only where the
// first text rounds.
TEST_F(FileInfoTest, SizeCountsBytesLikeTheStatusBar)
{
    const struct {
        const char *name;
        int bytes;
        QString row;
        QString subtitleSize;
    } cases[] = {
        {"empty.bin", 0, "Zero bytes", "Zero bytes"},
        {"one.bin", 1, "1 byte", "1 byte"},
        {"thirty.bin", 30, "30 bytes", "30 bytes"},
        {"kilo.bin", 1234, "1 KB (" + QLocale().toString(1234) + " bytes)", "1 KB"},
    };
    for (const auto &c : cases) {
        writeFile(c.name, QByteArray(c.bytes, 'x'));
        auto window = open(c.name);
        EXPECT_EQ(window->infoRowValue("Size"), c.row) << c.name;
        EXPECT_TRUE(window->subtitleLabel()->text().endsWith(c.subtitleSize)) << c.name;
    }
}

TEST_F(FileInfoTest, OwnerAndGroupPopupsShowTheRealNames)
{
    writeFile("mine", "x");
    auto mine = open("mine");
    EXPECT_EQ(mine->ownerPopup()->currentText(), FileOwnership::currentUserName());
    EXPECT_EQ(mine->groupPopup()->currentText(), FileOwnership::groupName(::getegid()));
    EXPECT_EQ(mine->ownerPopup()->itemText(0), FileOwnership::currentUserName());

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    writeFile("theirs", "x");
    ASSERT_EQ(::chown(qPrintable(path("theirs")), 65534, 65534), 0);
    auto theirs = open("theirs");
    EXPECT_EQ(theirs->ownerPopup()->currentText(), FileOwnership::userName(65534));
    EXPECT_EQ(theirs->groupPopup()->currentText(), FileOwnership::groupName(65534));
    // Picking another entry changes nothing: the pop-up returns to the real owner.
    theirs->ownerPopup()->setCurrentIndex(0);
    emit theirs->ownerPopup()->activated(0);
    EXPECT_EQ(theirs->ownerPopup()->currentText(), FileOwnership::userName(65534));
}

TEST_F(FileInfoTest, UnreadableItemShowsOnlyTheError)
{
    auto window = open("missing");
    ASSERT_NE(window->errorLabel(), nullptr);
    EXPECT_TRUE(window->errorLabel()->text().startsWith("Error loading file info: "));
    EXPECT_EQ(window->hiddenSwitch(), nullptr);
    EXPECT_EQ(window->ownerReadCheckbox(), nullptr);
}

// Names are bytes: "caf\xFF.txt" decodes to the same text as "caf\uFFFD.txt" beside it. The window
// of either one shows, and changes, that one only.
TEST_F(FileInfoTest, LookAlikeNamesAreReadAndChangedByTheirOwnBytes)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    const struct {
        QByteArray name;
        QByteArray contents;
        mode_t mode;
    } files[] = {
        {QByteArray("caf\xff.txt"), QByteArray(5, 'a'), 0640},
        {QByteArray("caf\xef\xbf\xbd.txt"), QByteArray(300, 'b'), 0604},
    };
    const auto statOf = [&](const QByteArray &name) {
        struct stat info {};
        EXPECT_EQ(::lstat((folder + '/' + name).constData(), &info), 0);
        return info;
    };
    for (const auto &file : files) {
        const int fd = ::open((folder + '/' + file.name).constData(), O_WRONLY | O_CREAT | O_EXCL, file.mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, file.contents.constData(), size_t(file.contents.size())), file.contents.size());
        ::close(fd);
        ASSERT_EQ(::chmod((folder + '/' + file.name).constData(), file.mode), 0);
    }

    for (size_t chosen = 0; chosen < 2; ++chosen) {
        const auto &file = files[chosen];
        const auto &other = files[1 - chosen];
        SCOPED_TRACE(file.name.toPercentEncoding().constData());
        FileInfoView window(NativePath::toUrl(folder + '/' + file.name));
        ASSERT_EQ(window.errorLabel(), nullptr);
        ASSERT_NE(window.nameLabel(), nullptr);
        EXPECT_EQ(window.nameLabel()->toolTip(), NativePath::visibleName(file.name));
        EXPECT_EQ(window.details()->fileSize, file.contents.size());
        EXPECT_EQ(boxesMode(window), unsigned(file.mode));

        window.othersExecuteCheckbox()->toggle();
        EXPECT_EQ(statOf(file.name).st_mode & 07777, file.mode | 01);
        EXPECT_EQ(statOf(other.name).st_mode & 07777, other.mode);
        window.othersExecuteCheckbox()->toggle();
        EXPECT_EQ(statOf(file.name).st_mode & 07777, file.mode);

        // The hidden list names the chosen file by its bytes.
        window.hiddenSwitch()->setChecked(true);
        EXPECT_EQ(readFile(path(".hidden")), file.name + '\n');
        FileInfoView otherWindow(NativePath::toUrl(folder + '/' + other.name));
        EXPECT_FALSE(otherWindow.hiddenSwitch()->isChecked());
        window.hiddenSwitch()->setChecked(false);
        EXPECT_EQ(readFile(path(".hidden")), QByteArray());
    }
    for (const auto &file : files)
        ::unlink((folder + '/' + file.name).constData());
}

// A name with a line break shows whole on one line; a name is never markup.
TEST_F(FileInfoTest, TheNameShowsAsItIs)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    const int fd = ::open((folder + "/two\nlines.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    writeFile("<b>bold.txt", "");
    FileInfoView markup(QUrl::fromLocalFile(path("<b>bold.txt")));
    ASSERT_NE(markup.nameLabel(), nullptr);
    EXPECT_EQ(markup.nameLabel()->textFormat(), Qt::PlainText) << "a name is never markup";

    FileInfoView lines(NativePath::toUrl(folder + "/two\nlines.txt"));
    ASSERT_NE(lines.nameLabel(), nullptr);
    EXPECT_EQ(lines.nameLabel()->text(), QStringLiteral("two\u21B5lines.txt"));
}

TEST_F(FileInfoTest, EachOpeningIsAnIndependentWindow)
{
    writeFile("a", "x");
    FileInfoView::showInfoWindow(QUrl::fromLocalFile(path("a")));
    FileInfoView::showInfoWindow(QUrl::fromLocalFile(path("a")));
    QList<FileInfoView *> windows = FileInfoView::openInfoWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_NE(windows[0], windows[1]);
    EXPECT_EQ(windows[0]->windowTitle(), "a");
    windows[0]->close();
    EXPECT_EQ(FileInfoView::openInfoWindows(), QList<FileInfoView *>{windows[1]});
    windows[1]->close();
    EXPECT_TRUE(waitUntil([] { return FileInfoView::openInfoWindows().isEmpty(); }));
}
