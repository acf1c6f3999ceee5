#include "TokenizerTestSupport.h"

#include "lm/Tokenizer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using lm::Tokenizer;
using lmtest::FamilyFiles;

namespace {

// Texts every family must encode as the reference does: words the vocabulary knows and does not,
// digits in runs, contractions in both cases, runs of blanks and newlines, scripts and emoji that
// fall back to bytes, combining marks, and special tokens written in the text.
const char *const referenceTexts[] = {
    "Hello world",
    "The quick brown fox jumps over the lazy dog.",
    "  leading blanks and trailing blanks  ",
    "tabs\tand\nnewlines\n\n\nand\r\nwindows lines",
    "multiple     spaces between words",
    "Numbers 1234567 and 3.14159 and 1,000,000",
    "It's DON'T they're we'll I'd you've",
    "café naïve façade jalapeño",
    "decomposed e\u0301 and composed \u00e9",
    "日本語のテキストと中文文本",
    "Привет, как дела?",
    "emoji 🎉👍🏽 and a family 👨‍👩‍👧",
    "combining g\u0332 q\u0307 \u0915\u094D\u0937",
    "control \x01\x02 and delete \x7f",
    "punctuation!!! ??? ... --- ((()))",
    "def greet(name):\n    return \"Hello, \" + name",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "",
    " ",
    "\n",
};

// Texts that carry each family's own markers.
const std::map<std::string, std::vector<std::string>> markerTexts = {
    {"llama", {"<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nHi<|eot_id|>", "a<|eot_id|>b"}},
    {"qwen2", {"<|im_start|>user\nHi<|im_end|>\n", "<tool_call>\n{\"name\": \"x\"}\n</tool_call>"}},
    {"mistral", {"<s>[INST] Hi there[/INST] Hello</s>", "[INST]x[/INST]"}},
    {"phi3", {"<|user|>\nHi<|end|>\n<|assistant|>\n", "text <|end|>   after"}},
    {"gemma2", {"<bos><start_of_turn>user\nHi<end_of_turn>\n<start_of_turn>model\n", "<eos>x"}},
};

std::vector<int32_t> idsOf(const QJsonValue &v)
{
    std::vector<int32_t> ids;
    for (const QJsonValue &id : v.toArray())
        ids.push_back(id.toInt());
    return ids;
}

void expectMatchesReference(const std::filesystem::path &tokenizerJson, const std::vector<std::string> &texts)
{
    std::string error;
    const auto tokenizer = Tokenizer::fromFile(tokenizerJson, error);
    ASSERT_TRUE(tokenizer) << error;
    std::vector<std::pair<std::string, bool>> cases;
    std::string request = "[";
    for (const std::string &text : texts)
        for (const bool addSpecial : {false, true}) {
            request += std::string(cases.empty() ? "" : ",\n") + "{\"text\": " + lmtest::jsonEscaped(text) +
                       ", \"add_special\": " + (addSpecial ? "true" : "false") + "}";
            cases.emplace_back(text, addSpecial);
        }
    request += "]";
    const QByteArray output = lmtest::runReference("tokenizer_reference.py",
                                                   {QString::fromStdString(tokenizerJson.string())},
                                                   QByteArray::fromStdString(request));
    const QJsonArray results = QJsonDocument::fromJson(output).array();
    ASSERT_EQ(results.size(), static_cast<qsizetype>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &[text, addSpecial] = cases[i];
        const QJsonObject expected = results[static_cast<qsizetype>(i)].toObject();
        const std::vector<int32_t> ids = tokenizer->encode(text, addSpecial);
        EXPECT_EQ(ids, idsOf(expected.value("ids"))) << "encoding \"" << text << "\" add_special=" << addSpecial;
        EXPECT_EQ(tokenizer->decode(ids, false), expected.value("decoded").toString().toStdString()) << text;
        EXPECT_EQ(tokenizer->decode(ids, true), expected.value("decoded_skip").toString().toStdString()) << text;
    }
}

class TokenizerFamilyTest : public ::testing::TestWithParam<const char *> {};

TEST_P(TokenizerFamilyTest, EncodingsAndDecodingsMatchTheReference)
{
    FamilyFiles files(GetParam());
    std::vector<std::string> texts(std::begin(referenceTexts), std::end(referenceTexts));
    for (const std::string &t : markerTexts.at(GetParam()))
        texts.push_back(t);
    expectMatchesReference(files.tokenizerJson(), texts);
}

TEST_P(TokenizerFamilyTest, DecodingAnEncodingGivesTheTextBack)
{
    FamilyFiles files(GetParam());
    std::string error;
    const auto tokenizer = Tokenizer::fromFile(files.tokenizerJson(), error);
    ASSERT_TRUE(tokenizer) << error;
    const char *const corpus[] = {
        "Plain English text, with punctuation; and \"quotes\".",
        "漢字とかなの混じった文章。中文：你好，世界！한국어 문장",
        "Emoji 😀🎉🚀 skin tones 👍🏿 flags 🇩🇪 and ZWJ 👩‍💻",
        // Marks in canonical order, so that normalising to NFC (Qwen2.5) keeps them as they are.
        "Combining marks: g\u0332 x\u0327\u0301 \u05E9\u05B8\u05C1 \u0915\u094D\u0937",
        "Rare scripts fall back to bytes: \U00010348\U0001D11E \u16A0\u16A2",
        "Lines\nand\ttabs\n\n  indented\n",
        "Mixed 123 numbers 4567 and symbols #@$%^&*",
    };
    for (const char *text : corpus) {
        const std::vector<int32_t> ids = tokenizer->encode(text, false);
        EXPECT_EQ(tokenizer->decode(ids, false), text);
        for (const int32_t id : ids)
            EXPECT_TRUE(id >= 0 && id < tokenizer->vocabSize());
    }
}

TEST_P(TokenizerFamilyTest, LargeVocabularyHasExactlyTheAskedSize)
{
    FamilyFiles files(GetParam(), 40000);
    std::string error;
    const auto tokenizer = Tokenizer::fromFile(files.tokenizerJson(), error);
    ASSERT_TRUE(tokenizer) << error;
    EXPECT_EQ(tokenizer->vocabSize(), 40000);
    const std::string text = "The assistant answers questions about your files.";
    EXPECT_EQ(tokenizer->decode(tokenizer->encode(text, false), false), text);
}

// The published files hold these characters raw ("\ufeff" and "\ufeff\ufeff" are tokens of the
// Gemma and Mistral vocabularies), and the reference treats them by Unicode's rules: U+0085,
// U+00A0, U+2028 and U+3000 are blanks, U+180E and U+FEFF are not.
TEST_P(TokenizerFamilyTest, RawByteOrderMarksAndUnicodeBlanksMatchTheReference)
{
    FamilyFiles files(GetParam(), 700, {"\ufeff", "\ufeff\ufeff", "\u00a0", "\u3000", "\u2028", "\u0085", "\u180e", "\u180e!"});
    expectMatchesReference(files.tokenizerJson(),
                           {"\ufeffhello", "\ufeff\ufeff world \ufeff", "one\u00a0two\u00a0 three", "\u3000indented\u3000\u3000",
                            "line\u2028next\u2029para", "next\u0085line", "mongolian\u180evowel \u180e sep x\u180e\u180e! \u180e\u180e",
                            "  \u3000 mixed \u00a0\n\u2028 blanks  ", "x\u3000\u00a0<|end|>\u2028\u0085 y <|im_end|>\u3000z"});
}

INSTANTIATE_TEST_SUITE_P(Families, TokenizerFamilyTest, ::testing::ValuesIn(lmtest::families));

// Variants of the generated files that use the other constructs published tokenizers have.
struct Variant {
    const char *name;
    const char *family;
    std::function<void(QJsonObject &)> change;
};

void setAddedTokenFlags(QJsonObject &root, const QString &content, bool lstrip, bool rstrip)
{
    QJsonArray added = root.value("added_tokens").toArray();
    for (qsizetype i = 0; i < added.size(); ++i) {
        QJsonObject t = added[i].toObject();
        if (t.value("content").toString() == content) {
            t["lstrip"] = lstrip;
            t["rstrip"] = rstrip;
            added[i] = t;
        }
    }
    root["added_tokens"] = added;
}

const Variant variants[] = {
    {"Gpt2ByteLevelWithItsOwnSplit", "qwen2",
     [](QJsonObject &root) {
         root["normalizer"] = QJsonValue();
         root["pre_tokenizer"] = QJsonObject{{"type", "ByteLevel"}, {"add_prefix_space", true}, {"use_regex", true}};
     }},
    {"MetaspaceSplitAlwaysWithMetaspaceDecoder", "mistral",
     [](QJsonObject &root) {
         root["pre_tokenizer"] = QJsonObject{
             {"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}, {"split", true}};
         root["decoder"] = QJsonObject{
             {"type", "Sequence"},
             {"decoders", QJsonArray{QJsonObject{{"type", "ByteFallback"}},
                                     QJsonObject{{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}},
                                     QJsonObject{{"type", "Fuse"}}}}};
     }},
    {"LowercaseAndBlankSplitsWithStrippingMarkers", "phi3",
     [](QJsonObject &root) {
         root["normalizer"] = QJsonObject{
             {"type", "Sequence"},
             {"normalizers", QJsonArray{QJsonObject{{"type", "Lowercase"}},
                                        QJsonObject{{"type", "Replace"}, {"pattern", QJsonObject{{"Regex", "\\s+"}}}, {"content", " "}},
                                        QJsonObject{{"type", "Replace"}, {"pattern", QJsonObject{{"String", " "}}}, {"content", "\u2581"}}}}};
         root["pre_tokenizer"] = QJsonObject{{"type", "Split"},
                                             {"pattern", QJsonObject{{"String", "\u2581"}}},
                                             {"behavior", "MergedWithNext"},
                                             {"invert", false}};
         setAddedTokenFlags(root, "<|end|>", true, true);
     }},
    {"SplitThatRemovesDigits", "llama",
     [](QJsonObject &root) {
         QJsonObject pre = root["pre_tokenizer"].toObject();
         QJsonArray steps = pre["pretokenizers"].toArray();
         steps.insert(0, QJsonObject{{"type", "Split"},
                                     {"pattern", QJsonObject{{"Regex", "\\p{N}+"}}},
                                     {"behavior", "Removed"},
                                     {"invert", false}});
         steps.insert(1, QJsonObject{{"type", "Split"},
                                     {"pattern", QJsonObject{{"String", "o"}}},
                                     {"behavior", "MergedWithPrevious"},
                                     {"invert", false}});
         pre["pretokenizers"] = steps;
         root["pre_tokenizer"] = pre;
     }},
};

void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.name;
}

class TokenizerVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(TokenizerVariantTest, EncodingsMatchTheReference)
{
    FamilyFiles files(GetParam().family);
    QFile file(QString::fromStdString(files.tokenizerJson().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    GetParam().change(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
    file.close();
    std::vector<std::string> texts(std::begin(referenceTexts), std::end(referenceTexts));
    for (const std::string &t : markerTexts.at(GetParam().family))
        texts.push_back(t);
    texts.push_back("Mixed CASE Words  and   Blanks <|end|>  after 42 foo 7 boo");
    texts.push_back("Unicode\u3000\u00a0<|end|>\u2028\u0085 blanks\u3000");
    expectMatchesReference(files.tokenizerJson(), texts);
}

INSTANTIATE_TEST_SUITE_P(Constructs, TokenizerVariantTest, ::testing::ValuesIn(variants),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TokenizerTest, TextThatIsNotUtf8IsEncodedWithReplacementCharacters)
{
    FamilyFiles files("llama");
    std::string error;
    const auto tokenizer = Tokenizer::fromFile(files.tokenizerJson(), error);
    ASSERT_TRUE(tokenizer) << error;
    // A lone continuation byte, a truncated three-byte sequence and an overlong slash.
    const std::string bad = std::string("a\x80z ") + "\xE6\x97" + " \xC0\xAF";
    EXPECT_EQ(tokenizer->decode(tokenizer->encode(bad, false), false), "a\uFFFDz \uFFFD \uFFFD\uFFFD");
}

TEST(TokenizerTest, IdsOutsideTheVocabularyAreSkippedWhenDecoding)
{
    FamilyFiles files("gemma2");
    std::string error;
    const auto tokenizer = Tokenizer::fromFile(files.tokenizerJson(), error);
    ASSERT_TRUE(tokenizer) << error;
    std::vector<int32_t> ids = tokenizer->encode("Hello world", false);
    ids.insert(ids.begin() + 1, -5);
    ids.push_back(tokenizer->vocabSize());
    ids.push_back(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(tokenizer->decode(ids, false), "Hello world");
    EXPECT_EQ(tokenizer->tokenText(-1), "");
    EXPECT_EQ(tokenizer->tokenId("<end_of_turn>"), tokenizer->encode("<end_of_turn>", false).at(0));
    EXPECT_EQ(tokenizer->tokenId("no such token"), -1);
}

// A tokenizer.json that is broken or uses something we do not know is refused with an error
// naming the problem, never half loaded and never a crash.
struct BrokenCase {
    const char *name;
    std::function<QByteArray(const QByteArray &valid)> make;
    const char *errorMentions;
};

QByteArray changed(const QByteArray &valid, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject root = QJsonDocument::fromJson(valid).object();
    change(root);
    return QJsonDocument(root).toJson();
}

QJsonObject changedModel(QJsonObject root, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject model = root["model"].toObject();
    change(model);
    root["model"] = model;
    return root;
}

const BrokenCase brokenCases[] = {
    {"Truncated", [](const QByteArray &v) { return v.left(v.size() / 2); }, "not valid JSON"},
    {"Empty", [](const QByteArray &) { return QByteArray(); }, "not valid JSON"},
    {"NotAnObject", [](const QByteArray &) { return QByteArray("[1, 2, 3]"); }, "no JSON object"},
    {"NoModel", [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r.remove("model"); }); }, "no tokenizer model"},
    {"WordPieceModel",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r = changedModel(r, [](QJsonObject &m) { m["type"] = "WordPiece"; }); }); },
     "WordPiece"},
    {"VocabularyNotAMapping",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r = changedModel(r, [](QJsonObject &m) { m["vocab"] = QJsonArray{1, 2}; }); }); },
     "no vocabulary"},
    {"NegativeId",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r = changedModel(r, [](QJsonObject &m) {
                 QJsonObject vocab = m["vocab"].toObject();
                 vocab["zzz"] = -3;
                 m["vocab"] = vocab;
             });
         });
     },
     "zzz"},
    {"MergeOfUnknownTokens",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r = changedModel(r, [](QJsonObject &m) {
                 QJsonArray merges = m["merges"].toArray();
                 merges.append("nosuch token");
                 m["merges"] = merges;
             });
         });
     },
     "nosuch token"},
    {"MergeWithThreeParts",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r = changedModel(r, [](QJsonObject &m) {
                 QJsonArray merges = m["merges"].toArray();
                 merges.append("a b c");
                 m["merges"] = merges;
             });
         });
     },
     "a b c"},
    {"UnknownNormalizer",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r["normalizer"] = QJsonObject{{"type", "BertNormalizer"}}; }); },
     "BertNormalizer"},
    {"UnknownPreTokenizer",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r["pre_tokenizer"] = QJsonObject{{"type", "Whitespace"}}; }); },
     "Whitespace"},
    {"UnknownDecoder",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r["decoder"] = QJsonObject{{"type", "WordPiece"}}; }); },
     "WordPiece"},
    {"UnknownPostProcessor",
     [](const QByteArray &v) { return changed(v, [](QJsonObject &r) { r["post_processor"] = QJsonObject{{"type", "RobertaProcessing"}}; }); },
     "RobertaProcessing"},
    {"BadSplitExpression",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r["pre_tokenizer"] = QJsonObject{{"type", "Split"}, {"pattern", QJsonObject{{"Regex", "(\\p{L}+"}}}, {"behavior", "Isolated"}};
         });
     },
     "regular expression"},
    {"UnknownSplitBehavior",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r["pre_tokenizer"] = QJsonObject{{"type", "Split"}, {"pattern", QJsonObject{{"String", " "}}}, {"behavior", "Contiguous"}};
         });
     },
     "Contiguous"},
    {"AddedTokenWithoutId",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             QJsonArray added = r["added_tokens"].toArray();
             added.append(QJsonObject{{"content", "<x>"}, {"id", "seven"}});
             r["added_tokens"] = added;
         });
     },
     "added token"},
    {"TemplateNamesAnUndefinedToken",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r["post_processor"] = QJsonObject{
                 {"type", "TemplateProcessing"},
                 {"single", QJsonArray{QJsonObject{{"SpecialToken", QJsonObject{{"id", "<nope>"}}}},
                                       QJsonObject{{"Sequence", QJsonObject{{"id", "A"}}}}}},
                 {"special_tokens", QJsonObject{}}};
         });
     },
     "<nope>"},
    {"TemplateAddsAnIdBeyondTheVocabulary",
     [](const QByteArray &v) {
         return changed(v, [](QJsonObject &r) {
             r["post_processor"] = QJsonObject{
                 {"type", "TemplateProcessing"},
                 {"single", QJsonArray{QJsonObject{{"SpecialToken", QJsonObject{{"id", "<b>"}}}},
                                       QJsonObject{{"Sequence", QJsonObject{{"id", "A"}}}}}},
                 {"special_tokens", QJsonObject{{"<b>", QJsonObject{{"ids", QJsonArray{9999999}}}}}}};
         });
     },
     "beyond the vocabulary"},
};

