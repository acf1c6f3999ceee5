/*
 * Exercises the assistant's tools end to end, against a temporary home, real Git repositories and
 * a window object that records what it is asked to reveal. A test points the window at a folder,
 * runs a tool by its id on a worker thread, then checks both the answer's text and what changed on
 * disk or in the repository. Answers are compared mostly word for word, so a change of wording in
 * a tool shows up here. Steps within a test build on each other: later expectations count on
 * files, commits and branches left by earlier calls.
 */
#include "assistant/AIToolArgumentRules.h"
#include "assistant/AIToolProvider.h"
#include "assistant/AIToolWindow.h"
#include "git/DescribedError.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowToolService.h"

#include "platform/SettingsStore.h"
#include "support/AwaitFuture.h"
#include "support/GitFixture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// The active pane of a window, as the tools see it.
class FakeWindow : public QObject, public AIToolWindow
{
public:
    // Tests set this before calling a tool with a relative path, which is resolved against it.
    // Empty means the pane shows no local folder.
    std::optional<QString> folder;
    // Paths in the order they were asked for, so a test can check what the tool passed on and not
    // just what it answered.
    QStringList revealed;
    QObject *toolWindowObject() override { return this; }
    std::optional<QString> activeLocalFolder() const override { return folder; }
    // Succeeds for whatever path it is given, so the reveal tool takes its success branch; the
    // recorded path is what gets checked.
    bool revealInActivePane(const QString &path) override
    {
        revealed.append(path);
        return true;
    }
};

// Gives each test a window, a provider tied to it and a table of the provider's tools by id. The
// table is filled once in SetUp, yet tests change the window's folder and add a workflow service
// afterwards, so the handlers must look these up when they run and not when the table is built.
class AIToolsTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        provider.setWindow(&window);
        for (const AITool &tool : provider.allTools())
            tools.insert(tool.id, tool);
        // XDG user folders of the test's own.
        write(QStringLiteral(".config/user-dirs.dirs"),
              "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    }
    QString home() const { return tempHome.home(); }
    // Creates or overwrites a file below the temporary home. A failed open ends this helper alone,
    // since a fatal assertion returns from the function it stands in; the calling test goes on
    // with its failure recorded.
    void write(const QString &relative, const QByteArray &content) const
    {
        const QString path = QDir(home()).filePath(relative);
        // QFile does not create missing parent folders, so without this the open would fail for
        // paths such as .config/user-dirs.dirs.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A tool runs on a worker, as a reply's tool call does; the GUI thread serves the window.
    AIToolResult call(const QString &tool, const AIToolArguments &arguments = {})
    {
        // A copy is taken here, so the worker does not touch the table. An unknown id gives a
        // default-constructed tool and not an error at this point.
        const AITool found = tools.value(tool);
        return awaitResult(QtConcurrent::run([found, arguments] { return found.handler(arguments); }));
    }

    // Declared before the provider, which holds its address: members are destroyed in reverse
    // order, so the window outlives the provider.
    FakeWindow window;
    AIToolProvider provider;
    QHash<QString, AITool> tools;
};

} // namespace

// Pins the size of the table, its two ends, and which tools count as leaving state alone. Adding,
// removing or reclassifying a tool has to be matched here.
TEST_F(AIToolsTest, TheTableHasItsTwentyTwoToolsInOrder)
{
    const QList<AITool> list = provider.allTools();
    ASSERT_EQ(list.size(), 22);
    EXPECT_EQ(list.first().id, QStringLiteral("git_status"));
    EXPECT_EQ(list.last().id, QStringLiteral("run_workflow"));
    int withoutParameters = 0;
    // Collects the ids of the tools whose changesState is false, in table order.
    QStringList changing;
    for (const AITool &tool : list) {
        EXPECT_EQ(tool.name, tool.id);
        // Adds 1 for a tool without parameters and 0 otherwise.
        withoutParameters += tool.parameters.isEmpty();
        for (const auto &parameter : tool.parameters)
            EXPECT_FALSE(parameter.enumValues.has_value());
        if (!tool.changesState)
            changing.append(tool.id);
    }
    EXPECT_EQ(withoutParameters, 3);
    // List equality depends on order, so moving one of these eight past another fails too. The
    // other 14 of the 22 are marked as changing state; revealing a file is not.
    EXPECT_EQ(changing, (QStringList{"git_status", "git_branches", "git_log", "list_files", "file_info", "read_file",
                                     "reveal_in_finder", "list_workflows"}));
}

