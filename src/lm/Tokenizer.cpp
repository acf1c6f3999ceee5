#include "lm/Tokenizer.h"

#include "lm/BpeModel.h"
#include "lm/ByteLevelAlphabet.h"
#include "lm/UnicodeRegex.h"
#include "lm/UnicodeText.h"
#include "lm/Utf8.h"

#include "lm/JsonReader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace lm {

namespace {

using Json = JsonReader::Value;

std::string str(const Json &v)
{
    return v.string();
}

const ByteLevelAlphabet &byteMap()
{
    return ByteLevelAlphabet::instance();
}

constexpr std::string_view gpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

void replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s, pos, hit - pos).append(to);
        pos = hit + from.size();
    }
    if (pos == 0)
        return;
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

// A literal or regular-expression pattern as tokenizer.json writes it: {"String": ...} or {"Regex": ...}.
struct Pattern {
    std::string literal;
    std::unique_ptr<UnicodeRegex> regex;

    bool load(const Json &o, std::string &error)
    {
        if (o.value("String").isString()) {
            literal = str(o.value("String"));
            if (literal.empty()) {
                error = "empty pattern";
                return false;
            }
            return true;
        }
        if (o.value("Regex").isString()) {
            regex = UnicodeRegex::compile(str(o.value("Regex")), error);
            return regex != nullptr;
        }
        error = "pattern is neither String nor Regex";
        return false;
    }

    std::vector<std::pair<size_t, size_t>> findAll(std::string_view text) const
    {
        if (regex)
            return regex->findAll(text);
        std::vector<std::pair<size_t, size_t>> hits;
        for (size_t pos = text.find(literal); pos != std::string_view::npos; pos = text.find(literal, pos + literal.size()))
            hits.emplace_back(pos, pos + literal.size());
        return hits;
    }

    std::string replaced(const std::string &text, const std::string &content) const
    {
        std::string out;
        size_t pos = 0;
        for (const auto &[b, e] : findAll(text)) {
            out.append(text, pos, b - pos).append(content);
            pos = e;
        }
        out.append(text, pos, std::string::npos);
        return out;
    }
};

// The tokenizers' whitespace is Unicode's White_Space (U+00A0, U+3000, U+2028 and the like).
std::string_view stripWhiteSpace(std::string_view s, bool left, bool right)
{
    return utf8::stripEnds(s, left, right, [](std::string_view, uint32_t c) { return c != 0 && unicode::isWhiteSpace(c); });
}

enum class SplitBehavior { Isolated, Removed, MergedWithPrevious, MergedWithNext };

bool parseBehavior(std::string_view name, SplitBehavior &behavior)
{
    if (name == "Isolated")
        behavior = SplitBehavior::Isolated;
    else if (name == "Removed")
        behavior = SplitBehavior::Removed;
    else if (name == "MergedWithPrevious")
        behavior = SplitBehavior::MergedWithPrevious;
    else if (name == "MergedWithNext")
        behavior = SplitBehavior::MergedWithNext;
    else
        return false;
    return true;
}

// One piece of text between pre-tokenizer steps; `atStart` marks the piece that begins the
// original input (SentencePiece's "first" prepend scheme looks at it).
struct Piece {
    std::string text;
    bool atStart;
};

std::vector<Piece> splitPiece(const Piece &piece, const std::vector<std::pair<size_t, size_t>> &hits,
                              SplitBehavior behavior, bool invert)
{
    // Cut into alternating stretches, each marked as a match or not.
    struct Stretch {
        size_t begin, end;
        bool match;
    };
    std::vector<Stretch> stretches;
    size_t pos = 0;
    for (const auto &[b, e] : hits) {
        if (b > pos)
            stretches.push_back({pos, b, invert});
        stretches.push_back({b, e, !invert});
        pos = e;
    }
    if (pos < piece.text.size())
        stretches.push_back({pos, piece.text.size(), invert});

    std::vector<std::pair<size_t, size_t>> ranges;
    switch (behavior) {
    case SplitBehavior::Isolated:
        for (const auto &s : stretches)
            ranges.emplace_back(s.begin, s.end);
        break;
    case SplitBehavior::Removed:
        for (const auto &s : stretches)
            if (!s.match)
                ranges.emplace_back(s.begin, s.end);
        break;
    case SplitBehavior::MergedWithPrevious:
        for (const auto &s : stretches) {
            if (s.match && !ranges.empty() && ranges.back().second == s.begin)
                ranges.back().second = s.end;
            else
                ranges.emplace_back(s.begin, s.end);
        }
        break;
    case SplitBehavior::MergedWithNext: {
        bool pendingMatch = false;
        for (const auto &s : stretches) {
            if (pendingMatch)
                ranges.back().second = s.end;
            else
                ranges.emplace_back(s.begin, s.end);
            pendingMatch = s.match;
        }
        break;
    }
    }
    std::vector<Piece> out;
    for (const auto &[b, e] : ranges)
        if (e > b)
            out.push_back({piece.text.substr(b, e - b), piece.atStart && b == 0});
    return out;
}

