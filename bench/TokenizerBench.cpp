#include "TokenizerBench.h"

#include "lm/Tokenizer.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <filesystem>

int runTokenizerBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench tokenize TOKENIZER_JSON|MODEL_DIR [TEXT_FILE]\n");
        return 2;
    }
    std::filesystem::path path = args.at(0).toStdString();
    if (std::filesystem::is_directory(path))
        path /= "tokenizer.json";

    QElapsedTimer timer;
    timer.start();
    std::string error;
    const auto tokenizer = lm::Tokenizer::fromFile(path, error);
    const double loadMs = timer.nsecsElapsed() / 1e6;
    if (!tokenizer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("load: %.1f ms (%d entries)\n", loadMs, tokenizer->vocabSize());

    std::string text;
    if (args.size() > 1) {
        QFile file(args.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
            return 1;
        }
        text = file.readAll().toStdString();
    } else {
        for (int i = 0; i < 20000; ++i)
            text += "The assistant reads file " + std::to_string(i) +
                    " of the project; it's written in C++ and Python. Café, naïve, 日本語のテキスト 🎉\n";
    }

    timer.restart();
    const std::vector<int32_t> ids = tokenizer->encode(text, false);
    const double encodeS = timer.nsecsElapsed() / 1e9;
    std::printf("encode: %zu bytes -> %zu tokens in %.1f ms (%.1f MB/s, %.0f tokens/s)\n", text.size(), ids.size(),
                encodeS * 1e3, text.size() / encodeS / 1e6, ids.size() / encodeS);

    timer.restart();
    const std::string decoded = tokenizer->decode(ids, false);
    const double decodeS = timer.nsecsElapsed() / 1e9;
    std::printf("decode: %.1f ms (%.0f tokens/s)%s\n", decodeS * 1e3, ids.size() / decodeS,
                decoded == text ? "" : " (the text did not come back unchanged)");

    // One word of a million letters: merging must not go quadratic.
    std::string word;
    for (int i = 0; i < 100000; ++i)
        word += "abcdefghij";
    timer.restart();
    const size_t wordTokens = tokenizer->encode(word, false).size();
    std::printf("one word of %zu bytes: %zu tokens in %.1f ms\n", word.size(), wordTokens, timer.nsecsElapsed() / 1e6);
    return 0;
}