// Arguments arrive as text and are read strictly: a value that does not fit its form yields
// nothing, where a lenient reader would guess, trim or clamp.
TEST_F(AIToolsTest, ArgumentsAreReadFromTheirTextForms)
{
    using namespace AIToolArgumentRules;
    // One leading sign is accepted, but spaces, decimals and a sign without digits are not. The
    // twenty nines exceed the largest qint64, 9223372036854775807, and give no value where a clamp
    // would give a wrong one.
    const QList<std::pair<const char *, std::optional<qint64>>> integers = {
        {"5", 5}, {"+5", 5}, {"-3", -3}, {" 5", std::nullopt}, {"5.0", std::nullopt}, {"five", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto &[value, expected] : integers)
        EXPECT_EQ(integer({{QStringLiteral("n"), QString::fromLatin1(value)}}, QStringLiteral("n")), expected) << value;
    // Just the lowercase words count. "False" and "0" give no value, so a caller can't mistake
    // them for an explicit false.
    const QList<std::pair<const char *, std::optional<bool>>> booleans = {
        {"true", true}, {"false", false}, {"False", std::nullopt}, {"no", std::nullopt}, {"0", std::nullopt}};
    for (const auto &[value, expected] : booleans)
        EXPECT_EQ(boolean({{QStringLiteral("b"), QString::fromLatin1(value)}}, QStringLiteral("b")), expected) << value;
    // A missing argument looks the same as an unreadable one, so a caller can't tell the two apart
    // from this result.
    EXPECT_FALSE(integer({}, QStringLiteral("n")).has_value());
}

TEST_F(AIToolsTest, PathsResolveToStandardFoldersAndRelativeToTheBase)
{
    const QString h = home();
    // Folder names are matched after trimming and without regard to case, also as the first part
    // of a longer path: "DOWNLOADS/report.pdf" lands in Downloads. Documents, music and movies
    // follow the XDG file written in SetUp, hence Docs, Tunes and Films. Other relative text goes
    // below the base, or below home when there is none; "./" is dropped with a base but kept
    // without one. "my documents" is no known name, so it stays an ordinary relative path.
    const QList<std::tuple<const char *, std::optional<QString>, QString>> cases = {
        {" Documents ", std::nullopt, h + "/Docs"},
        {"DOWNLOADS/report.pdf", std::nullopt, h + "/Downloads/report.pdf"},
        {"the music folder", std::nullopt, h + "/Tunes"},
        {"music folder", std::nullopt, h + "/Tunes"},
        {"movies", std::nullopt, h + "/Films"},
        {"~/Code/app", std::nullopt, h + "/Code/app"},
        {"home", std::nullopt, h},
        {"trash", std::nullopt, tempHome.dataHome() + "/Trash/files"},
        {"apps", std::nullopt, tempHome.dataHome() + "/applications"},
        {"library", std::nullopt, h + "/Library"},
        {"/tmp/x", std::nullopt, "/tmp/x"},
        {"./a/b", QStringLiteral("/work/src"), "/work/src/a/b"},
        {"a/b", std::nullopt, h + "/a/b"},
        {"./a", std::nullopt, h + "/./a"},
        {"my documents", QStringLiteral("/base"), "/base/my documents"},
    };
    for (const auto &[text, base, expected] : cases)
        EXPECT_EQ(AIToolProvider::resolvePath(QString::fromUtf8(text), base), expected) << text;
}

// Walks the file tools through one folder. The calls depend on order: notes.txt is copied before
// the second copy collides with it, and alpha becomes omega before omega is deleted.
TEST_F(AIToolsTest, FileToolsActAndAnswer)
{
    const QString work = home() + QStringLiteral("/work");
    window.folder = work;
    write(QStringLiteral("work/notes.txt"), "one\r\ntwo\r\nthree\nfour\n");
    write(QStringLiteral("work/.hidden"), "x");
    write(QStringLiteral("work/file10"), "");
    write(QStringLiteral("work/file2"), "");
    QDir().mkpath(work + QStringLiteral("/Beta"));
    write(QStringLiteral("work/alpha"), "");

    // Entries are sorted without regard to case and folders are not grouped first, so Beta sits
    // between alpha and file10. Digits compare one character at a time, which puts file10 before
    // file2. The hidden file is left out.
    EXPECT_EQ(call(QStringLiteral("list_files")).text,
              QStringLiteral("Files in %1:\n\n📄 alpha\n📁 Beta\n📄 file10\n📄 file2\n📄 notes.txt\n").arg(work));
    EXPECT_TRUE(call(QStringLiteral("list_files"), {{"showHidden", "true"}}).text.contains(QStringLiteral("📄 .hidden")));
    // "True" is not a readable boolean, so the option falls back to leaving hidden files out.
    EXPECT_FALSE(call(QStringLiteral("list_files"), {{"showHidden", "True"}}).text.contains(QStringLiteral(".hidden")));

    // CR LF counts as one break; a final break starts one more, empty, line.
    EXPECT_EQ(call(QStringLiteral("read_file"), {{"path", "notes.txt"}, {"max_lines", "2"}}).text,
              QStringLiteral("Contents of notes.txt (first 2 of 5 lines):\n\none\ntwo\n\n... (3 more lines)"));
    // Without a line limit the content comes back unchanged, CR LF included, whereas the limited
    // form above joins its lines with plain LF.
    EXPECT_EQ(call(QStringLiteral("read_file"), {{"path", "notes.txt"}}).text,
              QStringLiteral("Contents of notes.txt:\n\none\r\ntwo\r\nthree\nfour\n"));
    // The length is given because the content holds a zero byte; built from the bare literal, the
    // array would end after "ab" and the file would look like text.
    write(QStringLiteral("work/blob.bin"), QByteArray("ab\0cd", 5));
    EXPECT_TRUE(call(QStringLiteral("read_file"), {{"path", "blob.bin"}}).text.contains(QStringLiteral("binary")));
    EXPECT_FALSE(call(QStringLiteral("read_file"), {{"path", "Beta"}}).succeeded);

    // Missing folders along the way are created as well: neither made nor made/deep exists before
    // this call.
    EXPECT_EQ(call(QStringLiteral("create_folder"), {{"path", "made/deep"}}).text,
              QStringLiteral("Created folder: ") + work + QStringLiteral("/made/deep"));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/made/deep")).isDir());

    // The destination is an existing folder, so the copy goes inside it under the source's own
    // name, and the answer gives that final path.
    EXPECT_EQ(call(QStringLiteral("copy_file"), {{"source", "notes.txt"}, {"destination", "Beta"}}).text,
              QStringLiteral("Copied notes.txt to ") + work + QStringLiteral("/Beta/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/notes.txt")));
    // The same copy again meets the file made just before and fails instead of overwriting it.
    EXPECT_TRUE(call(QStringLiteral("copy_file"), {{"source", "notes.txt"}, {"destination", "Beta"}})
                    .text.startsWith(QStringLiteral("Failed to copy: ")));
    // A folder copied below itself would keep finding its own copy, so this is turned down before
    // it starts.
    EXPECT_TRUE(call(QStringLiteral("copy_file"), {{"source", "Beta"}, {"destination", "Beta/inner"}})
                    .text.contains(QStringLiteral("inside itself")));
    // No omega exists yet, so the destination is taken as the new name and not as a folder to move
    // into.
    EXPECT_EQ(call(QStringLiteral("move_file"), {{"source", "alpha"}, {"destination", "omega"}}).text,
              QStringLiteral("Moved alpha to ") + work + QStringLiteral("/omega"));
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/omega")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/alpha")));

    EXPECT_EQ(call(QStringLiteral("delete_file"), {{"path", "omega"}}).text, QStringLiteral("Moved to Trash: omega"));
    EXPECT_TRUE(QFileInfo::exists(tempHome.dataHome() + QStringLiteral("/Trash/files/omega")));
    // The file went to the trash one call earlier. This answer shows the resolved path, where the
    // successful one repeats the path as it was given.
    EXPECT_EQ(call(QStringLiteral("delete_file"), {{"path", "omega"}}).text,
              QStringLiteral("File not found: ") + work + QStringLiteral("/omega"));

    // Only the start and the end of the answer are checked; the details in between are left open.
    const QString info = call(QStringLiteral("file_info"), {{"path", "Beta"}}).text;
    EXPECT_TRUE(info.startsWith(QStringLiteral("File Information for: Beta\n\nType: Folder\n"))) << info.toStdString();
    EXPECT_TRUE(info.endsWith(QStringLiteral("Path: ") + work + QStringLiteral("/Beta")));

    EXPECT_EQ(call(QStringLiteral("reveal_in_finder"), {{"path", "notes.txt"}}).text,
              QStringLiteral("Revealed in file manager: notes.txt"));
    // The window gets the resolved absolute path, although the answer repeats the relative one.
    EXPECT_EQ(window.revealed, QStringList{work + QStringLiteral("/notes.txt")});
    EXPECT_EQ(call(QStringLiteral("file_info")).text, QStringLiteral("Please specify a file path."));
    // One missing path is enough for this reply, even though the source was given.
    EXPECT_EQ(call(QStringLiteral("move_file"), {{"source", "x"}}).text,
              QStringLiteral("Please specify both source and destination paths."));
}