struct Normalizer {
    enum class Kind { Nfc, Nfd, Nfkc, Nfkd, Prepend, Replace, Lowercase, Strip };
    Kind kind;
    std::string text;
    Pattern pattern;
    bool left = false, right = false;

    void apply(std::string &s) const
    {
        switch (kind) {
        case Kind::Nfc:
        case Kind::Nfd:
        case Kind::Nfkc:
        case Kind::Nfkd: {
            static constexpr unicode::NormalForm forms[] = {unicode::NormalForm::Nfc, unicode::NormalForm::Nfd,
                                                            unicode::NormalForm::Nfkc, unicode::NormalForm::Nfkd};
            s = unicode::normalized(s, forms[static_cast<int>(kind)]);
            break;
        }
        case Kind::Prepend:
            if (!s.empty())
                s.insert(0, text);
            break;
        case Kind::Replace:
            s = pattern.replaced(s, text);
            break;
        case Kind::Lowercase:
            s = unicode::lower(s);
            break;
        case Kind::Strip:
            s = std::string(stripWhiteSpace(s, left, right));
            break;
        }
    }
};

struct PreTokenizer {
    enum class Kind { Split, ByteLevel, Metaspace };
    Kind kind;
    Pattern pattern;
    std::unique_ptr<UnicodeRegex> regex; // ByteLevel's own split
    SplitBehavior behavior = SplitBehavior::Isolated;
    bool invert = false;
    bool addPrefixSpace = false;
    std::string replacement;
    enum class Prepend { Always, First, Never } prepend = Prepend::Always;
    bool split = false;

    void apply(std::vector<Piece> &pieces) const
    {
        std::vector<Piece> out;
        for (Piece &piece : pieces) {
            switch (kind) {
            case Kind::Split: {
                auto parts = splitPiece(piece, pattern.findAll(piece.text), behavior, invert);
                std::move(parts.begin(), parts.end(), std::back_inserter(out));
                break;
            }
            case Kind::ByteLevel: {
                if (addPrefixSpace && (piece.text.empty() || piece.text[0] != ' '))
                    piece.text.insert(0, " ");
                std::vector<Piece> parts;
                if (regex)
                    parts = splitPiece(piece, regex->findAll(piece.text), SplitBehavior::Isolated, false);
                else
                    parts.push_back(std::move(piece));
                const ByteLevelAlphabet &map = byteMap();
                for (Piece &part : parts) {
                    std::string mapped;
                    mapped.reserve(part.text.size() * 2);
                    for (const char c : part.text)
                        mapped += map.toChar[static_cast<unsigned char>(c)];
                    out.push_back({std::move(mapped), part.atStart});
                }
                break;
            }
            case Kind::Metaspace: {
                replaceAll(piece.text, " ", replacement);
                const bool prependHere =
                    prepend == Prepend::Always || (prepend == Prepend::First && piece.atStart);
                if (prependHere && piece.text.compare(0, replacement.size(), replacement) != 0)
                    piece.text.insert(0, replacement);
                if (split) {
                    std::vector<std::pair<size_t, size_t>> hits;
                    for (size_t pos = piece.text.find(replacement); pos != std::string::npos;
                         pos = piece.text.find(replacement, pos + replacement.size()))
                        hits.emplace_back(pos, pos + replacement.size());
                    auto parts = splitPiece(piece, hits, SplitBehavior::MergedWithNext, false);
                    std::move(parts.begin(), parts.end(), std::back_inserter(out));
                } else {
                    out.push_back(std::move(piece));
                }
                break;
            }
            }
        }
        pieces = std::move(out);
    }
};

