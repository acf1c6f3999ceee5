#pragma once

#include "filesystem/SortDescriptor.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The stored form of a SortDescriptor: a JSON object with "criterion", "order",
// "foldersFirst" and, when there is one, "secondaryCriterion".
struct CodableSortDescriptor {
    SortCriterion criterion = SortCriterion::name;
    SortOrder order = SortOrder::ascending;
    bool foldersFirst = true;
    std::optional<SortCriterion> secondaryCriterion;

    static CodableSortDescriptor from(const SortDescriptor &descriptor);
    SortDescriptor toSortDescriptor() const;

    QJsonObject toJson() const;
    // Accepts only the exact texts of criteria and orders; other members are ignored.
    // On failure returns no value and, when `error` is given, describes why.
    static std::optional<CodableSortDescriptor> fromJson(const QJsonValue &value, QString *error = nullptr);
};