// A copy or move asked for once its work was stopped (the chat's Stop, the cancel of the run
// that started it) touches nothing and says so: the file operations clear an earlier Cancel as
// they start, which must not drop this stop.
TEST_F(AIToolsTest, ACopyOrMoveStoppedBeforeItStartsTouchesNothing)
{
    const QString work = home() + QStringLiteral("/work");
    write(QStringLiteral("work/notes.txt"), "notes");
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/Beta")));
    const AICancellation run;
    // The context supplies both the folder and the cancellation for the tools built from it. The
    // window's folder is left unset in this test, so the relative paths rest on the context.
    AIToolContext context;
    context.folder = work;
    // The tools hold a child, so the stop of the run has to reach them through its parent.
    context.cancel = run.child();
    run.cancel();
    QHash<QString, AITool> stopped;
    for (const AITool &tool : provider.toolsFor(context))
        stopped.insert(tool.id, tool);
    // Here destination is what the tool is given and target is where the file would have landed:
    // "Beta" is a folder, so its target is Beta/notes.txt.
    const struct {
        const char *tool;
        const char *destination;
        const char *target;
    } cases[] = {
        {"copy_file", "Beta", "Beta/notes.txt"},
        {"copy_file", "copied.txt", "copied.txt"},
        {"move_file", "Beta", "Beta/notes.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " to " + c.destination);
        const AITool tool = stopped.value(QString::fromLatin1(c.tool));
        const AIToolArguments arguments{{"source", "notes.txt"}, {"destination", c.destination}};
        // The helper call() can't be used, because its table was built without this context and
        // would not see the stop.
        const AIToolResult result = awaitResult(QtConcurrent::run([tool, arguments] { return tool.handler(arguments); }));
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.text.contains(QStringLiteral("was stopped"))) << result.text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(work + QLatin1Char('/') + QLatin1String(c.target)));
        // For the move this shows that the source was not removed. It also means each case starts
        // from the same files.
        EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/notes.txt")));
    }
}