struct Decoder {
    enum class Kind { ByteLevel, Replace, ByteFallback, Fuse, Strip, Metaspace };
    Kind kind;
    std::string from, to;      // Replace; Metaspace's replacement in `from`
    std::string content;       // Strip
    int start = 0, stop = 0;   // Strip
    bool prependSpace = true;  // Metaspace: the first token loses its leading space

    void apply(std::vector<std::string> &tokens) const
    {
        switch (kind) {
        case Kind::ByteLevel: {
            const ByteLevelAlphabet &map = byteMap();
            std::string bytes;
            for (const std::string &t : tokens) {
                std::string mapped;
                bool all = true;
                for (size_t i = 0; i < t.size() && all;) {
                    size_t n = utf8::sequenceLength(t, i);
                    if (n == 0) {
                        all = false;
                        break;
                    }
                    const auto it = map.fromCodePoint.find(utf8::codePoint(t, i, n));
                    if (it == map.fromCodePoint.end())
                        all = false;
                    else
                        mapped += static_cast<char>(it->second);
                    i += n;
                }
                bytes += all ? mapped : t;
            }
            tokens.assign(1, utf8::sanitized(bytes));
            break;
        }
        case Kind::Replace:
            for (std::string &t : tokens)
                replaceAll(t, from, to);
            break;
        case Kind::ByteFallback: {
            std::vector<std::string> out;
            std::string run;
            size_t runCount = 0;
            const auto endRun = [&] {
                if (runCount == 0)
                    return;
                if (utf8::isValid(run)) {
                    out.push_back(run);
                } else {
                    for (size_t i = 0; i < runCount; ++i)
                        out.emplace_back(utf8::replacementCharacter);
                }
                run.clear();
                runCount = 0;
            };
            for (std::string &t : tokens) {
                const auto hex = [](char c) {
                    return (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                };
                if (t.size() == 6 && t.compare(0, 3, "<0x") == 0 && t[5] == '>' && hex(t[3]) >= 0 && hex(t[4]) >= 0) {
                    run += static_cast<char>(hex(t[3]) * 16 + hex(t[4]));
                    ++runCount;
                } else {
                    endRun();
                    out.push_back(std::move(t));
                }
            }
            endRun();
            tokens = std::move(out);
            break;
        }
        case Kind::Fuse: {
            std::string all;
            for (const std::string &t : tokens)
                all += t;
            tokens.assign(1, std::move(all));
            break;
        }
        case Kind::Strip:
            for (std::string &t : tokens) {
                int n = 0;
                while (n < start && t.compare(0, content.size(), content) == 0) {
                    t.erase(0, content.size());
                    ++n;
                }
                n = 0;
                while (n < stop && t.size() >= content.size() &&
                       t.compare(t.size() - content.size(), content.size(), content) == 0) {
                    t.erase(t.size() - content.size());
                    ++n;
                }
            }
            break;
        case Kind::Metaspace:
            for (size_t i = 0; i < tokens.size(); ++i) {
                replaceAll(tokens[i], from, " ");
                if (i == 0 && prependSpace && !tokens[i].empty() && tokens[i][0] == ' ')
                    tokens[i].erase(0, 1);
            }
            break;
        }
    }
};

struct AddedToken {
    std::string content;
    int32_t id;
    bool special, lstrip, rstrip, singleWord;
};

} // namespace

struct Tokenizer::Impl {
    BpeModel model;
    std::vector<Normalizer> normalizers;
    std::vector<PreTokenizer> preTokenizers;
    std::vector<Decoder> decoders;
    // The post-processor's sequence for one text: special token ids, with -1 standing for the text.
    std::vector<int32_t> template_{-1};

    std::vector<AddedToken> added;
    std::unordered_map<std::string, size_t, BpeModel::StringHash, std::equal_to<>> addedByContent;
    std::map<size_t, std::unordered_map<std::string_view, size_t>, std::greater<>> addedByLength;
    std::array<bool, 256> addedFirstByte{};

