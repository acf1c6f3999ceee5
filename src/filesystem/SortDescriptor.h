#pragma once

#include <QString>

#include <optional>

// The key a listing is sorted by.
enum class SortCriterion { name, size, dateModified, dateCreated, dateAdded, kind };

enum class SortOrder { ascending, descending };

// Text forms used wherever these are stored: the case names ("dateModified", "descending").
QString toText(SortCriterion criterion);
QString toText(SortOrder order);
// No value for any other text (exact, case-sensitive match).
std::optional<SortCriterion> sortCriterionFromText(const QString &text);
std::optional<SortOrder> sortOrderFromText(const QString &text);

// How a pane orders a folder listing.
struct SortDescriptor {
    SortCriterion criterion = SortCriterion::name;
    // Applies to the primary and the secondary key alike.
    SortOrder order = SortOrder::ascending;
    // Folders precede every other item, in both orders.
    bool foldersFirst = true;
    // Consulted only when the primary key ties.
    std::optional<SortCriterion> secondaryCriterion;
};
