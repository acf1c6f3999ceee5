/*
 * Converts a sort setting between its in-memory form and a JSON object, and rejects a record as a
 * whole at the first member it cannot read. Enum values are written as texts and turned back by
 * the matching parsers. The reading helpers share one convention: they describe the problem,
 * return false, and fromJson then returns no value.
 */
#include "settings/CodableSortDescriptor.h"

namespace {

// Returns false so that a caller can report and leave in one statement. A null `error` just drops
// the description.
bool fail(QString *error, const QString &description)
{
    if (error)
        *error = description;
    return false;
}

// Reads a required text member; a null member counts as missing.
bool readText(const QJsonObject &object, const QString &member, QString *out, QString *error)
{
    // An absent member comes back as Undefined, which keeps "missing" apart from "wrong type" in
    // the messages.
    const QJsonValue value = object.value(member);
    if (value.isUndefined() || value.isNull())
        return fail(error, QStringLiteral("No value for member \"%1\"").arg(member));
    if (!value.isString())
        return fail(error, QStringLiteral("Member \"%1\" is not a text").arg(member));
    *out = value.toString();
    return true;
}

// Writes `out` only on success; the message repeats the rejected text.
bool readCriterion(const QString &text, SortCriterion *out, QString *error)
{
    const auto criterion = sortCriterionFromText(text);
    if (!criterion)
        return fail(error, QStringLiteral("Invalid SortCriterion value: ") + text);
    *out = *criterion;
    return true;
}

} // namespace

CodableSortDescriptor CodableSortDescriptor::from(const SortDescriptor &d)
{
    // The values are matched by position, so they must follow the order in which the fields are
    // declared.
    return {d.criterion, d.order, d.foldersFirst, d.secondaryCriterion};
}

SortDescriptor CodableSortDescriptor::toSortDescriptor() const
{
    return {criterion, order, foldersFirst, secondaryCriterion};
}

QJsonObject CodableSortDescriptor::toJson() const
{
    QJsonObject object{
        {QStringLiteral("criterion"), toText(criterion)},
        {QStringLiteral("order"), toText(order)},
        {QStringLiteral("foldersFirst"), foldersFirst},
    };
    // With no second key the member is left out rather than written as null; fromJson reads both
    // the same way.
    if (secondaryCriterion)
        object.insert(QStringLiteral("secondaryCriterion"), toText(*secondaryCriterion));
    return object;
}

std::optional<CodableSortDescriptor> CodableSortDescriptor::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        fail(error, QStringLiteral("Expected a sort record (JSON object)"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    CodableSortDescriptor result;

    QString text;
    // The chain stops at the first failure, so `text` is parsed only after it was read, and
    // `error` keeps the first reason.
    if (!readText(object, QStringLiteral("criterion"), &text, error) || !readCriterion(text, &result.criterion, error))
        return std::nullopt;

    if (!readText(object, QStringLiteral("order"), &text, error))
        return std::nullopt;
    const auto order = sortOrderFromText(text);
    if (!order) {
        fail(error, QStringLiteral("Invalid SortOrder value: ") + text);
        return std::nullopt;
    }
    result.order = *order;

    const QJsonValue foldersFirst = object.value(QStringLiteral("foldersFirst"));
    // The type is tested first because toBool would quietly give false for a number or a text: 1
    // and "true" both fail here.
    if (!foldersFirst.isBool()) {
        fail(error, foldersFirst.isUndefined() || foldersFirst.isNull()
                        ? QStringLiteral("No value for member \"foldersFirst\"")
                        : QStringLiteral("Member \"foldersFirst\" is not a Boolean"));
        return std::nullopt;
    }
    result.foldersFirst = foldersFirst.toBool();

    // Optional: absent or null means no second key.
    const QJsonValue secondary = object.value(QStringLiteral("secondaryCriterion"));
    if (!secondary.isUndefined() && !secondary.isNull()) {
        if (!secondary.isString()) {
            fail(error, QStringLiteral("Member \"secondaryCriterion\" is not a text"));
            return std::nullopt;
        }
        // Read into a plain local first, as the empty optional has no value to point at.
        SortCriterion criterion;
        if (!readCriterion(secondary.toString(), &criterion, error))
            return std::nullopt;
        result.secondaryCriterion = criterion;
    }
    return result;
}