    std::vector<std::string> idToToken;
    std::vector<char> special;
    int32_t size = 0;

    bool loadModel(const Json &o, std::string &error);
    // A stage of the pipeline is absent, one step, or a "Sequence" of steps (nested sequences
    // flatten) listed under `listKey`; `loadStep` reads one step of the given type.
    using StepLoader = bool (Impl::*)(const Json &o, std::string_view type, std::string &error);
    bool loadStage(const Json &o, const char *listKey, StepLoader loadStep, std::string &error);
    bool loadNormalizer(const Json &o, std::string_view type, std::string &error);
    bool loadPreTokenizer(const Json &o, std::string_view type, std::string &error);
    bool loadDecoder(const Json &o, std::string_view type, std::string &error);
    bool loadPostProcessor(const Json &o, std::string_view type, std::string &error);
    bool loadAddedTokens(const Json &a, std::string &error);

    // The text cut at added tokens: (text, -1) stretches and (empty, id) tokens.
    // `literal[i]` set keeps a special token from starting at byte i.
    std::vector<std::pair<std::string_view, int32_t>> cutAtAddedTokens(std::string_view text,
                                                                       const std::vector<char> *literal) const;
    std::vector<int32_t> encodeClean(const std::string &text, const std::vector<char> *literal,
                                     bool addSpecialTokens) const;
    void encodeText(std::string_view text, bool atStart, std::vector<int32_t> &out) const;
};

namespace {

// The ids a vocabulary, a post-processor or an added token may give: one bound for all three,
// far beyond any published vocabulary.
bool isTokenId(int64_t id)
{
    return id >= 0 && id <= 16'000'000;
}

bool unknown(const char *what, const Json &o, std::string &error)
{
    const std::string type = o.value("type").string();
    error = std::string(what) + " \"" + (type.empty() ? std::string("(no type)") : type) + "\" is not supported";
    return false;
}

} // namespace

bool Tokenizer::Impl::loadModel(const Json &o, std::string &error)
{
    const std::string_view type = o.value("type").stringView("BPE");
    if (type != "BPE")
        return unknown("tokenizer model", o, error);
    if (!o.value("dropout").isMissingOrNull() && o.value("dropout").toDouble(0.0) != 0.0) {
        error = "BPE dropout is not supported";
        return false;
    }
    for (const char *key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        if (!o.value(key).stringView().empty()) {
            error = std::string("BPE ") + key + " is not supported";
            return false;
        }
    }
    const Json vocabValue = o.value("vocab");
    if (!vocabValue.isObject()) {
        error = "the BPE model has no vocabulary";
        return false;
    }
    BpeModel::Vocabulary vocab;
    vocab.reserve(vocabValue.size());
    bool vocabOk = true;
    vocabValue.forEachMember([&](std::string_view key, const Json &value) {
        const int64_t id = value.toInt(-1);
        if (!vocabOk)
            return;
        if (!isTokenId(id)) {
            error = "the vocabulary entry \"" + std::string(key) + "\" has no valid id";
            vocabOk = false;
            return;
        }
        vocab.emplace(std::string(key), static_cast<int32_t>(id));
    });
    if (!vocabOk)
        return false;
    const Json unk = o.value("unk_token");
    if (!model.setVocabulary(std::move(vocab), unk.isString() ? str(unk) : std::string(),
                             o.value("byte_fallback").toBool(false), o.value("fuse_unk").toBool(false),
                             o.value("ignore_merges").toBool(false), error))
        return false;
    const Json mergesValue = o.value("merges");
    if (!mergesValue.isArray() && !mergesValue.isMissingOrNull()) {
        error = "the BPE merges are not a list";
        return false;
    }
    bool mergesOk = true;
    mergesValue.forEachItem([&](const Json &m) {
        if (!mergesOk)
            return;
        std::string_view left, right;
        if (m.isString()) {
            const std::string_view line = m.stringView();
            const size_t space = line.find(' ');
            if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos) {
                error = "the merge \"" + std::string(line) + "\" is not two tokens separated by a space";
                mergesOk = false;
                return;
            }
            left = line.substr(0, space);
            right = line.substr(space + 1);
        } else if (m.isArray() && m.size() == 2 && m.items()[0].isString() && m.items()[1].isString()) {
            const std::vector<Json> pair = m.items();
            left = pair[0].stringView();
            right = pair[1].stringView();
        } else {
            error = "a merge is neither \"a b\" nor a pair of tokens";
            mergesOk = false;
            return;
        }
        mergesOk = model.addMerge(std::string(left), std::string(right), error);
    });
    return mergesOk;
}

