#pragma once

#include "lm/Utf8.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace lm {

// The alphabet of byte-level tokenizers (GPT-2's): every byte has a printable character, bytes
// that are printable themselves keep theirs, the rest are moved to U+0100 onwards. Vocabularies
// and merges are written in these characters.
struct ByteLevelAlphabet {
    std::array<std::string, 256> toChar;
    std::unordered_map<uint32_t, uint8_t> fromCodePoint;

    static const ByteLevelAlphabet &instance()
    {
        static const ByteLevelAlphabet alphabet;
        return alphabet;
    }

private:
    ByteLevelAlphabet()
    {
        uint32_t extra = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            const uint32_t cp = printable ? b : 256 + extra++;
            utf8::append(toChar[b], cp);
            fromCodePoint[cp] = static_cast<uint8_t>(b);
        }
    }
};

} // namespace lm
