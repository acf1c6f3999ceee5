#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lm {

// Writes a tokenizer.json and tokenizer_config.json in the published layout of a model family
// ("llama", "qwen2", "mistral", "phi3", "gemma2"): the family's kind of tokenizer with exactly
// `vocabSize` entries (at least 512), its special tokens and a chat template that renders like the
// family's own. The vocabulary is learnt from a fixed text, so the files are the same on every run.
// Used to build small models for tests and benchmarks. `extraTokens` join the vocabulary with the
// merges that build them from their characters, written raw as the published files write them.
bool writeFamilyTokenizerFiles(const std::string &modelType, const std::filesystem::path &dir, int vocabSize,
                               std::string &error, const std::vector<std::string> &extraTokens = {});

} // namespace lm
