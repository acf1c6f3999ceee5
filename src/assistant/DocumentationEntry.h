#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The areas a help entry belongs to.
enum class DocumentationCategory { FileManagement, GitOperations, Locations, Keyboard, Workflows, Preferences };

// One entry of the program's help text.
struct DocumentationEntry {
    QString id;
    DocumentationCategory category = DocumentationCategory::FileManagement;
    QString title;
    QString content;
    QStringList keywords;
    std::optional<QStringList> relatedTools;

    static QList<DocumentationCategory> allCategories();
    static QString rawValue(DocumentationCategory category);
    static std::optional<DocumentationCategory> categoryFromRaw(const QString &raw);

    QJsonObject toJson() const;
    // Fails with `error` set when a required key is missing, of the wrong kind, or the category
    // is none of the six.
    static std::optional<DocumentationEntry> fromJson(const QJsonObject &object, QString &error);
};

// A help entry found for a query, with its score and the keywords that matched.
struct DocumentationSearchResult {
    DocumentationEntry entry;
    double relevanceScore = 0;
    QStringList matchedKeywords;
};
