#pragma once

#include <QString>

#include <optional>

// The rules a branch or tag name must pass before git is given it, as the name prompts of the Git
// views show them: the message of the first rule the name breaks, or nothing for a valid name.
// The first eight rules are the prompts' own table; the rest are the ones `git check-ref-format
// --branch` adds, so that nothing git would refuse (or read as something else) gets through.
namespace GitRefNameCheck {

// `refType` ("Branch", "Tag") starts the message for an empty name. The name is taken as given:
// trimming is the caller's business.
std::optional<QString> problem(const QString &name, const QString &refType);

} // namespace GitRefNameCheck
