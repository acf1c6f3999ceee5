/*
 * Classifies a reflog entry by the opening words of its message and words a short description for
 * it. The two go separate ways: actionType matches coarse prefixes for filtering, while
 * actionDescription looks at the finer forms first and the plain ones last. The display names of
 * the types live in one table that is searched in both directions and also sets the order of the
 * full list.
 */
#include "git/GitReflogEntry.h"

#include "git/GitError.h"

#include <QRegularExpression>

namespace {

struct TypeName {
    GitReflogEntry::ActionType type;
    const char *raw;
};

// Each ActionType needs a row: one without it would be named "Other" and be absent from
// allActionTypes.
const TypeName typeNames[] = {
    {GitReflogEntry::ActionType::commit, "Commits"},      {GitReflogEntry::ActionType::checkout, "Checkouts"},
    {GitReflogEntry::ActionType::reset, "Resets"},        {GitReflogEntry::ActionType::rebase, "Rebases"},
    {GitReflogEntry::ActionType::merge, "Merges"},        {GitReflogEntry::ActionType::cherryPick, "Cherry-picks"},
    {GitReflogEntry::ActionType::revert, "Reverts"},      {GitReflogEntry::ActionType::stash, "Stashes"},
    {GitReflogEntry::ActionType::branch, "Branch ops"},   {GitReflogEntry::ActionType::other, "Other"},
};

} // namespace

QString GitReflogEntry::rawValue(ActionType type)
{
    for (const TypeName &name : typeNames) {
        if (name.type == type)
            return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("Other");
}

// The match is exact, including case: "Commits" gives a type, "commits" gives nothing.
std::optional<GitReflogEntry::ActionType> GitReflogEntry::actionTypeFromRaw(const QString &raw)
{
    for (const TypeName &name : typeNames) {
        if (raw == QLatin1String(name.raw))
            return name.type;
    }
    return std::nullopt;
}

QList<GitReflogEntry::ActionType> GitReflogEntry::allActionTypes()
{
    QList<ActionType> types;
    for (const TypeName &name : typeNames)
        types.append(name.type);
    return types;
}

GitReflogEntry::ActionType GitReflogEntry::actionType() const
{
    const struct {
        const char *prefix;
        ActionType type;
    } prefixes[] = {
        {"commit", ActionType::commit}, {"checkout", ActionType::checkout}, {"reset", ActionType::reset},
        {"rebase", ActionType::rebase}, {"merge", ActionType::merge},       {"pull", ActionType::merge},
        {"cherry-pick", ActionType::cherryPick}, {"revert", ActionType::revert}, {"stash", ActionType::stash},
        {"branch", ActionType::branch},
    };
    // No prefix here is the start of another, so their order is free. "commit (amend): x" counts
    // as a commit, "pull: Fast-forward" as a merge, and "clone: from x" falls through to other.
    for (const auto &entry : prefixes) {
        if (action.startsWith(QLatin1String(entry.prefix)))
            return entry.type;
    }
    return ActionType::other;
}

QString GitReflogEntry::actionDescription() const
{
    const auto starts = [this](const char *prefix) { return action.startsWith(QLatin1String(prefix)); };
    // The colon is part of the test, so "commit (amend): x" passes on to the more exact cases
    // below.
    if (starts("commit:") || action == QLatin1String("commit"))
        return QStringLiteral("Commit");
    if (starts("commit (initial):"))
        return QStringLiteral("Initial commit");
    if (starts("commit (amend):"))
        return QStringLiteral("Amend");
    if (starts("commit (merge):"))
        return QStringLiteral("Merge commit");
    if (starts("checkout:")) {
        // "checkout: moving from <a> to <b>": ref names hold no blanks, so the last " to " is the one.
        const qsizetype to = action.lastIndexOf(QLatin1String(" to "));
        if (to < 0)
            return QStringLiteral("Checkout");
        // The 4 skips " to " itself: "checkout: moving from main to topic" gives "Checkout →
        // topic".
        return QStringLiteral("Checkout \u2192 ") + action.mid(to + 4);
    }
    if (starts("reset:"))
        return QStringLiteral("Reset");
    // No colon is required and the stage is searched for anywhere, as options may stand between:
    // "rebase -i (finish): ..." still reads as completed.
    if (starts("rebase")) {
        if (action.contains(QLatin1String("(finish)")))
            return QStringLiteral("Rebase completed");
        if (action.contains(QLatin1String("(start)")))
            return QStringLiteral("Rebase started");
        if (action.contains(QLatin1String("(abort)")))
            return QStringLiteral("Rebase aborted");
        return QStringLiteral("Rebase");
    }
    const struct {
        const char *prefix;
        const char *description;
    } plain[] = {
        {"merge", "Merge"},   {"pull:", "Pull"},     {"pull ", "Pull"},     {"branch:", "Branch"},
        {"cherry-pick", "Cherry-pick"},
        {"revert", "Revert"}, {"stash", "Stash"},    {"clone", "Clone"},
    };
    // Pull is listed with a colon and with a blank, so that only the whole word matches; "merge
    // topic: Fast-forward" needs just its first word.
    for (const auto &entry : plain) {
        if (starts(entry.prefix))
            return QString::fromLatin1(entry.description);
    }
    // git may record the command line it ran ("fetch --progress origin: ..."): the action is
    // named by the words before the first option.
    QStringList words;
    // "fetch --progress origin: x" is cut at the colon to "fetch --progress origin" and ends at
    // the option, leaving "fetch".
    for (const QString &word : action.section(QLatin1Char(':'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1Char('-')))
            break;
        words.append(word);
    }
    return GitError::capitalized(words.join(QLatin1Char(' ')));
}
