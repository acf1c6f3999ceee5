/*
 * Checks the canned provider in two ways: the static mockReply is called directly to see which
 * reply a prompt earns, and generateStream is run to see how that same reply is cut into pieces.
 * Replies are mostly compared with each other, so the wording can change without breaking the
 * routing checks. The shortcuts reply is the exception: its full text is fixed and then held
 * against the shortcuts of a real MainMenuBar, so changing a menu key means changing the reply
 * too.
 */
#include "assistant/MockAIProvider.h"
#include "shell/MainMenuBar.h"

#include <QAction>
#include <QMenu>

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Puts a user block saying "old" in front of the block under test, so a reply chosen from the
// first user block, or from the whole prompt, would show up as a wrong match.
QString promptWithUser(const QString &text)
{
    return QStringLiteral("<|system|>\nS\n</|system|>\n\n<|user|>\nold\n</|user|>\n\n<|user|>\n") + text
           + QStringLiteral("\n</|user|>\n\n<|assistant|>\n");
}

} // namespace

TEST(MockAIProviderTest, KeywordsOfTheLastUserMessageChooseTheReply)
{
    // One bare keyword per topic gives the reference replies; the table below must then reach the
    // same replies from fuller sentences.
    const QString status = MockAIProvider::mockReply(promptWithUser(QStringLiteral("status")));
    const QString workflows = MockAIProvider::mockReply(promptWithUser(QStringLiteral("workflow")));
    const QString commit = MockAIProvider::mockReply(promptWithUser(QStringLiteral("commit")));
    const QString greeting = MockAIProvider::mockReply(promptWithUser(QStringLiteral("hello")));
    const QString shortcuts = MockAIProvider::mockReply(promptWithUser(QStringLiteral("keyboard")));
    // An empty last message matches no keyword, which makes this the fallback that a prompt
    // without any blocks must also give.
    const QString fallback = MockAIProvider::mockReply(promptWithUser(QString()));
    EXPECT_TRUE(status.startsWith(QStringLiteral("I'll check the Git status for you.")));
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("I'm Velmora Assistant, here to help")));

    // Some rows pin precedence and case: "Show the workflow status" holds both "workflow" and
    // "status" and must get the workflow reply, and "KEYBOARD" must match like "keyboard".
    const QList<std::pair<const char *, QString>> cases = {
        {"Show git status please", status},   {"Show the workflow status", workflows},
        {"commit and push the branch", commit}, {"Hi", greeting},
        {"What is this?", greeting},          {"KEYBOARD help", shortcuts},
        {"", fallback},
    };
    for (const auto &[text, reply] : cases)
        EXPECT_EQ(MockAIProvider::mockReply(promptWithUser(QString::fromUtf8(text))), reply) << text;
    EXPECT_EQ(MockAIProvider::mockReply(QStringLiteral("no blocks at all")), fallback);
    // A user block with no closing tag runs to the end of the prompt, and the spaces around its
    // text are trimmed.
    EXPECT_EQ(MockAIProvider::extractUserMessage(QStringLiteral("<|user|>\n  tail without closing  ")),
              QStringLiteral("tail without closing"));
}

TEST(MockAIProviderTest, StreamedPiecesAreTheReplyWithATrailingSpace)
{
    const int savedDelay = MockAIProvider::pieceDelayMs;
    // The delay is static and so shared by every provider in the process; it is shortened to keep
    // the stream quick and put back as soon as the call returns.
    MockAIProvider::pieceDelayMs = 1;
    MockAIProvider provider;
    const QString prompt = promptWithUser(QStringLiteral("branch"));
    QStringList pieces;
    provider.generateStream(prompt, AIModelConfig(), [&](const QString &piece) { pieces.append(piece); }, AICancellation());
    MockAIProvider::pieceDelayMs = savedDelay;
    const QString reply = MockAIProvider::mockReply(prompt);
    // Splitting at single spaces gives one piece per word: "a b" would stream as "a " and "b ",
    // which join to "a b ", one space longer than the reply.
    EXPECT_EQ(pieces.size(), reply.split(QLatin1Char(' ')).size());
    for (const QString &piece : pieces)
        EXPECT_TRUE(piece.endsWith(QLatin1Char(' ')));
    EXPECT_EQ(pieces.join(QString()), reply + QLatin1Char(' '));
    EXPECT_TRUE(provider.isCanned());
}

// The canned reply names this program's keys, the ones its menus answer, never another
// platform's ("Cmd+K" is Connect to Server here).
TEST(MockAIProviderTest, TheShortcutsReplyNamesTheMenusOwnKeys)
{
    const QString reply = MockAIProvider::mockReply(promptWithUser(QStringLiteral("Show me the keyboard shortcuts")));
    EXPECT_FALSE(reply.contains(QStringLiteral("Cmd"))) << reply.toStdString();
    EXPECT_EQ(reply, QStringLiteral("Here are some useful keyboard shortcuts in Velmora:\n\n**Navigation:**\n"
                                    "- **Ctrl+[** / **Ctrl+]**: Navigate back/forward\n- **Alt+Up**: Go to parent folder\n"
                                    "- **Enter**: Open selected item\n\n**Git:**\n- **Ctrl+Alt+K**: Commit\n"
                                    "- **Ctrl+Alt+Shift+P**: Push\n- **Ctrl+Shift+L**: Pull\n\n**Tabs:**\n"
                                    "- **Ctrl+T**: New tab\n- **Ctrl+W**: Close tab"));

    MainMenuBar bar;
    const struct {
        const char *menu;
        const char *item;
        const char *said; // what the reply says the key does
    } named[] = {
        {"Go", "Back", " / "},          {"Go", "Forward", ": Navigate back/forward"},
        {"Git", "Commit...", ": Commit"}, {"Git", "Push...", ": Push"}, {"Git", "Pull...", ": Pull"},
        {"View", "New Tab", ": New tab"}, {"View", "Close Tab", ": Close tab"},
    };
    // Items are looked up by their exact menu text, dots included, and the assertions end the test
    // before a missing action is dereferenced.
    for (const auto &n : named) {
        QAction *found = nullptr;
        for (QAction *item : bar.menu(QString::fromLatin1(n.menu))->actions())
            if (item->text() == QLatin1String(n.item))
                found = item;
        ASSERT_TRUE(found) << n.item;
        ASSERT_FALSE(found->shortcut().isEmpty()) << n.item;
        // The key is searched for together with its bold marks and the words after it, as in
        // "**Ctrl+T**: New tab", so a right key beside the wrong action still fails. Back is
        // followed by " / " because it shares its line with Forward.
        const QString key = found->shortcut().toString(QKeySequence::NativeText);
        EXPECT_TRUE(reply.contains(QStringLiteral("**") + key + QStringLiteral("**") + QLatin1String(n.said)))
            << n.item << " " << key.toStdString();
    }
}
