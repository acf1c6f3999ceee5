/*
 * Checks how SyntaxHighlighter turns a file URL into a Language, and how languages turn into raw
 * strings and back. A table of file names and expected results feeds one parameterised test; two
 * plain tests then look at the extension map and the raw values directly. The tests create no
 * files, so detection has to work from the path's text alone.
 */
#include "preview/SyntaxHighlighter.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <cctype>

using SyntaxHighlighter::Language;

namespace {

// An empty `expected` means that no language may be found, which differs from Language::plainText:
// "notes.txt" is known to be plain text, while "LICENSE" is not known at all.
struct DetectionCase {
    const char *fileName;
    std::optional<Language> expected;
};

class LanguageDetectionTest : public ::testing::TestWithParam<DetectionCase>
{
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, and each name must
// be unique within its suite. Other characters become underscores and the index is appended, so
// "Dockerfile.dev", fourth in the table, gives "Dockerfile_dev_3".
std::string caseName(const ::testing::TestParamInfo<DetectionCase> &info)
{
    std::string name;
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (const char *p = info.param.fileName; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

TEST_P(LanguageDetectionTest, DetectsFromTheLastPathComponent)
{
    const DetectionCase c = GetParam();
    // The folder name has a dot on purpose. A detector that searched the whole path for the last
    // dot would read "dir/LICENSE" as the extension of a file that has none.
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/some.dir/") + QString::fromUtf8(c.fileName));
    EXPECT_EQ(SyntaxHighlighter::detectLanguage(url), c.expected) << c.fileName;
}

// Whole names match exactly, not as prefixes: "Dockerfile" is shell, but "Dockerfile.dev" falls
// through to the unknown extension "dev" and gets nothing. ".env.production" is listed as a name
// of its own, whereas ".env.staging" is not.
INSTANTIATE_TEST_SUITE_P(
    Names, LanguageDetectionTest,
    ::testing::Values(
        // Whole-name rules beat the extension.
        DetectionCase{"Makefile", Language::shell}, DetectionCase{"GNUmakefile", Language::shell},
        DetectionCase{"Dockerfile", Language::shell}, DetectionCase{"Dockerfile.dev", std::nullopt},
        DetectionCase{"CMakeLists.txt", Language::shell}, DetectionCase{"notes.txt", Language::plainText},
        DetectionCase{"Gemfile", Language::ruby}, DetectionCase{"Podfile", Language::ruby},
        DetectionCase{"Fastfile", Language::ruby}, DetectionCase{"Gemfile.lock", std::nullopt},
        DetectionCase{"package.json", Language::json}, DetectionCase{"tsconfig.json", Language::json},
        DetectionCase{".gitignore", Language::plainText}, DetectionCase{".npmignore", Language::plainText},
        DetectionCase{".env", Language::shell}, DetectionCase{".env.production", Language::shell},
        DetectionCase{".env.staging", std::nullopt},
        // Extensions, compared lower-cased.
        DetectionCase{"README.MD", Language::markdown}, DetectionCase{"Guide.Markdown", Language::markdown},
        DetectionCase{"main.H", Language::c}, DetectionCase{"Header.hpp", Language::cpp},
        DetectionCase{"View.mm", Language::objectiveC}, DetectionCase{"build.gradle", Language::kotlin},
        DetectionCase{"Cargo.toml", Language::yaml}, DetectionCase{"Info.plist", Language::xml},
        DetectionCase{"styles.scss", Language::css}, DetectionCase{"theme.less", Language::css},
        DetectionCase{"app.tsx", Language::typescript}, DetectionCase{"index.mjs", Language::javascript},
        DetectionCase{"tool.pyw", Language::python}, DetectionCase{"lib.rs", Language::rust},
        DetectionCase{"query.sql", Language::sql}, DetectionCase{"run.fish", Language::shell},
        DetectionCase{"rules.cmake", Language::shell}, DetectionCase{"guide.rst", Language::plainText},
        DetectionCase{"app.properties", Language::plainText}, DetectionCase{"index.htm", Language::html},
        DetectionCase{"Main.swift", Language::swift}, DetectionCase{"App.java", Language::java},
        DetectionCase{"main.go", Language::go}, DetectionCase{"index.php", Language::php},
        DetectionCase{"data.json", Language::json},
        // A leading dot starts the extension when nothing else does.
        DetectionCase{".editorconfig", Language::plainText}, DetectionCase{".bashrc", std::nullopt},
        // Only the last extension counts; no extension, an unknown one or a trailing dot gives none.
        DetectionCase{"archive.tar.gz", std::nullopt}, DetectionCase{"notes.md.bak", std::nullopt},
        DetectionCase{"LICENSE", std::nullopt}, DetectionCase{"photo.jpeg", std::nullopt},
        DetectionCase{"file.", std::nullopt}, DetectionCase{"report.mdown", std::nullopt}),
    caseName);

TEST(LanguageDetection, ExtensionMapHasExactlyTheSixtyKeys)
{
    const auto &map = SyntaxHighlighter::extensionMap();
    // The exact count makes an added or dropped extension fail here, so this number changes
    // together with the map.
    EXPECT_EQ(map.size(), 60);
    EXPECT_EQ(map.value(QStringLiteral("h")), Language::c);
    EXPECT_EQ(map.value(QStringLiteral("env")), Language::shell);
    EXPECT_FALSE(map.contains(QString()));
}

TEST(LanguageDetection, RawValuesRoundTripExactly)
{
    const QList<Language> all = SyntaxHighlighter::allLanguages();
    // Asserted first, because the loop below would pass on a list that lacks some languages. The
    // loop also catches two languages sharing a raw value, since one of them would come back as
    // the other.
    ASSERT_EQ(all.size(), 22);
    for (Language language : all)
        EXPECT_EQ(SyntaxHighlighter::languageFromRawValue(SyntaxHighlighter::rawValue(language)), language);
    EXPECT_EQ(SyntaxHighlighter::languageFromRawValue(QStringLiteral("objectiveC")), Language::objectiveC);
    EXPECT_EQ(SyntaxHighlighter::rawValue(Language::plainText), QStringLiteral("plainText"));
    // Lookup neither folds case nor trims: a capital first letter or a trailing space is enough to
    // find nothing.
    EXPECT_EQ(SyntaxHighlighter::languageFromRawValue(QStringLiteral("ObjectiveC")), std::nullopt);
    EXPECT_EQ(SyntaxHighlighter::languageFromRawValue(QStringLiteral("swift ")), std::nullopt);
}

} // namespace
