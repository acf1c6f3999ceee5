#include "filesystem/GroupBy.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<GroupBy, const char *>, 6> rawValues{{
    {GroupBy::none, "none"},
    {GroupBy::size, "size"},
    {GroupBy::kind, "kind"},
    {GroupBy::modified, "modified"},
    {GroupBy::created, "created"},
    {GroupBy::added, "added"},
}};

} // namespace

QString rawValue(GroupBy groupBy)
{
    for (const auto &[value, text] : rawValues) {
        if (value == groupBy)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<GroupBy> groupByFromRawValue(const QString &text)
{
    for (const auto &[value, name] : rawValues) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}
