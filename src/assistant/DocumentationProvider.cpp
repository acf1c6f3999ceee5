/*
 * Loads the bundled help entries from JSON and ranks them against a query's words. The constructor
 * does all the loading: it reads the first candidate file that opens, parses every entry and only
 * then stores them and builds the lookups by category and keyword. A question goes through
 * contextForQuery to search, which scores each entry with calculateRelevance, and the best entries
 * come back as text for a prompt. If loading fails, the provider stays empty and searches find
 * nothing.
 */
#include "assistant/DocumentationProvider.h"

#include "logging/AppLogger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

// The help text is compiled into the program as a resource of the core library.
static void initDocumentationResource()
{
    // Resources in a static library are not registered unless something refers to them. The macro
    // has to stand in a function outside any namespace, which is why this small function exists.
    Q_INIT_RESOURCE(assistant);
}

const DocumentationProvider &DocumentationProvider::shared()
{
    // The static local is initialised once, even when several threads call at the same time. The
    // lambda registers the resource before the constructor tries to open the paths.
    static const DocumentationProvider provider = [] {
        initDocumentationResource();
        return DocumentationProvider({QStringLiteral(":/Documentation/help-content.json"),
                                      QStringLiteral(":/help-content.json")});
    }();
    return provider;
}

DocumentationProvider::DocumentationProvider(const QStringList &candidates)
{
    loadDocumentation(candidates);
}

// m_entries is assigned only after the whole document has been read, so one bad entry leaves no
// entries at all rather than part of them.
void DocumentationProvider::loadDocumentation(const QStringList &candidates)
{
    QByteArray data;
    QString loadedFrom;
    // The first file that opens is final: if its content turns out to be unreadable, the later
    // candidates are not tried.
    for (const QString &candidate : candidates) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
            loadedFrom = candidate;
            break;
        }
    }
    if (loadedFrom.isEmpty()) {
        VLOG_DEBUG(AppLogger::Category::General,
                   QStringLiteral("help-content.json not found in bundle (documentation features disabled)"));
        return;
    }
    VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("Loaded help-content.json from: ") + loadedFrom);

    auto fail = [](const QString &description) {
        VLOG_FAILURE(PlatformError::generic(QStringLiteral("DocumentationErrorDomain"), 1, description),
                     QStringLiteral("Parsing help-content.json"), AppLogger::Category::General);
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A valid document whose root is an array parses without error, hence the second test and its
    // own message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                          : QStringLiteral("The document is not a JSON object."));
        return;
    }
    const QJsonObject root = document.object();
    // The version has to be present as a text, but its value is not looked at.
    if (!root.value(QStringLiteral("version")).isString()) {
        fail(QStringLiteral("The document's \"version\" is missing or not a text."));
        return;
    }
    if (!root.value(QStringLiteral("entries")).isArray()) {
        fail(QStringLiteral("The document's \"entries\" are missing or not a list."));
        return;
    }
    QList<DocumentationEntry> entries;
    for (const QJsonValue &value : root.value(QStringLiteral("entries")).toArray()) {
        // This message serves values that are not objects; for objects, fromJson replaces it when
        // it fails.
        QString error = QStringLiteral("An entry is not an object.");
        std::optional<DocumentationEntry> entry =
            value.isObject() ? DocumentationEntry::fromJson(value.toObject(), error) : std::nullopt;
        if (!entry) {
            fail(error);
            return;
        }
        entries.append(*entry);
    }
    m_entries = entries;
    buildIndexes();
    VLOG_INFO(AppLogger::Category::General,
              QStringLiteral("Loaded %1 documentation entries").arg(m_entries.size()));
}

// Both lookups hold copies of the entries, so they have to be rebuilt whenever m_entries changes.
// Keywords are stored in lower case to match entriesForKeyword, which lowers its argument.
void DocumentationProvider::buildIndexes()
{
    m_entriesByCategory.clear();
    m_entriesByKeyword.clear();
    for (const DocumentationEntry &entry : std::as_const(m_entries)) {
        m_entriesByCategory[entry.category].append(entry);
        for (const QString &keyword : entry.keywords)
            m_entriesByKeyword[keyword.toLower()].append(entry);
    }
}

// Adds up points per term: 10 for an exact keyword or else 5 for part of one, 8 for the title and
// 2 for the content. Terms must already be in lower case, as only the entry's texts are lowered
// here.
double DocumentationProvider::calculateRelevance(const DocumentationEntry &entry, const QStringList &terms)
{
    const QString title = entry.title.toLower();
    const QString content = entry.content.toLower();
    QStringList keywords;
    for (const QString &keyword : entry.keywords)
        keywords.append(keyword.toLower());

    double sum = 0;
    int matchingTerms = 0;
    for (const QString &term : terms) {
        bool matched = false;
        if (keywords.contains(term)) {
            sum += 10;
            matched = true;
        } else if (std::any_of(keywords.cbegin(), keywords.cend(), [&](const QString &k) { return k.contains(term); })) {
            sum += 5;
            matched = true;
        }
        if (title.contains(term)) {
            sum += 8;
            matched = true;
        }
        if (content.contains(term)) {
            sum += 2;
            matched = true;
        }
        if (matched)
            ++matchingTerms;
    }
    // Entries that match several terms are favoured: the factor is 1 for two matching terms, 1.5
    // for three and 2 for four. One term scoring 10 + 8 + 2 and another scoring 5 + 2 give 27; a
    // third scoring 2 makes it 29 * 1.5 = 43.5. A single match keeps its sum, which the factor
    // would halve.
    return matchingTerms >= 2 ? sum * (matchingTerms * 0.5) : sum;
}

QList<DocumentationSearchResult> DocumentationProvider::search(const QString &query) const
{
    QStringList terms;
    for (const QString &piece : query.toLower().split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts))
        terms.append(piece);
    // A query of blanks alone has no terms and finds nothing.
    if (terms.isEmpty())
        return {};

    QList<DocumentationSearchResult> results;
    // Of entries that share an id, the first one with a score is kept.
    QSet<QString> seen;
    for (const DocumentationEntry &entry : m_entries) {
        if (seen.contains(entry.id))
            continue;
        const double score = calculateRelevance(entry, terms);
        if (score <= 0)
            continue;
        DocumentationSearchResult result{entry, score, {}};
        // Lists the keywords that contain a term, in the entry's own spelling; comparison is in
        // lower case. It can stay empty when only title or content matched.
        for (const QString &keyword : entry.keywords) {
            const QString lower = keyword.toLower();
            if (std::any_of(terms.cbegin(), terms.cend(), [&](const QString &t) { return lower.contains(t); }))
                result.matchedKeywords.append(keyword);
        }
        results.append(result);
        seen.insert(entry.id);
    }
    // The stable sort keeps file order among equal scores.
    std::stable_sort(results.begin(), results.end(), [](const auto &a, const auto &b) {
        return a.relevanceScore > b.relevanceScore;
    });
    return results;
}

std::optional<QString> DocumentationProvider::contextForQuery(const QString &query, int maxResults) const
{
    const QList<DocumentationSearchResult> results = search(query);
    if (results.isEmpty())
        return std::nullopt;
    QString text = QStringLiteral("Relevant Velmora documentation:\n\n");
    for (qsizetype i = 0; i < results.size() && i < maxResults; ++i)
        text += QStringLiteral("### ") + results[i].entry.title + QLatin1Char('\n') + results[i].entry.content
                + QStringLiteral("\n\n");
    text += QStringLiteral("Use this information to answer the user's question about Velmora.");
    return text;
}