bool Tokenizer::Impl::loadStage(const Json &o, const char *listKey, StepLoader loadStep, std::string &error)
{
    if (o.isMissingOrNull())
        return true;
    const std::string_view type = o.value("type").stringView();
    if (type != "Sequence")
        return (this->*loadStep)(o, type, error);
    for (const Json &child : o.value(listKey).items())
        if (!loadStage(child, listKey, loadStep, error))
            return false;
    return true;
}

bool Tokenizer::Impl::loadNormalizer(const Json &o, std::string_view type, std::string &error)
{
    Normalizer n;
    if (type == "NFC")
        n.kind = Normalizer::Kind::Nfc;
    else if (type == "NFD")
        n.kind = Normalizer::Kind::Nfd;
    else if (type == "NFKC")
        n.kind = Normalizer::Kind::Nfkc;
    else if (type == "NFKD")
        n.kind = Normalizer::Kind::Nfkd;
    else if (type == "Lowercase")
        n.kind = Normalizer::Kind::Lowercase;
    else if (type == "Prepend") {
        n.kind = Normalizer::Kind::Prepend;
        n.text = str(o.value("prepend"));
    } else if (type == "Replace") {
        n.kind = Normalizer::Kind::Replace;
        n.text = str(o.value("content"));
        if (!n.pattern.load(o.value("pattern"), error)) {
            error = "Replace normalizer: " + error;
            return false;
        }
    } else if (type == "Strip") {
        n.kind = Normalizer::Kind::Strip;
        n.left = o.value("strip_left").toBool(true);
        n.right = o.value("strip_right").toBool(true);
    } else {
        return unknown("normalizer", o, error);
    }
    normalizers.push_back(std::move(n));
    return true;
}

bool Tokenizer::Impl::loadPreTokenizer(const Json &o, std::string_view type, std::string &error)
{
    PreTokenizer p;
    if (type == "Split") {
        p.kind = PreTokenizer::Kind::Split;
        if (!p.pattern.load(o.value("pattern"), error)) {
            error = "Split pre-tokenizer: " + error;
            return false;
        }
        if (!parseBehavior(o.value("behavior").stringView(), p.behavior)) {
            error = "Split behavior \"" + str(o.value("behavior")) + "\" is not supported";
            return false;
        }
        p.invert = o.value("invert").toBool(false);
    } else if (type == "ByteLevel") {
        p.kind = PreTokenizer::Kind::ByteLevel;
        p.addPrefixSpace = o.value("add_prefix_space").toBool(true);
        if (o.value("use_regex").toBool(true)) {
            p.regex = UnicodeRegex::compile(gpt2Pattern, error);
            if (!p.regex)
                return false;
        }
    } else if (type == "Metaspace") {
        p.kind = PreTokenizer::Kind::Metaspace;
        p.replacement = str(o.value("replacement"));
        if (p.replacement.empty())
            p.replacement = "\u2581";
        p.split = o.value("split").toBool(true);
        if (o.contains("prepend_scheme")) {
            const std::string_view scheme = o.value("prepend_scheme").stringView();
            if (scheme == "always")
                p.prepend = PreTokenizer::Prepend::Always;
            else if (scheme == "first")
                p.prepend = PreTokenizer::Prepend::First;
            else if (scheme == "never")
                p.prepend = PreTokenizer::Prepend::Never;
            else {
                error = "Metaspace prepend scheme \"" + std::string(scheme) + "\" is not supported";
                return false;
            }
        } else {
            p.prepend = o.value("add_prefix_space").toBool(true) ? PreTokenizer::Prepend::Always
                                                                  : PreTokenizer::Prepend::Never;
        }
    } else {
        return unknown("pre-tokenizer", o, error);
    }
    preTokenizers.push_back(std::move(p));
    return true;
}

