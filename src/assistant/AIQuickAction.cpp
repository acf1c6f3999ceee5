/*
 * Supplies the fixed list of quick actions and the texts of their categories. Each action is
 * complete in itself: its prompt is plain text that needs nothing filled in before it is sent. The
 * category texts sit in one table used for both directions, so a category and its text cannot
 * drift apart.
 */
#include "assistant/AIQuickAction.h"

#include "platform/EnumText.h"

namespace {

constexpr EnumText<AIQuickAction::Category> categoryTexts[] = {
    {AIQuickAction::Category::Git, "Git"},
    {AIQuickAction::Category::Files, "Files"},
    {AIQuickAction::Category::Help, "Help"},
};

} // namespace

QString AIQuickAction::rawValue(Category category)
{
    return textOf(categoryTexts, category);
}

std::optional<AIQuickAction::Category> AIQuickAction::categoryFromRaw(const QString &raw)
{
    return valueOfText(categoryTexts, raw);
}

QList<AIQuickAction> AIQuickAction::defaultActions()
{
    // The braces fill the fields by position, so the order here must follow the struct's. Only the
    // prompt is read as UTF-8; id, title and icon must stay within Latin-1.
    auto action = [](const char *id, const char *title, const char *icon, const char *prompt, Category category) {
        return AIQuickAction{QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(icon),
                             QString::fromUtf8(prompt), category};
    };
    // Order matters, since the window's buttons come from the front: the five Git actions and
    // "organize-files" make up the first six. An action put before them pushes the sixth out.
    return {
        action("git-status", "Check Git Status", "arrow.triangle.branch", "Show me the current Git status of this repository.", Category::Git),
        action("git-commit", "Help Write Commit", "checkmark.circle", "Help me write a good commit message for my staged changes.", Category::Git),
        action("git-branch", "Manage Branches", "arrow.branch", "Show me the branches in this repository and help me manage them.", Category::Git),
        action("git-merge", "Help with Merge", "arrow.triangle.merge", "I need help merging branches. Guide me through the process.", Category::Git),
        action("git-release", "Create Release", "tag", "Help me create a new release for this project.", Category::Git),
        action("organize-files", "Organize Files", "folder.badge.gearshape", "Help me organize the files in this folder.", Category::Files),
        action("find-duplicates", "Find Duplicates", "doc.on.doc", "Help me find duplicate files in this folder.", Category::Files),
        action("help-shortcuts", "Keyboard Shortcuts", "keyboard", "What are the keyboard shortcuts available in Velmora?", Category::Help),
        action("help-features", "Feature Guide", "questionmark.circle", "Give me an overview of Velmora's features.", Category::Help),
    };
}
