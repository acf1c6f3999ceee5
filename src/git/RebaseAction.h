#pragma once

#include <QList>
#include <QString>

#include <optional>

// What an interactive rebase does with one commit; the raw value is the plan's command word.
enum class RebaseAction { pick, reword, edit, squash, fixup, drop };

QString rawValue(RebaseAction action);
// Exactly the six raw values; nothing for any other text.
std::optional<RebaseAction> rebaseActionFromRawValue(const QString &text);
QList<RebaseAction> allRebaseActions();
