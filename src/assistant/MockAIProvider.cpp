/*
 * Answers prompts with fixed texts, so a chat can run with no model loaded. Both ways of asking
 * take the same path: the last user block is cut out of the prompt, keywords in it pick a reply,
 * and the reply comes back whole after one pause or word by word with a pause before each. The
 * pauses block the calling thread and are also where a cancel is noticed, as an exception thrown
 * out of the call. Earlier turns in the prompt have no say in the reply.
 */
#include "assistant/MockAIProvider.h"

#include "assistant/AIAssistantError.h"
#include "platform/MenuKeys.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// Waits `ms` milliseconds unless the work is cancelled first.
void pause(int ms, const AICancellation &cancel)
{
    // Sleeps in slices of at most 5 ms, so that a cancel is noticed soon: with 500 ms left it
    // sleeps 5, with 3 left it sleeps 3, and with 0 left still 1, so the loop never spins.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (cancel.isCancelled())
            throw AIAssistantError(AIAssistantError::Kind::Cancelled);
        QThread::msleep(std::min<qint64>(5, std::max<qint64>(1, deadline.remainingTime())));
    }
    // A cancel may have come during the last slice. With `ms` 0 the loop does not run at all, and
    // this is the only check.
    if (cancel.isCancelled())
        throw AIAssistantError(AIAssistantError::Kind::Cancelled);
}

const QString statusReply = QStringLiteral(
    "I'll check the Git status for you.\n\nBased on the current repository state:\n- **Branch**: main\n"
    "- **Modified files**: 3 files\n- **Staged files**: 1 file\n- **Untracked files**: 2 files\n\n"
    "Would you like me to stage all changes or commit the currently staged files?");
const QString commitReply = QStringLiteral(
    "I can help you write a commit message. Based on your staged changes, here's a suggested commit message:\n\n"
    "**feat: Add AI assistant integration**\n\n- Implement AIAssistantManager for model management\n"
    "- Add chat interface with streaming support\n- Create tool provider for Git operations\n\n"
    "Would you like to use this message or customize it?");
const QString branchesReply = QStringLiteral(
    "Here are the branches in your repository:\n\n**Local branches:**\n- * main (current)\n"
    "- feature/git-manager\n- develop\n\n**Remote branches:**\n- origin/main\n- origin/develop\n\n"
    "What would you like to do? I can help you:\n1. Create a new branch\n2. Switch to another branch\n"
    "3. Merge a branch\n4. Delete a branch");
// This program's own keys, read from the table the menu bar takes them from.
QString shortcutsReply()
{
    using namespace MenuKeys;
    // Puts the key's text between double asterisks, the same bold marks the fixed replies carry.
    auto bold = [](const Key &key) { return QStringLiteral("**") + text(key) + QStringLiteral("**"); };
    return QStringLiteral("Here are some useful keyboard shortcuts in Velmora:\n\n**Navigation:**\n- ") + bold(back)
           + QStringLiteral(" / ") + bold(forward) + QStringLiteral(": Navigate back/forward\n- ") + bold(enclosingFolder)
           + QStringLiteral(": Go to parent folder\n- ") + bold(open) + QStringLiteral(": Open selected item\n\n**Git:**\n- ")
           + bold(commit) + QStringLiteral(": Commit\n- ") + bold(push) + QStringLiteral(": Push\n- ") + bold(pull)
           + QStringLiteral(": Pull\n\n**Tabs:**\n- ") + bold(newTab) + QStringLiteral(": New tab\n- ") + bold(closeTab)
           + QStringLiteral(": Close tab");
}
const QString workflowsReply = QStringLiteral(
    "I can help you with workflows! Velmora supports automated workflows for common tasks.\n\n"
    "**Available workflows:**\n- Release Automation: Bump version, commit, tag, and push\n"
    "- Quick Commit: Stage all and commit with message\n- Feature Branch: Create and switch to a new feature branch\n\n"
    "You can run a workflow by saying \"run [workflow name]\" or create custom workflows in the workflow builder.");
const QString greetingReply = QStringLiteral(
    "Hello! I'm Velmora Assistant. I can help you with:\n\n"
    "- **Git operations**: commits, branches, merges, releases\n- **File management**: organizing, navigating files\n"
    "- **Workflows**: automating common tasks\n- **App features**: shortcuts, settings\n\n"
    "What would you like help with today?");
const QString defaultReply = QStringLiteral(
    "I'm Velmora Assistant, here to help you with file management and Git operations.\n\nI can help you with:\n"
    "- **Git operations**: commits, branches, merges, releases\n- **File management**: organizing, finding, navigating\n"
    "- **Workflows**: automating common tasks\n- **App features**: shortcuts, settings\n\nWhat would you like to do?");

} // namespace

QString MockAIProvider::generate(const QString &prompt, const AIModelConfig &, const AICancellation &cancel)
{
    // The wait comes first, so a cancelled call throws before a reply is chosen.
    pause(wholeReplyDelayMs, cancel);
    return mockReply(prompt);
}

void MockAIProvider::generateStream(const QString &prompt, const AIModelConfig &,
                                    const std::function<void(const QString &)> &onPiece, const AICancellation &cancel)
{
    // Only spaces split the reply; line breaks stay inside the pieces. Each piece gets a space
    // back, the last one too: "a b" goes out as "a " and "b ", so the streamed text is the whole
    // reply plus one space.
    const QStringList pieces = mockReply(prompt).split(QLatin1Char(' '));
    for (const QString &piece : pieces) {
        pause(pieceDelayMs, cancel);
        onPiece(piece + QLatin1Char(' '));
    }
}

QString MockAIProvider::extractUserMessage(const QString &prompt)
{
    static const QString openTag = QStringLiteral("<|user|>");
    static const QString closing = QStringLiteral("\n</|user|>");
    // The last tag is the latest message; earlier user turns may stand before it. In
    // "<|user|>\nHi\n</|user|>" the tag is at 0 and the text starts at 8, then at 9 past the line
    // break; the closing is found at 11, which leaves "Hi".
    const qsizetype tag = prompt.lastIndexOf(openTag);
    if (tag < 0)
        return QString();
    qsizetype start = tag + openTag.size();
    if (start < prompt.size() && prompt.at(start) == QLatin1Char('\n'))
        ++start;
    const qsizetype end = prompt.indexOf(closing, start);
    // Without a closing tag the block runs to the end of the prompt.
    return (end < 0 ? prompt.mid(start) : prompt.mid(start, end - start)).trimmed();
}

QString MockAIProvider::mockReply(const QString &prompt)
{
    const QString text = extractUserMessage(prompt).toLower();
    auto has = [&text](const char *word) { return text.contains(QLatin1String(word)); };
    // The first match wins, so the order decides: "commit on this branch" gets the commit reply. A
    // "workflow status" is kept out here and reaches the workflow reply below. Without a user
    // block the text is empty, no word matches and the default reply is given.
    if (has("git status") || (has("status") && !has("workflow")))
        return statusReply;
    if (has("commit"))
        return commitReply;
    if (has("branch"))
        return branchesReply;
    if (has("keyboard") || has("shortcut"))
        return shortcutsReply();
    if (has("workflow") || has("automation"))
        return workflowsReply;
    if (has("hello") || has("hi") || has("hey"))
        return greetingReply;
    return defaultReply;
}
