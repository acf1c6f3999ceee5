#pragma once

#include "assistant/DocumentationEntry.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The program's own help text, searched to give the assistant background for a question.
// Loaded once when made; only read afterwards, so it may be used from any thread.
class DocumentationProvider
{
public:
    // The one instance, reading the bundled "Documentation/help-content.json".
    static const DocumentationProvider &shared();

    // Reads the help entries from the first readable file of `candidates`; empty when none reads
    // or the document does not decode.
    explicit DocumentationProvider(const QStringList &candidates);

    const QList<DocumentationEntry> &entries() const { return m_entries; }
    QList<DocumentationEntry> entries(DocumentationCategory category) const { return m_entriesByCategory.value(category); }
    QList<DocumentationEntry> entriesForKeyword(const QString &keyword) const
    {
        return m_entriesByKeyword.value(keyword.toLower());
    }

    // Entries matching the query's words, best first (file order among equal scores).
    QList<DocumentationSearchResult> search(const QString &query) const;
    // The best `maxResults` entries as one block for the assistant's prompt; nothing when no
    // entry matches.
    std::optional<QString> contextForQuery(const QString &query, int maxResults) const;

    static double calculateRelevance(const DocumentationEntry &entry, const QStringList &terms);

private:
    void loadDocumentation(const QStringList &candidates);
    void buildIndexes();

    QList<DocumentationEntry> m_entries;
    QMap<DocumentationCategory, QList<DocumentationEntry>> m_entriesByCategory;
    QHash<QString, QList<DocumentationEntry>> m_entriesByKeyword;
};
