#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lm {

// A tokenizer read from a model's tokenizer.json: a BPE model (byte-level, as Llama 3 and Qwen2.5
// publish it, or SentencePiece-style with "▁" and byte fallback, as Mistral, Phi-3.5 and Gemma 2
// do) with its normalizer, pre-tokenizer, post-processor, decoder and added tokens. A construct the
// loader does not know is refused by name, so a model never runs with a silently wrong tokenizer.
// Immutable after loading: encode and decode may be called from several threads at once.
class Tokenizer {
public:
    ~Tokenizer();
    Tokenizer(const Tokenizer &) = delete;
    Tokenizer &operator=(const Tokenizer &) = delete;

    // nullptr with `error` set when the file is missing, malformed or uses an unknown construct.
    static std::unique_ptr<Tokenizer> fromFile(const std::filesystem::path &tokenizerJson, std::string &error);
    static std::unique_ptr<Tokenizer> fromJson(std::string_view json, std::string &error);

    // Added and special tokens written in the text are matched before BPE. Text that is not valid
    // UTF-8 has each bad byte replaced by U+FFFD first. `addSpecialTokens` applies the
    // post-processor (the BOS token of Llama-style tokenizers).
    std::vector<int32_t> encode(std::string_view utf8, bool addSpecialTokens) const;

    // A rendered chat prompt whose message texts carry `literalMark`: the mark is dropped and the
    // character after it cannot start a special token. So a special token's text inside a message
    // (a pasted "<|im_end|>", a file a tool read) encodes as the ordinary tokens of its characters,
    // and only the template's own markers become control tokens. ChatTemplate::renderMarked
    // writes such prompts; a mark in front of a mark stands for the mark's own character.
    static constexpr std::string_view literalMark = "\xEF\xB7\x90"; // U+FDD0, a noncharacter
    std::vector<int32_t> encodeMarked(std::string_view utf8, bool addSpecialTokens) const;
    // The texts of the added tokens marked special: what a message's text must not produce.
    std::vector<std::string> specialTokenTexts() const;
    // Ids outside the vocabulary are skipped. Byte sequences that do not form UTF-8 decode to U+FFFD.
    std::string decode(const std::vector<int32_t> &ids, bool skipSpecialTokens) const;

    int32_t tokenId(std::string_view token) const; // -1 when absent
    std::string tokenText(int32_t id) const;       // the vocabulary's own spelling; empty when absent
    bool isSpecial(int32_t id) const;              // an added token marked special
    int32_t vocabSize() const;                     // highest id + 1

    struct Impl;

private:
    explicit Tokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace lm
