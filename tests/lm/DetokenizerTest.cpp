/*
 * Checks that text streamed token by token from a StreamingDetokenizer agrees with what
 * Tokenizer::decode gives for the whole id list, and that a character spread over several tokens
 * is held back until its last byte. Each test loads a Tokenizer from one family's files and feeds
 * ids to a fresh detokenizer, through add and nextPiece or through push; flush then hands over
 * what is still held. The parameterised tests run over lmtest::families, while the others name the
 * families whose way of spelling bytes they need.
 */
#include "TokenizerTestSupport.h"

#include "lm/ByteLevelAlphabet.h"
#include "lm/StreamingDetokenizer.h"
#include "lm/Tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using lm::StreamingDetokenizer;
using lm::Tokenizer;

namespace {

// Tests the shape only: the lead byte fixes the length and that many bytes must be there. An empty
// string counts as whole.
bool isWholeUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xE6 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x80 matches no case and gets 0.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Rejecting 0 also keeps the loop finite, as i would not advance; the bound keeps s[i + k]
        // inside the string.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// An ASSERT can't be used in a function that returns a value, so a failed load is only recorded
// here and null comes back. Callers must assert the pointer before using it.
std::unique_ptr<Tokenizer> load(const lmtest::FamilyFiles &files)
{
    std::string error;
    auto tokenizer = Tokenizer::fromFile(files.tokenizerJson(), error);
    EXPECT_TRUE(tokenizer) << error;
    return tokenizer;
}

class DetokenizerFamilyTest : public ::testing::TestWithParam<const char *> {};

// Piece by piece the stream gives exactly the decoded text, in whole characters only.
TEST_P(DetokenizerFamilyTest, PiecesAddUpToTheDecodedTextInWholeCharacters)
{
    lmtest::FamilyFiles files(GetParam());
    const auto tokenizer = load(files);
    ASSERT_TRUE(tokenizer);
    const char *const texts[] = {
        "Hello world, the file manager answers.",
        "日本語のテキスト 🎉🚀 👩‍💻 emoji and 中文",
        "Ünïcödé: g\u0332 x\u0327\u0301 \U00010348 end",
        "  two leading blanks\n\nand lines",
    };
    for (const char *text : texts) {
        const std::vector<int32_t> ids = tokenizer->encode(text, true);
        StreamingDetokenizer detokenizer(*tokenizer);
        std::string streamed;
        for (const int32_t id : ids) {
            detokenizer.add(id);
            // Tests whether there is a piece, not whether it has text: an empty piece enters the
            // block too.
            if (const auto piece = detokenizer.nextPiece()) {
                EXPECT_TRUE(isWholeUtf8(*piece)) << text;
                // None of the texts contains U+FFFD, so finding one would mean that an unfinished
                // character was handed out.
                EXPECT_EQ(piece->find("\uFFFD"), std::string::npos) << text;
                streamed += *piece;
            }
        }
        streamed += detokenizer.flush();
        EXPECT_EQ(streamed, tokenizer->decode(ids, true)) << text;
    }
}

// Also covers the TEST_P further down, since GoogleTest combines suites and parameters at run
// time.
INSTANTIATE_TEST_SUITE_P(Families, DetokenizerFamilyTest, ::testing::ValuesIn(lmtest::families));

TEST(DetokenizerTest, ACharacterSplitOverByteTokensWaitsForItsLastByte)
{
    lmtest::FamilyFiles files("mistral");
    const auto tokenizer = load(files);
    ASSERT_TRUE(tokenizer);
    const std::string emoji = "\U0001F389"; // four bytes, not in the small vocabulary
    std::vector<int32_t> bytes;
    for (const char c : emoji) {
        char name[8];
        // Without the cast a signed char would be widened with its sign, and 0xF0 would print as
        // FFFFFFF0. The emoji gives <0xF0>, <0x9F>, <0x8E>, <0x89>.
        std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned char>(c));
        bytes.push_back(tokenizer->tokenId(name));
        ASSERT_GE(bytes.back(), 0);
    }
    StreamingDetokenizer detokenizer(*tokenizer);
    EXPECT_EQ(detokenizer.push(tokenizer->tokenId("\u2581H")), "H");
    for (size_t i = 0; i < 3; ++i) {
        detokenizer.add(bytes[i]);
        EXPECT_EQ(detokenizer.nextPiece(), std::nullopt) << "byte " << i;
    }
    detokenizer.add(bytes[3]);
    // The four bytes arrive together, without the "H" that push already returned.
    EXPECT_EQ(detokenizer.nextPiece(), emoji);
    // Nothing new: an empty piece, not nothing.
    EXPECT_EQ(detokenizer.nextPiece(), std::string());
    EXPECT_EQ(detokenizer.flush(), "");
}

