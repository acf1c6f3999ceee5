/*
 * Loads help documents from JSON and checks how they are scored, searched and turned into context
 * for a question. A small fixture written to a temporary folder gives exact scores and texts,
 * while malformed documents and a missing file must yield no entries. The last test uses the
 * shared provider with its bundled help, so it checks only a minimum size and one expected
 * heading.
 */
#include "assistant/DocumentationProvider.h"

#include "logging/AppLogger.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The file is closed, and so flushed, when it goes out of scope on return, before a provider reads
// the path.
QString write(QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("help.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// The first and third entries share an id on purpose. The second has a null relatedTools and the
// others have none; all three must load.
const QByteArray fixture = R"({"version": "1", "entries": [
  {"id": "b", "category": "gitOperations", "title": "Git Branches", "content": "Use the branch manager to create a branch.", "keywords": ["branch", "checkout"]},
  {"id": "k", "category": "keyboard", "title": "Keys", "content": "Ctrl+T opens a tab.", "keywords": ["keyboard", "branches"], "relatedTools": null},
  {"id": "b", "category": "workflows", "title": "Duplicate id", "content": "branch", "keywords": ["branch"]}
]})";

} // namespace

TEST(DocumentationProviderTest, ScoresFollowKeywordsTitleContentAndTheTermFactor)
{
    QTemporaryDir dir;
    const DocumentationProvider provider({write(dir, fixture)});
    ASSERT_EQ(provider.entries().size(), 3);
    const DocumentationEntry &branches = provider.entries()[0];
    // The totals fit 8 for a title match, 2 for content and 10 for the keyword, so branch earns 20
    // and create adds 2. With git as a third term, 30 is raised by half to 45. A repeated term
    // counts again, giving 40.
    const QList<std::pair<QStringList, double>> cases = {
        {{"branch", "create"}, 22},
        {{"branch", "create", "git"}, 45},
        {{"git"}, 8},
        {{"branch", "nothing"}, 20},
        {{"branch", "branch"}, 40},
        {{"zzz"}, 0},
    };
    for (const auto &[terms, score] : cases)
        EXPECT_DOUBLE_EQ(DocumentationProvider::calculateRelevance(branches, terms), score) << terms.join(' ').toStdString();

    const QList<DocumentationSearchResult> results = provider.search(QStringLiteral("BRANCH"));
    ASSERT_EQ(results.size(), 2); // one result per id
    EXPECT_EQ(results[0].entry.title, QStringLiteral("Git Branches"));
    EXPECT_DOUBLE_EQ(results[0].relevanceScore, 20);
    EXPECT_EQ(results[1].entry.title, QStringLiteral("Keys")); // "branch" inside "branches": 5
    EXPECT_EQ(results[1].matchedKeywords, QStringList{QStringLiteral("branches")});
    EXPECT_TRUE(provider.search(QStringLiteral("   \t ")).isEmpty());
    EXPECT_FALSE(provider.contextForQuery(QStringLiteral("zzz"), 3).has_value());
    // With a limit of 1 only the best entry is quoted, so Keys is left out.
    EXPECT_EQ(provider.contextForQuery(QStringLiteral("branch"), 1).value(),
              QStringLiteral("Relevant Velmora documentation:\n\n### Git Branches\nUse the branch manager to create a "
                             "branch.\n\nUse this information to answer the user's question about Velmora."));
    EXPECT_EQ(provider.entriesForKeyword(QStringLiteral("Branch")).size(), 2);
}

TEST(DocumentationProviderTest, DocumentsThatDoNotDecodeGiveNoEntries)
{
    // In order: no version, an unknown category, no keywords, and text that is not JSON.
    const QList<QByteArray> broken = {
        R"({"entries": []})",
        R"({"version": "1", "entries": [{"id": "x", "category": "elsewhere", "title": "t", "content": "c", "keywords": []}]})",
        R"({"version": "1", "entries": [{"id": "x", "category": "keyboard", "title": "t", "content": "c"}]})",
        "not json",
    };
    for (const QByteArray &document : broken) {
        QTemporaryDir dir;
        EXPECT_TRUE(DocumentationProvider({write(dir, document)}).entries().isEmpty()) << document.constData();
    }
    EXPECT_TRUE(DocumentationProvider({QStringLiteral("/nonexistent/help.json")}).entries().isEmpty());
}

TEST(DocumentationProviderTest, TheBundledHelpLoadsAndAnswersQuestions)
{
    const DocumentationProvider &provider = DocumentationProvider::shared();
    ASSERT_GE(provider.entries().size(), 20);
    // A whole question, filler words included, must still find the right entry.
    const std::optional<QString> context = provider.contextForQuery(QStringLiteral("how do I stage and commit"), 3);
    ASSERT_TRUE(context.has_value());
    EXPECT_TRUE(context->contains(QStringLiteral("### Staging and committing")));
}