// Covers refusals by place, such as keys, settings and system files, and by kind, for files that
// would run something when opened. A refusal has to say so in its text and not just fail.
TEST_F(AIToolsTest, ToolsRefuseWhatTheyMayNotTouch)
{
    window.folder = home() + QStringLiteral("/work");
    QDir().mkpath(*window.folder);
    write(QStringLiteral(".ssh/id_ed25519"), "secret");
    write(QStringLiteral("work/run.sh"), "#!/bin/sh\ntouch /tmp/pwned\n");
    // With the execute bit set, opening the script could really run it, so its refusal can't be
    // put down to missing permissions.
    QFile::setPermissions(home() + QStringLiteral("/work/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(QStringLiteral("work/launcher.desktop"), "[Desktop Entry]\nExec=sh\n");
    // This link makes keys/id_ed25519 look like a file inside the work folder, though it leads to
    // .ssh. A check of the path's text alone would let it through.
    QFile::link(home() + QStringLiteral("/.ssh"), home() + QStringLiteral("/work/keys"));

    const QList<std::pair<QString, AIToolArguments>> refused = {
        {QStringLiteral("read_file"), {{"path", "~/.ssh/id_ed25519"}}},
        {QStringLiteral("read_file"), {{"path", "keys/id_ed25519"}}},
        {QStringLiteral("read_file"), {{"path", "/etc/hostname"}}},
        {QStringLiteral("read_file"), {{"path", "../../../etc/hostname"}}},
        {QStringLiteral("list_files"), {{"path", "~/.ssh"}}},
        {QStringLiteral("copy_file"), {{"source", "~/.ssh/id_ed25519"}, {"destination", "."}}},
        {QStringLiteral("delete_file"), {{"path", "~/.config"}}},
        {QStringLiteral("open_file"), {{"path", "run.sh"}}},
        {QStringLiteral("open_file"), {{"path", "launcher.desktop"}}},
    };
    for (const auto &[tool, arguments] : refused) {
        const AIToolResult result = call(tool, arguments);
        EXPECT_FALSE(result.succeeded) << tool.toStdString() << " " << arguments.first().toStdString();
        EXPECT_TRUE(result.text.contains(QStringLiteral("Refused"))) << result.text.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/.ssh/id_ed25519")));
    // The script creates this file when it runs, so its absence shows the refusal came before the
    // launch.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/pwned")));
}

// Follows one repository through status, staging, commit, push, branches, merge, tag, pull and a
// conflict. Each step relies on the history left by those before it, so inserting or moving a
// commit can change later answers.
TEST_F(AIToolsTest, GitToolsActOnTheRepositoryAtTheCurrentFolder)
{
    GitFixture fixture;
    // Bare, because Git by default refuses a push to the branch that a non-bare repository has
    // checked out.
    fixture.git(fixture.path(), {"init", "--bare", "-b", "main", "origin.git"});
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"remote", "add", "origin", fixture.path(QStringLiteral("origin.git"))});
    fixture.git(repo, {"config", "user.name", "Tester"});
    fixture.git(repo, {"config", "user.email", "tester@example.com"});
    // Sets the upstream and gives origin the same main, so the pushes below start from matching
    // histories.
    fixture.git(repo, {"push", "-u", "origin", "main"});
    window.folder = repo + QStringLiteral("/sub");
    QDir().mkpath(*window.folder);
    // The folder lies inside the repository but is not its root. The tools do not search upwards,
    // so they report none.
    EXPECT_EQ(call(QStringLiteral("git_status")).text, QStringLiteral("No Git repository found in the current directory."));
    window.folder = repo;

    EXPECT_EQ(call(QStringLiteral("git_status")).text,
              QStringLiteral("Git Status:\nBranch: main\n\nWorking tree clean - no changes to commit.\n"));
    fixture.write(QStringLiteral("repo/notes"), "n\n");
    fixture.write(QStringLiteral("repo/b c.txt"), "b\n");
    fixture.write(QStringLiteral("repo/other.txt"), "o\n");
    // Names are split at commas and not at spaces, so "b c.txt" stays one file and the count is 2.
    EXPECT_EQ(call(QStringLiteral("git_stage"), {{"files", "notes, b c.txt"}}).text, QStringLiteral("Staged 2 file(s)."));
    // Git lists paths in its own sorted order, not in the order they were staged.
    EXPECT_EQ(fixture.git(repo, {"diff", "--cached", "--name-only"}), QStringLiteral("b c.txt\nnotes\n"));
    const QString status = call(QStringLiteral("git_status")).text;
    EXPECT_TRUE(status.contains(QStringLiteral("Staged changes (2):\n  + b c.txt\n  + notes\n\n"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Untracked files (1):\n  ? other.txt\n")));

    EXPECT_EQ(call(QStringLiteral("git_commit"), {{"message", ""}}).text, QStringLiteral("Please provide a commit message."));
    // The answer goes on with the commit's id, which differs from run to run, so only the text
    // before it is compared.
    const QString committed = call(QStringLiteral("git_commit"), {{"message", "Add notes"}}).text;
    EXPECT_TRUE(committed.startsWith(QStringLiteral("Successfully committed with message: \"Add notes\" (commit "))) << committed.toStdString();
    EXPECT_EQ(fixture.git(repo, {"log", "-1", "--format=%s"}), QStringLiteral("Add notes\n"));
    EXPECT_EQ(call(QStringLiteral("git_push")).text, QStringLiteral("Successfully pushed to origin."));
    EXPECT_EQ(fixture.git(repo, {"rev-parse", "origin/main"}), fixture.git(repo, {"rev-parse", "HEAD"}));
    // Nothing was committed since the last push, and the tool reports that in place of a second
    // success.
    EXPECT_EQ(call(QStringLiteral("git_push")).text, QStringLiteral("Nothing to push - already up to date with origin."));
    EXPECT_TRUE(call(QStringLiteral("git_push"), {{"remote", "--upload-pack=touch /tmp/x"}}).text.startsWith(QStringLiteral("Refused")));

    EXPECT_EQ(call(QStringLiteral("git_create_branch"), {{"name", "topic"}, {"checkout", "false"}}).text,
              QStringLiteral("Created new branch 'topic'."));
    // Creating with checkout "false" must leave main current; the separate checkout below does the
    // switching.
    EXPECT_EQ(fixture.git(repo, {"branch", "--show-current"}), QStringLiteral("main\n"));
    EXPECT_TRUE(call(QStringLiteral("git_create_branch"), {{"name", "-f"}}).text.startsWith(QStringLiteral("Refused")));
    EXPECT_EQ(call(QStringLiteral("git_checkout"), {{"branch", "topic"}}).text, QStringLiteral("Switched to branch 'topic'."));
    fixture.write(QStringLiteral("repo/topic.txt"), "t\n");
    fixture.git(repo, {"add", "topic.txt"});
    fixture.git(repo, {"commit", "-m", "Topic work"});
    call(QStringLiteral("git_checkout"), {{"branch", "main"}});
    // Main gained no commit since topic branched off, so the merge just moves main forward.
    EXPECT_TRUE(call(QStringLiteral("git_merge"), {{"branch", "topic"}}).text.startsWith(QStringLiteral("Fast-forward merged 'topic'")));
    EXPECT_EQ(call(QStringLiteral("git_merge"), {{"branch", "topic"}}).text, QStringLiteral("Already up to date with 'topic'."));
    EXPECT_EQ(call(QStringLiteral("git_create_tag"), {{"name", "v1.0"}, {"message", "First"}}).text,
              QStringLiteral("Created tag 'v1.0'."));
    // A tag with a message is annotated and so an object of its own; a lightweight one would print
    // "commit" here.
    EXPECT_EQ(fixture.git(repo, {"cat-file", "-t", "v1.0"}), QStringLiteral("tag\n"));

    // Someone else pushes; the pull brings it in.
    fixture.git(fixture.path(), {"clone", "-q", "origin.git", "other"});
    fixture.write(QStringLiteral("other/remote.txt"), "r\n");
    fixture.git(fixture.path(QStringLiteral("other")), {"add", "remote.txt"});
    fixture.git(fixture.path(QStringLiteral("other")), {"commit", "-m", "Remote change"});
    // Puts the topic commit on origin after the other clone was taken. That clone must therefore
    // merge it before it can push, and its merge then contains this repository's main, which can
    // pull without diverging.
    call(QStringLiteral("git_push"));
    fixture.git(fixture.path(QStringLiteral("other")), {"pull", "-q", "--no-rebase", "origin", "main"});
    fixture.git(fixture.path(QStringLiteral("other")), {"push", "-q", "origin", "main"});
    EXPECT_TRUE(call(QStringLiteral("git_pull")).text.startsWith(QStringLiteral("Successfully pulled")));
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/remote.txt")));

    const QString log = call(QStringLiteral("git_log"), {{"count", "2"}}).text;
    EXPECT_TRUE(log.startsWith(QStringLiteral("Recent commits:\n\n"))) << log.toStdString();
    // One author line per commit, so two of them show that the limit was applied; the history is
    // longer by now.
    EXPECT_EQ(log.count(QStringLiteral("  Author: ")), 2);
    const QString branches = call(QStringLiteral("git_branches")).text;
    EXPECT_TRUE(branches.contains(QStringLiteral("* main\n"))) << branches.toStdString();
    EXPECT_TRUE(branches.contains(QStringLiteral("\nRemote branches:\n  origin/main\n")));

    // Both sides change the same line: the merge stops and names the file.
    fixture.git(repo, {"checkout", "-q", "-b", "clash"});
    fixture.write(QStringLiteral("repo/topic.txt"), "theirs\n");
    fixture.git(repo, {"commit", "-q", "-a", "-m", "Theirs"});
    fixture.git(repo, {"checkout", "-q", "main"});
    fixture.write(QStringLiteral("repo/topic.txt"), "ours\n");
    // Main needs a commit of its own here. Without it the merge below would fast-forward to clash
    // and no conflict would arise.
    fixture.git(repo, {"commit", "-q", "-a", "-m", "Ours"});
    const AIToolResult merged = call(QStringLiteral("git_merge"), {{"branch", "clash"}});
    EXPECT_FALSE(merged.succeeded);
    EXPECT_EQ(merged.text, QStringLiteral("Merge resulted in conflicts in 1 file(s): topic.txt. Please resolve conflicts and commit."));
}

// Checks listing, input checks, nesting and failure reports for workflows started through a tool
// call.
TEST_F(AIToolsTest, WorkflowToolsListAndRunThroughTheCallersTools)
{
    // Marks the templates as already installed before the store is made, so the list starts out
    // empty.
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    WorkflowStore store(tempHome.dataHome() + QStringLiteral("/wf"), tempHome.dataHome() + QStringLiteral("/history"));
    // The executor's own provider is given no window here. Folders that appear in the window's
    // folder therefore show that the steps used the calling provider's tools.
    WorkflowExecutor executor(&store, std::make_unique<AIToolProvider>());
    WorkflowToolService service(&store, &executor);
    provider.setWorkflowService(&service);
    EXPECT_EQ(call(QStringLiteral("list_workflows")).text, QStringLiteral("No workflows found. You can create workflows in the AI sidebar."));

    window.folder = home() + QStringLiteral("/work");
    QDir().mkpath(*window.folder);
    Workflow workflow = Workflow::make();
    workflow.name = QStringLiteral("Make Folder");
    workflow.description = QStringLiteral("Makes one");
    WorkflowStep step = WorkflowStep::make(QStringLiteral("Create"), QStringLiteral("create_folder"), 1);
    // Bound to the run's variable, so the same step makes "made" in the outer run and "deeper" in
    // the nested one.
    step.parameters[QStringLiteral("path")] = ParameterValue::variable(QStringLiteral("folder"));
    WorkflowStep again = WorkflowStep::make(QStringLiteral("Nested"), QStringLiteral("run_workflow"), 2);
    again.parameters[QStringLiteral("name")] = ParameterValue::literal(QStringLiteral("Make Folder"));
    // Variables travel as JSON text. The flag is a boolean and is not declared by the workflow,
    // and neither may stop the nested run.
    again.parameters[QStringLiteral("variables")] = ParameterValue::literal(QStringLiteral("{\"folder\": \"deeper\", \"flag\": true}"));
    // A failure down in the nesting must not fail the runs above it; the outer one is expected to
    // end as Completed.
    again.onError = ErrorHandling::ContinueAnyway;
    workflow.steps = {step, again};
    WorkflowVariable folder = WorkflowVariable::make(1);
    folder.name = QStringLiteral("folder");
    folder.description = QStringLiteral("Folder to make");
    workflow.variables = {folder};
    store.save(workflow);

    EXPECT_EQ(call(QStringLiteral("list_workflows")).text,
              QStringLiteral("Available workflows:\n\nCustom:\n  - Make Folder\n    Makes one\n    Required inputs: folder\n\n"));
    // The name is found despite its different case, and the run is held back before any step
    // because a declared variable has no value.
    EXPECT_EQ(call(QStringLiteral("run_workflow"), {{"name", "make folder"}}).text,
              QStringLiteral("Missing required variables: folder (Folder to make)\n\nPlease provide these values in the 'variables' parameter as JSON."));
    EXPECT_TRUE(call(QStringLiteral("run_workflow"), {{"name", "Nope"}}).text.startsWith(QStringLiteral("Workflow 'Nope' not found. Available workflows: Make Folder")));

    // The run acts in this window's folder; it nests itself until the depth limit stops it.
    const AIToolResult result = call(QStringLiteral("run_workflow"), {{"name", "make folder"}, {"variables", "{\"folder\": \"made\"}"}});
    EXPECT_TRUE(result.text.startsWith(QStringLiteral("Starting workflow 'Make Folder'...\n\nStatus: Completed\n"))) << result.text.toStdString();
    EXPECT_TRUE(QFileInfo(*window.folder + QStringLiteral("/made")).isDir());
    EXPECT_TRUE(QFileInfo(*window.folder + QStringLiteral("/deeper")).isDir());
    EXPECT_TRUE(result.text.contains(QStringLiteral("✓ Create (")));

    // A failed run says what its steps had done; a run that went on past a failure is no success.
    Workflow partly = Workflow::make();
    partly.name = QStringLiteral("Partly");
    WorkflowStep make = WorkflowStep::make(QStringLiteral("Make"), QStringLiteral("create_folder"), 1);
    make.parameters[QStringLiteral("path")] = ParameterValue::literal(QStringLiteral("partly"));
    // No such tool exists, so this step fails at run time, after the first one has already made
    // its folder.
    WorkflowStep broken = WorkflowStep::make(QStringLiteral("Broken"), QStringLiteral("no_such_tool"), 2);
    partly.steps = {make, broken};
    store.save(partly);
    EXPECT_EQ(call(QStringLiteral("run_workflow"), {{"name", "Partly"}}).text,
              QStringLiteral("Workflow failed: Step 'Broken' failed: Unknown tool: no_such_tool\n\nWhat each step did:\n"
                             "✓ Make: Created folder: ") + *window.folder + QStringLiteral("/partly\n✗ Broken: failed: Unknown tool: no_such_tool"));
    partly.steps[1].onError = ErrorHandling::ContinueAnyway;
    store.save(partly);
    // The folder is still there from the failed run, yet one failed step is counted: creating a
    // folder that exists is no failure. The broken step alone makes the whole result unsuccessful.
    const AIToolResult onward = call(QStringLiteral("run_workflow"), {{"name", "Partly"}});
    EXPECT_FALSE(onward.succeeded);
    EXPECT_TRUE(onward.text.endsWith(QStringLiteral("\nWorkflow completed with 1 failed step."))) << onward.text.toStdString();
}

// Branch, tag and remote arguments must be plain names. Git would read some of these values as
// instructions to delete, force or rename, so the test compares the refs on both sides before and
// after.
TEST_F(AIToolsTest, RefArgumentsAreNamesNeverRefspecsOrRevisions)
{
    GitFixture fixture;
    fixture.git(fixture.path(), {"init", "--bare", "-b", "main", "origin.git"});
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.git(repo, {"remote", "add", "origin", fixture.path(QStringLiteral("origin.git"))});
    fixture.git(repo, {"branch", "topic"});
    fixture.git(repo, {"push", "-q", "origin", "main", "topic"});
    // Local history that only a forced push could put on the remote.
    fixture.write(QStringLiteral("repo/README.md"), "amended\n");
    fixture.git(repo, {"commit", "-q", "-a", "--amend", "-m", "Amended"});
    window.folder = repo;
    const QString origin = fixture.path(QStringLiteral("origin.git"));
    // Name and object id of each ref on the remote, so a moved, added or deleted one shows up in
    // the later comparisons.
    const QString remoteRefs = fixture.git(origin, {"for-each-ref", "--format=%(refname) %(objectname)"});
    const QString localRefs = fixture.git(repo, {"for-each-ref", "--format=%(refname) %(objectname)"});

    // As a refspec, ":topic" would delete the remote branch, "+main" would force the amended
    // history onto it and "main:other" would push to another name. "HEAD~1" and "topic^" name
    // commits, not branches, and "a..b" and "x." break Git's rules for ref names.
    const struct {
        const char *tool;
        const char *argument;
        const char *value;
    } refused[] = {
        {"git_push", "branch", ":topic"},  {"git_push", "branch", "+main"},  {"git_push", "branch", "main:other"},
        {"git_push", "branch", "HEAD~1"},  {"git_push", "branch", ""},       {"git_push", "branch", "-f"},
        {"git_pull", "branch", "main:topic"},
        {"git_checkout", "branch", "HEAD~1"}, {"git_checkout", "branch", "main:x"},
        {"git_create_branch", "name", "+x"},  {"git_create_branch", "name", "a..b"}, {"git_create_branch", "name", "x."},
        {"git_merge", "branch", "HEAD~1"},    {"git_merge", "branch", "topic^"},
        {"git_create_tag", "name", "v1:v2"},  {"git_create_tag", "name", "-f"},
    };
    for (const auto &c : refused) {
        const AIToolResult result = call(QString::fromLatin1(c.tool), {{QString::fromLatin1(c.argument), QString::fromLatin1(c.value)}});
        EXPECT_FALSE(result.succeeded) << c.tool << " " << c.value;
        EXPECT_TRUE(result.text.startsWith(QStringLiteral("Refused: \""))) << c.tool << " " << c.value << ": " << result.text.toStdString();
    }
    // A call that names no branch or tag is told what to name.
    const struct {
        const char *tool;
        const char *reply;
    } unnamed[] = {
        {"git_checkout", "Please specify a branch name."},
        {"git_create_branch", "Please specify a branch name."},
        {"git_merge", "Please specify a branch to merge."},
        {"git_create_tag", "Please specify a tag name."},
    };
    for (const auto &c : unnamed) {
        const AIToolResult result = call(QString::fromLatin1(c.tool));
        EXPECT_FALSE(result.succeeded) << c.tool;
        EXPECT_EQ(result.text, QLatin1String(c.reply)) << c.tool;
    }
    // A remote the repository does not have, or one that reads as an option, is refused as well.
    for (const char *tool : {"git_push", "git_pull"}) {
        // The first is a well-formed name that this repository lacks, as origin is its one remote;
        // the second is a real option of git push. Both get the same answer.
        for (const char *remote : {"upstream", "--mirror"}) {
            const AIToolResult result = call(QString::fromLatin1(tool), {{QStringLiteral("remote"), QString::fromLatin1(remote)}});
            EXPECT_FALSE(result.succeeded) << tool << " " << remote;
            EXPECT_EQ(result.text, QStringLiteral("Refused: \"%1\" is not a remote of this repository.").arg(QLatin1String(remote)));
        }
    }
    EXPECT_EQ(fixture.git(origin, {"for-each-ref", "--format=%(refname) %(objectname)"}), remoteRefs);
    EXPECT_EQ(fixture.git(repo, {"for-each-ref", "--format=%(refname) %(objectname)"}), localRefs);

    // A workflow step runs the tool without a confirmation: the same check stops it.
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    WorkflowStore store(tempHome.dataHome() + QStringLiteral("/wf"), tempHome.dataHome() + QStringLiteral("/history"));
    WorkflowExecutor executor(&store, std::make_unique<AIToolProvider>());
    Workflow deleting = Workflow::make();
    WorkflowStep push = WorkflowStep::make(QStringLiteral("Push"), QStringLiteral("git_push"), 1);
    push.parameters[QStringLiteral("branch")] = ParameterValue::literal(QStringLiteral(":topic"));
    deleting.steps = {push};
    WorkflowExecutor::RunOptions options;
    options.tools = provider.allTools();
    // The blocking run goes on a worker, as tool calls do. The exception is turned into text
    // there, and an empty text would mean the run went through.
    const QString failure = awaitResult(QtConcurrent::run([&] {
        try {
            executor.executeBlocking(deleting, {}, options);
            return QString();
        } catch (const std::exception &error) {
            return describeError(error);
        }
    }));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Step 'Push' failed: Refused: \":topic\" is not a valid branch name")))
        << failure.toStdString();
    EXPECT_EQ(fixture.git(origin, {"for-each-ref", "--format=%(refname) %(objectname)"}), remoteRefs);

    // A name is pushed as that branch, even where a tag of the same spelling makes the short name ambiguous.
    fixture.git(repo, {"checkout", "-q", "topic"});
    fixture.write(QStringLiteral("repo/topic.txt"), "t\n");
    fixture.commitAll(repo, QStringLiteral("Topic work"));
    // The tag points at main while the branch has moved on, so pushing the wrong one of the two
    // would be visible on the remote.
    fixture.git(repo, {"tag", "topic", "main"});
    EXPECT_EQ(call(QStringLiteral("git_push"), {{"branch", "topic"}}).text, QStringLiteral("Successfully pushed to origin."));
    // Full ref names are needed, since "topic" alone now fits both a branch and a tag.
    EXPECT_EQ(fixture.git(origin, {"rev-parse", "refs/heads/topic"}), fixture.git(repo, {"rev-parse", "refs/heads/topic"}));
    EXPECT_EQ(fixture.git(origin, {"tag", "--list"}), QString());
    // The amended main does not descend from the remote's, so an unforced push is rejected. The
    // refs must still differ afterwards.
    const QString rejected = call(QStringLiteral("git_push"), {{"branch", "main"}}).text;
    EXPECT_TRUE(rejected.startsWith(QStringLiteral("Error pushing: "))) << rejected.toStdString();
    EXPECT_NE(fixture.git(origin, {"rev-parse", "refs/heads/main"}), fixture.git(repo, {"rev-parse", "refs/heads/main"}));
}

// An empty item left by a stray comma must not turn into a request to stage more than was named;
// secret.env is there to show it if it does.
TEST_F(AIToolsTest, StagingDropsEmptyItemsAndTrimsOnlyBlanks)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write(QStringLiteral("repo/a.txt"), "a\n");
    fixture.write(QStringLiteral("repo/b.txt"), "b\n");
    fixture.write(QStringLiteral("repo/secret.env"), "TOKEN=1\n");
    window.folder = repo;

    EXPECT_EQ(call(QStringLiteral("git_stage"), {{"files", "a.txt,"}}).text, QStringLiteral("Staged 1 file(s)."));
    EXPECT_EQ(fixture.git(repo, {"diff", "--cached", "--name-only"}), QStringLiteral("a.txt\n"));
    // After trimming, no item is left, which is answered like a call that names no files.
    EXPECT_EQ(call(QStringLiteral("git_stage"), {{"files", " ,\t, "}}).text, QStringLiteral("Please specify files to stage."));
    EXPECT_EQ(call(QStringLiteral("git_stage"), {{"files", "\t b.txt \t,,"}}).text, QStringLiteral("Staged 1 file(s)."));
    EXPECT_EQ(fixture.git(repo, {"diff", "--cached", "--name-only"}), QStringLiteral("a.txt\nb.txt\n"));
    EXPECT_EQ(fixture.git(repo, {"status", "--porcelain", "--", "secret.env"}), QStringLiteral("?? secret.env\n"));
}

