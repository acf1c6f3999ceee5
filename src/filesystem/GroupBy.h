#pragma once

#include <QString>

#include <optional>

// Orders a listing group by group; no group headers are shown.
// `added` groups by creation date: items carry no date-added value.
enum class GroupBy { none, size, kind, modified, created, added };

// The raw value: the case name ("none", "size", ...).
QString rawValue(GroupBy groupBy);
// No value for any other text (exact, case-sensitive match).
std::optional<GroupBy> groupByFromRawValue(const QString &text);
