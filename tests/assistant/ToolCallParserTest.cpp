/*
 * Checks the static functions of AIAssistantManager that read a model's reply: parseToolCall finds
 * the call, textBeforeToolCall and visibleStreamedText give what may be shown, and
 * imitatesConversation spots replies that write the user's turns too. The first two are run over
 * one shared table, so each reply fixes both the call and the visible text. The last test relies
 * on the process-wide logger to tell parsing for display from parsing for use.
 */
#include "assistant/AIAssistantManager.h"
#include "logging/AppLogger.h"

#include <gtest/gtest.h>

namespace {

// The text in front is checked on every row, even without a call: a refused call is still cut from
// the shown text, while a reply with no call form at all gives an empty string.
struct ParseCase {
    const char *reply;
    const char *tool; // nullptr: no call
    AIToolArguments arguments;
    const char *textBefore;
};

QString q(const char *text) { return QString::fromUtf8(text); }

} // namespace

TEST(ToolCallParserTest, RepliesGiveTheirCallArgumentsAndTextInFront)
{
    // Names are normalised along the way: "LS" becomes list_files, and "src", "dir", "lines" and
    // "n" become source, path, max_lines and count, while "Message" has no such mapping and keeps
    // its capital. Without parentheses a value ends at the first space, so a quoted pair of words
    // yields only its first half. In "a=b=c, n=3" the part with two equals signs is dropped and
    // the rest is kept.
    const QList<ParseCase> cases = {
        {"Let me check. [TOOL: git_status()]", "git_status", {}, "Let me check."},
        {"[TOOL: git_log(count=5)]", "git_log", {{"count", "5"}}, ""},
        {"[tool: Status()]", "git_status", {}, ""},
        {"Use TOOL: git_status() now", "git_status", {}, "Use"},
        // Values continued after a comma belong to the value before, as the prompt teaches.
        {"[TOOL: git_stage(files=a.txt,b.txt)]", "git_stage", {{"files", "a.txt,b.txt"}}, ""},
        // A value continued after a comma keeps its text exactly as written.
        {"[TOOL: git_stage(files=a.txt, b.txt, c d.txt)]", "git_stage", {{"files", "a.txt, b.txt, c d.txt"}}, ""},
        {"[TOOL: git_commit(message=Fix parser, add tests)]", "git_commit", {{"message", "Fix parser, add tests"}}, ""},
        {"[TOOL: git_commit(message=Fix parser ,  add tests, count=2)]", "git_commit",
         {{"message", "Fix parser ,  add tests"}, {"count", "2"}}, ""},
        {"[TOOL: move_file(src=a, to=b)]", "move_file", {{"source", "a"}, {"destination", "b"}}, ""},
        {"[TOOL: create_folder(Folder=x)]", "create_folder", {{"path", "x"}}, ""},
        {"[TOOL: git_commit(Message=x)]", "git_commit", {{"Message", "x"}}, ""},
        {"[TOOL: git_commit message=Fix]", "git_commit", {{"message", "Fix"}}, ""},
        {"[TOOL: git_stage files=a.txt,b.txt]", "git_stage", {{"files", "a.txt,b.txt"}}, ""},
        {"[TOOL: git_commit message=\"Fix\"]", "git_commit", {{"message", "Fix"}}, ""},
        {"[TOOL: git_commit message=\"two words\"]", "git_commit", {{"message", "\"two"}}, ""},
        {"[TOOL: git_commit(message=\"quoted\")]", "git_commit", {{"message", "\"quoted\""}}, ""},
        {"Sure: `[TOOL: list_files(path=.)]`", "list_files", {{"path", "."}}, "Sure:"},
        {"Here:\n```\n[TOOL: read_file(path=a.txt, lines=3)]\n```", "read_file", {{"path", "a.txt"}, {"max_lines", "3"}}, "Here:"},
        {"[TOOL: git_log(\n count=2\n)]", "git_log", {{"count", "2"}}, ""},
        {"[TOOL: LS(dir=src)]", "list_files", {{"path", "src"}}, ""},
        {"[TOOL: git_log(a=b=c, n=3)]", "git_log", {{"count", "3"}}, ""},
        {"Hi there", nullptr, {}, ""},
        // Replies that play both sides of the conversation give no call.
        {"Sure.\nUser: thanks\n[TOOL: git_status()]", nullptr, {}, "Sure.\nUser: thanks"},
        {"ok\nA: [TOOL: git_status()]", nullptr, {}, "ok\nA:"},
        {"A: [TOOL: git_status()]", nullptr, {}, "A:"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<AIToolCall> call = AIAssistantManager::parseToolCall(q(c.reply));
        if (!c.tool) {
            EXPECT_FALSE(call.has_value());
        } else {
            // Ends the test here if there is no call, because the lines below dereference it.
            ASSERT_TRUE(call.has_value());
            EXPECT_EQ(call->name, q(c.tool));
            EXPECT_EQ(call->arguments, c.arguments);
        }
        EXPECT_EQ(AIAssistantManager::textBeforeToolCall(q(c.reply)), q(c.textBefore));
    }
}

TEST(ToolCallParserTest, OnlyTheFirstFiveHundredCharactersAreSearched)
{
    // Emoji with a modifier are one character each though two code points.
    const QString filler = QString::fromUtf8("👍🏽").repeated(499);
    // The opening bracket is character 500, so the searched part ends right after it and holds no
    // tool name.
    const QString inside = filler + QStringLiteral("[TOOL: git_status()]");
    const QString outside = filler + QStringLiteral("xx[TOOL: git_status()]");
    EXPECT_FALSE(AIAssistantManager::parseToolCall(outside).has_value());
    // The limit applies to finding a call to run, not to hiding it: the text in front is still cut
    // at a call that starts at character 502.
    EXPECT_EQ(AIAssistantManager::textBeforeToolCall(outside), filler + QStringLiteral("xx"));
    // Starting at character 500 the bracketed form is cut; the bare form still fits.
    EXPECT_FALSE(AIAssistantManager::parseToolCall(inside).has_value());
    // The call is 20 characters long, so after 480 emoji it ends exactly at character 500 and is
    // still found.
    EXPECT_TRUE(AIAssistantManager::parseToolCall(QString::fromUtf8("👍🏽").repeated(480) + QStringLiteral("[TOOL: git_status()]")).has_value());
}

TEST(ToolCallParserTest, TheReplyScreenFindsImitatedTurns)
{
    // A speaker label counts only at the start of the reply or of a line, so "Mr User: no" passes.
    // The block tags of the prompt count as well, closing ones included.
    const QList<std::pair<const char *, bool>> cases = {
        {"Fine.", false},
        {"User: hi", true},
        {"text\nUser: hi", true},
        {"text\nA: answer", true},
        {"A: answer", true},
        {"<|user|>", true},
        {"<|system|>", true},
        {"</|assistant|>", true},
        {"Mr User: no", false},
    };
    for (const auto &[reply, imitates] : cases)
        EXPECT_EQ(AIAssistantManager::imitatesConversation(q(reply)), imitates) << reply;
}

TEST(ToolCallParserTest, AReplyIsParsedForDisplayWithoutLoggingAndLoggedOnceWhenComplete)
{
    const QString reply = QStringLiteral("Looking.\n[TOOL: git_status()]");
    // Counts log entries by the start of their message, so this test depends on the wording
    // parseToolCall logs.
    const auto detections = [] {
        int found = 0;
        for (const AppLogger::LogEntry &entry : AppLogger::shared().filteredEntries())
            found += entry.message.startsWith(QStringLiteral("Tool call detected"));
        return found;
    };
    // The logger is shared by the whole process, and earlier tests parse many calls, so their
    // entries are cleared before counting.
    AppLogger::shared().clearRecentEntries();
    // As each streamed redraw asks, many times a second.
    for (int redraw = 0; redraw < 30; ++redraw)
        EXPECT_EQ(AIAssistantManager::visibleStreamedText(reply), QStringLiteral("Looking."));
    // Thirty redraws must add nothing; the single parse that follows adds exactly one entry, so
    // the log has one line per call however often the reply was drawn.
    EXPECT_EQ(detections(), 0);
    EXPECT_TRUE(AIAssistantManager::parseToolCall(reply).has_value());
    EXPECT_EQ(detections(), 1);
}