bool Tokenizer::Impl::loadDecoder(const Json &o, std::string_view type, std::string &error)
{
    Decoder d;
    if (type == "ByteLevel") {
        d.kind = Decoder::Kind::ByteLevel;
    } else if (type == "Replace") {
        d.kind = Decoder::Kind::Replace;
        const Json pattern = o.value("pattern");
        if (pattern.value("String").stringView().empty()) {
            error = "Replace decoder: only a String pattern is supported";
            return false;
        }
        d.from = str(pattern.value("String"));
        d.to = str(o.value("content"));
    } else if (type == "ByteFallback") {
        d.kind = Decoder::Kind::ByteFallback;
    } else if (type == "Fuse") {
        d.kind = Decoder::Kind::Fuse;
    } else if (type == "Strip") {
        d.kind = Decoder::Kind::Strip;
        d.content = str(o.value("content"));
        d.start = o.value("start").toInt(0);
        d.stop = o.value("stop").toInt(0);
        if (d.content.empty()) {
            error = "Strip decoder without content";
            return false;
        }
    } else if (type == "Metaspace") {
        d.kind = Decoder::Kind::Metaspace;
        d.from = str(o.value("replacement"));
        if (d.from.empty())
            d.from = "\u2581";
        if (o.contains("prepend_scheme"))
            d.prependSpace = o.value("prepend_scheme").stringView() != "never";
        else
            d.prependSpace = o.value("add_prefix_space").toBool(true);
    } else {
        return unknown("decoder", o, error);
    }
    decoders.push_back(std::move(d));
    return true;
}

bool Tokenizer::Impl::loadPostProcessor(const Json &o, std::string_view type, std::string &error)
{
    if (type == "ByteLevel")
        return true; // only moves offsets, which we do not keep
    if (type != "TemplateProcessing")
        return unknown("post-processor", o, error);
    const Json specials = o.value("special_tokens");
    std::vector<int32_t> sequence;
    int texts = 0;
    for (const Json &i : o.value("single").items()) {
        if (i.contains("Sequence")) {
            sequence.push_back(-1);
            ++texts;
        } else if (i.contains("SpecialToken")) {
            const std::string name = i.value("SpecialToken").value("id").string();
            const Json entry = specials.value(name);
            if (!entry.isObject()) {
                error = "the post-processor names the special token \"" + name + "\" but does not define it";
                return false;
            }
            for (const Json &id : entry.value("ids").items()) {
                const int64_t value = id.toInt(-1);
                if (!isTokenId(value)) {
                    error = "the post-processor's token \"" + name + "\" has no valid id";
                    return false;
                }
                sequence.push_back(static_cast<int32_t>(value));
            }
        } else {
            error = "the post-processor's template has an item that is neither Sequence nor SpecialToken";
            return false;
        }
    }
    if (texts != 1) {
        error = "the post-processor's template for one text must hold the text once";
        return false;
    }
    template_ = std::move(sequence);
    return true;
}

bool Tokenizer::Impl::loadAddedTokens(const Json &a, std::string &error)
{
    for (const Json &o : a.items()) {
        const int64_t id = o.value("id").toInt(-1);
        const std::string content = str(o.value("content"));
        if (!isTokenId(id) || content.empty()) {
            error = "an added token has no content or no valid id";
            return false;
        }
        if (!utf8::isValid(content)) {
            error = "an added token is not valid text";
            return false;
        }
        AddedToken token{content, static_cast<int32_t>(id), o.value("special").toBool(false), o.value("lstrip").toBool(false),
                         o.value("rstrip").toBool(false), o.value("single_word").toBool(false)};
        if (addedByContent.count(content))
            continue;
        addedByContent.emplace(content, added.size());
        added.push_back(std::move(token));
    }
    // Views into `added`, which no longer changes.
    for (size_t i = 0; i < added.size(); ++i) {
        const std::string &c = added[i].content;
        addedByLength[c.size()].emplace(std::string_view(c), i);
        addedFirstByte[static_cast<unsigned char>(c[0])] = true;
    }
    return true;
}

