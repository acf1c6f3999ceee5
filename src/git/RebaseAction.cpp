#include "git/RebaseAction.h"

QList<RebaseAction> allRebaseActions()
{
    return {RebaseAction::pick, RebaseAction::reword, RebaseAction::edit,
            RebaseAction::squash, RebaseAction::fixup, RebaseAction::drop};
}

QString rawValue(RebaseAction action)
{
    switch (action) {
    case RebaseAction::pick: return QStringLiteral("pick");
    case RebaseAction::reword: return QStringLiteral("reword");
    case RebaseAction::edit: return QStringLiteral("edit");
    case RebaseAction::squash: return QStringLiteral("squash");
    case RebaseAction::fixup: return QStringLiteral("fixup");
    case RebaseAction::drop: return QStringLiteral("drop");
    }
    return {};
}

std::optional<RebaseAction> rebaseActionFromRawValue(const QString &text)
{
    for (const RebaseAction action : allRebaseActions())
        if (rawValue(action) == text)
            return action;
    return std::nullopt;
}
