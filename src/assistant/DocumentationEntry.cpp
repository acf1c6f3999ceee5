/*
 * Turns help entries into JSON and back, and maps their categories to the texts used there. One
 * table serves all category lookups, so reading and writing agree on the texts. fromJson checks
 * the kind of each value before taking it and gives up at the first problem, with a message that
 * names the key or the entry.
 */
#include "assistant/DocumentationEntry.h"

#include "platform/EnumText.h"

#include <QJsonArray>

namespace {

// A new category needs a row here, or its text cannot be read back. The texts are part of the JSON
// format: changing one makes fromJson refuse documents written with the old text.
constexpr EnumText<DocumentationCategory> categoryTexts[] = {
    {DocumentationCategory::FileManagement, "fileManagement"},
    {DocumentationCategory::GitOperations, "gitOperations"},
    {DocumentationCategory::Locations, "locations"},
    {DocumentationCategory::Keyboard, "keyboard"},
    {DocumentationCategory::Workflows, "workflows"},
    {DocumentationCategory::Preferences, "preferences"},
};

} // namespace

QList<DocumentationCategory> DocumentationEntry::allCategories()
{
    return valuesOf(categoryTexts);
}

QString DocumentationEntry::rawValue(DocumentationCategory category)
{
    return textOf(categoryTexts, category);
}

std::optional<DocumentationCategory> DocumentationEntry::categoryFromRaw(const QString &raw)
{
    return valueOfText(categoryTexts, raw);
}

// The counterpart of fromJson, with the same keys.
QJsonObject DocumentationEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("category"), rawValue(category)},
        {QStringLiteral("title"), title},
        {QStringLiteral("content"), content},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
    };
    // Left out when not set, while an empty list is written as an empty array, so fromJson can
    // tell the two apart.
    if (relatedTools)
        object.insert(QStringLiteral("relatedTools"), QJsonArray::fromStringList(*relatedTools));
    return object;
}

namespace {

// Reads an array in which each item must be a string; a single other item rejects the whole list.
// A missing key arrives as an undefined value and gives nothing, whereas an empty array gives an
// empty list.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

} // namespace

std::optional<DocumentationEntry> DocumentationEntry::fromJson(const QJsonObject &object, QString &error)
{
    DocumentationEntry entry;
    // A missing key yields an undefined value, which is not a string either, so one test covers
    // both cases. An empty string passes.
    for (const char *key : {"id", "category", "title", "content"}) {
        if (!object.value(QLatin1String(key)).isString()) {
            error = QStringLiteral("The entry's \"%1\" is missing or not a text.").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    // The id is taken first because the messages below use it to name the entry.
    entry.id = object.value(QStringLiteral("id")).toString();
    const QString category = object.value(QStringLiteral("category")).toString();
    const std::optional<DocumentationCategory> parsed = categoryFromRaw(category);
    if (!parsed) {
        error = QStringLiteral("Unknown category \"%1\" in entry \"%2\".").arg(category, entry.id);
        return std::nullopt;
    }
    entry.category = *parsed;
    entry.title = object.value(QStringLiteral("title")).toString();
    entry.content = object.value(QStringLiteral("content")).toString();
    const std::optional<QStringList> keywords = stringList(object.value(QStringLiteral("keywords")));
    if (!keywords) {
        error = QStringLiteral("The keywords of entry \"%1\" are missing or not a list of texts.").arg(entry.id);
        return std::nullopt;
    }
    entry.keywords = *keywords;
    // This key is optional: missing or null leaves relatedTools unset, but any other value that is
    // not a list of strings fails the entry.
    const QJsonValue tools = object.value(QStringLiteral("relatedTools"));
    if (!tools.isUndefined() && !tools.isNull()) {
        entry.relatedTools = stringList(tools);
        if (!entry.relatedTools) {
            error = QStringLiteral("The related tools of entry \"%1\" are not a list of texts.").arg(entry.id);
            return std::nullopt;
        }
    }
    return entry;
}
