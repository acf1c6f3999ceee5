#pragma once

#include "assistant/AITool.h"

#include <QString>
#include <QStringList>

#include <optional>

// How tool handlers read their arguments: every value arrives as text.
namespace AIToolArgumentRules {

// The text under `name`; nothing when the key is missing.
std::optional<QString> text(const AIToolArguments &arguments, const QString &name);
// An optional "+" or "-" and decimal digits only, within 64 bits; anything else is absent.
std::optional<qint64> integer(const AIToolArguments &arguments, const QString &name);
// Exactly "true" or "false"; anything else is absent.
std::optional<bool> boolean(const AIToolArguments &arguments, const QString &name);

// The refusal for a text that is to name a branch or a tag (`refType` "branch" or "tag"): it must
// pass git's name rules, as the Git views' name prompts check them, so that it is never taken for
// an option, a revision ("HEAD~1") or a refspec (":x", "+x", "x:y"); nothing when it is a name.
std::optional<QString> refusedRefName(const QString &name, const QString &refType);
// The items of a comma-separated list, each without the spaces and tabs around it; empty items
// are dropped, so that a stray comma never names the whole working tree.
QStringList listItems(const QString &list);

} // namespace AIToolArgumentRules
