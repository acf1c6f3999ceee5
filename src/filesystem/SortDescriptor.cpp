#include "filesystem/SortDescriptor.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<SortCriterion, const char *>, 6> criterionTexts{{
    {SortCriterion::name, "name"},
    {SortCriterion::size, "size"},
    {SortCriterion::dateModified, "dateModified"},
    {SortCriterion::dateCreated, "dateCreated"},
    {SortCriterion::dateAdded, "dateAdded"},
    {SortCriterion::kind, "kind"},
}};

} // namespace

QString toText(SortCriterion criterion)
{
    for (const auto &[value, text] : criterionTexts) {
        if (value == criterion)
            return QString::fromLatin1(text);
    }
    return {};
}

QString toText(SortOrder order)
{
    return order == SortOrder::ascending ? QStringLiteral("ascending") : QStringLiteral("descending");
}

std::optional<SortCriterion> sortCriterionFromText(const QString &text)
{
    for (const auto &[value, name] : criterionTexts) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

std::optional<SortOrder> sortOrderFromText(const QString &text)
{
    if (text == QLatin1String("ascending"))
        return SortOrder::ascending;
    if (text == QLatin1String("descending"))
        return SortOrder::descending;
    return std::nullopt;
}