void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.name;
}

class TokenizerBrokenFileTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(TokenizerBrokenFileTest, IsRefusedWithAnError)
{
    FamilyFiles files("mistral");
    QFile file(QString::fromStdString(files.tokenizerJson().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray broken = GetParam().make(file.readAll());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(broken);
    file.close();
    std::string error;
    EXPECT_EQ(Tokenizer::fromFile(files.tokenizerJson(), error), nullptr);
    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Files, TokenizerBrokenFileTest, ::testing::ValuesIn(brokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Damaged copies of a good file (bytes overwritten, cut short) load or are refused, but never
// crash or read out of bounds; what loads still encodes and decodes.
TEST(TokenizerTest, DamagedFilesLoadOrAreRefusedButNeverCrash)
{
    for (const char *family : {"mistral", "qwen2"}) {
        FamilyFiles files(family, 512);
        QFile file(QString::fromStdString(files.tokenizerJson().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        std::mt19937 random(7);
        const char noise[] = "{}[]\",:0123456789-.eE nulltruefalse\\u00ff\x80\xff";
        int refused = 0;
        for (int round = 0; round < 150; ++round) {
            QByteArray damaged = good;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c)
                damaged[random() % damaged.size()] = noise[random() % (sizeof noise - 1)];
            if (round % 5 == 0)
                damaged.truncate(random() % damaged.size());
            std::string error;
            const auto tokenizer = Tokenizer::fromJson(std::string_view(damaged.constData(), damaged.size()), error);
            if (!tokenizer) {
                EXPECT_FALSE(error.empty());
                ++refused;
                continue;
            }
            const std::vector<int32_t> ids = tokenizer->encode("Hello world 🎉 <s> [INST] x", true);
            for (const int32_t id : ids)
                EXPECT_TRUE(id >= 0 && id < tokenizer->vocabSize());
            tokenizer->decode(ids, false);
        }
        EXPECT_GT(refused, 0) << family;
    }
}

TEST(TokenizerTest, MissingFileIsAnError)
{
    std::string error;
    EXPECT_EQ(Tokenizer::fromFile("/nonexistent/tokenizer.json", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/tokenizer.json"), std::string::npos) << error;
}

TEST(TokenizerTest, UnknownFamilyIsRefusedByName)
{
    QTemporaryDir dir;
    std::string error;
    EXPECT_FALSE(lm::writeFamilyTokenizerFiles("gpt_neox", dir.path().toStdString(), 1000, error));
    EXPECT_EQ(error, "model type gpt_neox is not supported");
    EXPECT_FALSE(lm::writeFamilyTokenizerFiles("llama", dir.path().toStdString(), 100, error));
}

} // namespace