TEST(DetokenizerTest, AByteLevelCharacterSplitOverTokensWaitsToo)
{
    lmtest::FamilyFiles files("llama");
    const auto tokenizer = load(files);
    ASSERT_TRUE(tokenizer);
    // "é" is the bytes C3 A9; in the byte-level alphabet they are "Ã" and "©".
    const int32_t first = tokenizer->tokenId("\u00C3"), second = tokenizer->tokenId("\u00A9");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    StreamingDetokenizer detokenizer(*tokenizer);
    EXPECT_EQ(detokenizer.push(tokenizer->tokenId("c")), "c");
    // While bytes are waiting push returns an empty string, where nextPiece returns nullopt.
    EXPECT_EQ(detokenizer.push(first), "");
    EXPECT_EQ(detokenizer.push(second), "\u00E9");
}

TEST(DetokenizerTest, SentencePieceSpaceIsDroppedOnlyAtTheStart)
{
    lmtest::FamilyFiles files("mistral");
    const auto tokenizer = load(files);
    ASSERT_TRUE(tokenizer);
    const int32_t hello = tokenizer->tokenId("\u2581The"), file = tokenizer->tokenId("\u2581file");
    ASSERT_GE(hello, 0);
    ASSERT_GE(file, 0);
    StreamingDetokenizer detokenizer(*tokenizer);
    EXPECT_EQ(detokenizer.push(tokenizer->tokenId("<s>")), "");
    // The <s> before it gave no text, so this token still counts as the start and loses its blank.
    EXPECT_EQ(detokenizer.push(hello), "The");
    EXPECT_EQ(detokenizer.push(file), " file");
    EXPECT_EQ(detokenizer.push(file), " file");
    EXPECT_EQ(detokenizer.push(tokenizer->tokenId("</s>")), "");
}

TEST(DetokenizerTest, FlushHandsOverAnIncompleteCharacterAsReplacement)
{
    for (const char *family : {"gemma2", "qwen2"}) {
        lmtest::FamilyFiles files(family);
        const auto tokenizer = load(files);
        ASSERT_TRUE(tokenizer);
        // The first two tokens of a character that needs more than two.
        const std::vector<int32_t> ids = tokenizer->encode("x\U0001F680", false);
        ASSERT_GE(ids.size(), 3u) << family;
        StreamingDetokenizer detokenizer(*tokenizer);
        std::string streamed;
        // Leaves out the last two ids. Adding to i avoids the unsigned wrap that size() - 2 would
        // risk on a short list.
        for (size_t i = 0; i + 2 < ids.size(); ++i)
            streamed += detokenizer.push(ids[i]);
        const std::string rest = detokenizer.flush();
        EXPECT_NE(rest.find("\uFFFD"), std::string::npos) << family;
        EXPECT_TRUE(isWholeUtf8(streamed + rest)) << family;
        // Afterwards it starts afresh.
        EXPECT_EQ(detokenizer.push(ids[0]), "x") << family;
    }
}

} // namespace

// Byte tokens that make no character, between words: the stream still holds every word the final
// text holds, in order (after a bad run " hell" once never reached it). The bytes' own text may
// differ: a run once shown as a character turns into U+FFFDs when a later byte breaks it.
TEST_P(DetokenizerFamilyTest, StreamNeverDropsTextAfterBytesThatAreNotUtf8)
{
    lmtest::FamilyFiles files(GetParam());
    const auto tokenizer = load(files);
    ASSERT_TRUE(tokenizer);
    // A negative id means the token is not in the vocabulary, which tells the two spellings of a
    // byte apart.
    const bool byteLevel = tokenizer->tokenId("<0xE6>") < 0;
    std::vector<int32_t> pool;
    // E6 97 A5 in this order spell "日", so random draws can build whole characters as well as
    // broken runs; FF never occurs in UTF-8.
    for (const int byte : {0xE6, 0x97, 0xA5, 0xFF, 0x80, 0xF0}) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        // Byte-level vocabularies spell a byte as one character of their alphabet.
        const int32_t id = tokenizer->tokenId(byteLevel ? lm::ByteLevelAlphabet::instance().toChar[byte] : name);
        ASSERT_GE(id, 0) << byte;
        pool.push_back(id);
    }
    for (const char *word : {" hell", "a", " the"})
        for (const int32_t id : tokenizer->encode(word, false))
            pool.push_back(id);
    // A fixed seed and plain remainders give the same draws on each run, so the round number in a
    // failure can be replayed.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::vector<int32_t> ids;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k)
            ids.push_back(pool[random() % pool.size()]);
        StreamingDetokenizer detokenizer(*tokenizer);
        std::string streamed;
        for (const int32_t id : ids)
            streamed += detokenizer.push(id);
        streamed += detokenizer.flush();
        const auto words = [](std::string s) {
            s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                    s.end());
            return s;
        };
        ASSERT_EQ(words(streamed), words(tokenizer->decode(ids, true))) << "round " << round;
    }
}
