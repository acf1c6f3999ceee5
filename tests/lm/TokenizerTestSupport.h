#pragma once

#include "lm/FamilyTokenizerFiles.h"
#include "lm/Utf8.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lmtest {

inline const char *const families[] = {"llama", "qwen2", "mistral", "phi3", "gemma2"};

inline std::filesystem::path referenceScript(const char *name)
{
    return std::filesystem::path(LM_TEST_SOURCE_DIR) / "reference" / name;
}

// Runs one of the Python reference scripts with Debian's interpreter (which has jinja2, regex
// and numpy from the package list) and returns its standard output; a failure fails the test.
inline QByteArray runReference(const char *script, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start("/usr/bin/python3", QStringList{QString::fromStdString(referenceScript(script).string())} + arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start /usr/bin/python3";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << script << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

// A JSON string literal with every character past ASCII escaped, so a text reaches the reference
// exactly (Qt's JSON writer drops a U+FEFF at the start of a string).
inline std::string jsonEscaped(const std::string &utf8)
{
    std::string out = "\"";
    const auto hex = [&](uint32_t unit) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
        out += buffer;
    };
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = lm::utf8::sequenceLength(utf8, i);
        if (n == 0) {
            ADD_FAILURE() << "a test text is not UTF-8";
            return out + "\"";
        }
        const uint32_t cp = lm::utf8::codePoint(utf8, i, n);
        i += n;
        if (cp == '"' || cp == '\\')
            out += '\\', out += static_cast<char>(cp);
        else if (cp >= 0x20 && cp < 0x7f)
            out += static_cast<char>(cp);
        else if (cp < 0x10000)
            hex(cp);
        else
            hex(0xD800 + ((cp - 0x10000) >> 10)), hex(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out + "\"";
}

// A model family's tokenizer files in a temporary folder.
struct FamilyFiles {
    QTemporaryDir dir;
    std::filesystem::path path() const { return dir.path().toStdString(); }
    std::filesystem::path tokenizerJson() const { return path() / "tokenizer.json"; }
    std::filesystem::path tokenizerConfig() const { return path() / "tokenizer_config.json"; }

    explicit FamilyFiles(const std::string &family, int vocabSize = 700, const std::vector<std::string> &extraTokens = {})
    {
        std::string error;
        EXPECT_TRUE(lm::writeFamilyTokenizerFiles(family, path(), vocabSize, error, extraTokens)) << error;
    }
};

} // namespace lmtest