std::vector<std::pair<std::string_view, int32_t>> Tokenizer::Impl::cutAtAddedTokens(std::string_view text,
                                                                                     const std::vector<char> *literal) const
{
    std::vector<std::pair<std::string_view, int32_t>> out;
    const auto isWordChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
    size_t textBegin = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!addedFirstByte[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const AddedToken *found = nullptr;
        for (const auto &[length, table] : addedByLength) {
            if (i + length > text.size())
                continue;
            const auto it = table.find(text.substr(i, length));
            if (it == table.end())
                continue;
            const AddedToken &t = added[it->second];
            if (t.special && literal && (*literal)[i])
                continue;
            if (t.singleWord && ((i > 0 && isWordChar(text[i - 1])) ||
                                 (i + length < text.size() && isWordChar(text[i + length]))))
                continue;
            found = &t;
            break;
        }
        if (!found) {
            ++i;
            continue;
        }
        size_t before = i;
        if (found->lstrip)
            before = textBegin + stripWhiteSpace(text.substr(textBegin, i - textBegin), false, true).size();
        if (before > textBegin)
            out.emplace_back(text.substr(textBegin, before - textBegin), -1);
        out.emplace_back(std::string_view(), found->id);
        i += found->content.size();
        if (found->rstrip)
            i = text.size() - stripWhiteSpace(text.substr(i), true, false).size();
        textBegin = i;
    }
    if (textBegin < text.size())
        out.emplace_back(text.substr(textBegin), -1);
    return out;
}

void Tokenizer::Impl::encodeText(std::string_view text, bool atStart, std::vector<int32_t> &out) const
{
    std::string normalized(text);
    for (const Normalizer &n : normalizers)
        n.apply(normalized);
    if (normalized.empty())
        return;
    std::vector<Piece> pieces{{std::move(normalized), atStart}};
    for (const PreTokenizer &p : preTokenizers)
        p.apply(pieces);
    for (const Piece &piece : pieces)
        model.encodeWord(piece.text, out);
}

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Tokenizer::~Tokenizer() = default;

namespace {
std::unique_ptr<Tokenizer::Impl> loadTokenizer(const Json &root, std::string &error);
} // namespace

std::unique_ptr<Tokenizer> Tokenizer::fromFile(const std::filesystem::path &tokenizerJson, std::string &error)
{
    JsonReader reader;
    if (!reader.readFile(tokenizerJson, size_t(1) << 30, error))
        return nullptr;
    auto impl = loadTokenizer(reader.root(), error);
    if (!impl) {
        error = tokenizerJson.filename().string() + ": " + error;
        return nullptr;
    }
    return std::unique_ptr<Tokenizer>(new Tokenizer(std::move(impl)));
}

std::unique_ptr<Tokenizer> Tokenizer::fromJson(std::string_view json, std::string &error)
{
    JsonReader reader;
    if (!reader.read(json, error))
        return nullptr;
    auto impl = loadTokenizer(reader.root(), error);
    if (!impl)
        return nullptr;
    return std::unique_ptr<Tokenizer>(new Tokenizer(std::move(impl)));
}

namespace {

std::unique_ptr<Tokenizer::Impl> loadTokenizer(const Json &root, std::string &error)
{
    if (!root.isObject()) {
        error = "not a tokenizer description (no JSON object)";
        return nullptr;
    }
    if (!root.value("model").isObject()) {
        error = "no tokenizer model";
        return nullptr;
    }
    auto impl = std::make_unique<Tokenizer::Impl>();
    if (!impl->loadModel(root.value("model"), error) ||
        !impl->loadStage(root.value("normalizer"), "normalizers", &Tokenizer::Impl::loadNormalizer, error) ||
        !impl->loadStage(root.value("pre_tokenizer"), "pretokenizers", &Tokenizer::Impl::loadPreTokenizer, error) ||
        !impl->loadStage(root.value("decoder"), "decoders", &Tokenizer::Impl::loadDecoder, error) ||
        !impl->loadStage(root.value("post_processor"), "processors", &Tokenizer::Impl::loadPostProcessor, error) ||
        !impl->loadAddedTokens(root.value("added_tokens"), error))
        return nullptr;

    int32_t maxId = impl->model.maxId();
    for (const AddedToken &t : impl->added)
        maxId = std::max(maxId, t.id);
    impl->size = maxId + 1;
    impl->idToToken.resize(impl->size);
    impl->special.assign(impl->size, 0);
    for (const auto &[token, id] : impl->model.vocabulary())
        impl->idToToken[id] = token;
    for (const AddedToken &t : impl->added) {
        impl->idToToken[t.id] = t.content;
        impl->special[t.id] = t.special;
    }
    for (const int32_t id : impl->template_) {
        if (id >= impl->size) {
            error = "the post-processor adds a token id beyond the vocabulary";
            return nullptr;
        }
    }
    return impl;
}

} // namespace

