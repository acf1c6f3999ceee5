#pragma once

#include "assistant/AITool.h"

#include <QString>

#include <optional>

// How tool handlers read their arguments: every value arrives as text.
namespace AIToolArgumentRules {

// The text under `name`; nothing when the key is missing.
std::optional<QString> text(const AIToolArguments &arguments, const QString &name);
// An optional "+" or "-" and decimal digits only, within 64 bits; anything else is absent.
std::optional<qint64> integer(const AIToolArguments &arguments, const QString &name);
// Exactly "true" or "false"; anything else is absent.
std::optional<bool> boolean(const AIToolArguments &arguments, const QString &name);

} // namespace AIToolArgumentRules