// The file is decoded piece by piece, so a character split between two pieces has to be carried
// over and not taken for invalid text.
TEST_F(AIToolsTest, ReadFileDecodesCharactersAcrossItsPieces)
{
    // Multi-byte characters cut by both 256 KiB piece boundaries of a 600 KiB file: a three-byte one
    // after its first byte, a four-byte one in its middle; a two-byte one inside a piece.
    constexpr qsizetype piece = 256 * 1024;
    // 614400 bytes, so the pieces start at 0, 262144 and 524288. Each replacement below is as long
    // as what it replaces, which keeps these offsets true.
    QByteArray bytes(600 * 1024, 'x');
    bytes.replace(100 * 1024, 2, "\xC3\xA9");
    // Starts at 262143, the last byte of the first piece; its other two bytes open the second.
    bytes.replace(piece - 1, 3, "\xE2\x82\xAC");
    // Starts at 524286, with two bytes on each side of the second boundary.
    bytes.replace(2 * piece - 2, 4, "\xF0\x9F\x98\x80");
    bytes[300 * 1024] = '\n';
    write(QStringLiteral("big.txt"), bytes);
    window.folder = home();

    const AIToolResult result = call(QStringLiteral("read_file"), {{"path", "big.txt"}});
    ASSERT_TRUE(result.succeeded) << result.text.left(200).toStdString();
    // The expected text is decoded in one go, so a lost or doubled character at a boundary makes
    // the two differ.
    EXPECT_EQ(result.text, QStringLiteral("Contents of big.txt:\n\n") + QString::fromUtf8(bytes));

    // A character cut off by the end of the file is still refused.
    write(QStringLiteral("cut.txt"), bytes.left(2 * piece));
    // The first 524288 bytes end two bytes into the four-byte character. No further piece
    // completes it, so the leftover must count as an error once the file ends.
    EXPECT_FALSE(call(QStringLiteral("read_file"), {{"path", "cut.txt"}}).succeeded);
}