std::vector<int32_t> Tokenizer::encode(std::string_view input, bool addSpecialTokens) const
{
    const std::string text = utf8::isValid(input) ? std::string(input) : utf8::sanitized(input);
    return d->encodeClean(text, nullptr, addSpecialTokens);
}

std::vector<int32_t> Tokenizer::encodeMarked(std::string_view input, bool addSpecialTokens) const
{
    const std::string marked = utf8::isValid(input) ? std::string(input) : utf8::sanitized(input);
    std::string text;
    text.reserve(marked.size());
    std::vector<char> literal;
    literal.reserve(marked.size());
    for (size_t i = 0; i < marked.size();) {
        bool isLiteral = false;
        if (marked.compare(i, literalMark.size(), literalMark) == 0) {
            i += literalMark.size();
            isLiteral = true;
            if (i == marked.size())
                break;
        }
        const size_t n = utf8::sequenceLength(marked, i);
        text.append(marked, i, n);
        literal.push_back(isLiteral);
        literal.insert(literal.end(), n - 1, 0);
        i += n;
    }
    return d->encodeClean(text, &literal, addSpecialTokens);
}

std::vector<int32_t> Tokenizer::Impl::encodeClean(const std::string &text, const std::vector<char> *literal,
                                                  bool addSpecialTokens) const
{
    std::vector<int32_t> ids;
    ids.reserve(text.size() / 3 + 4);
    for (const auto &[stretch, id] : cutAtAddedTokens(text, literal)) {
        if (id >= 0)
            ids.push_back(id);
        else
            encodeText(stretch, stretch.data() == text.data(), ids);
    }
    if (!addSpecialTokens || (template_.size() == 1 && template_[0] == -1))
        return ids;
    std::vector<int32_t> out;
    out.reserve(ids.size() + template_.size());
    for (const int32_t id : template_) {
        if (id < 0)
            out.insert(out.end(), ids.begin(), ids.end());
        else
            out.push_back(id);
    }
    return out;
}

std::vector<std::string> Tokenizer::specialTokenTexts() const
{
    std::vector<std::string> texts;
    for (const AddedToken &t : d->added)
        if (t.special)
            texts.push_back(t.content);
    return texts;
}

std::string Tokenizer::decode(const std::vector<int32_t> &ids, bool skipSpecialTokens) const
{
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (const int32_t id : ids) {
        if (id < 0 || id >= d->size)
            continue;
        if (skipSpecialTokens && d->special[id])
            continue;
        tokens.push_back(d->idToToken[id]);
    }
    for (const Decoder &decoder : d->decoders)
        decoder.apply(tokens);
    std::string text;
    for (const std::string &t : tokens)
        text += t;
    return utf8::isValid(text) ? text : utf8::sanitized(text);
}

int32_t Tokenizer::tokenId(std::string_view token) const
{
    if (const auto it = d->addedByContent.find(token); it != d->addedByContent.end())
        return d->added[it->second].id;
    return d->model.tokenId(token);
}

std::string Tokenizer::tokenText(int32_t id) const
{
    return id >= 0 && id < d->size ? d->idToToken[id] : std::string();
}

bool Tokenizer::isSpecial(int32_t id) const
{
    return id >= 0 && id < d->size && d->special[id];
}

int32_t Tokenizer::vocabSize() const
{
    return d->size;
}

} // namespace lm
