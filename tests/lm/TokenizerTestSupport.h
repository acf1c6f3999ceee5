#pragma once

#include "lm/FamilyTokenizerFiles.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// A model family's tokenizer files in a temporary folder.
struct FamilyFiles {
    QTemporaryDir dir;
    std::filesystem::path path() const { return dir.path().toStdString(); }
    std::filesystem::path tokenizerJson() const { return path() / "tokenizer.json"; }
    std::filesystem::path tokenizerConfig() const { return path() / "tokenizer_config.json"; }

    explicit FamilyFiles(const std::string &family, int vocabSize = 700)
    {
        std::string error;
        EXPECT_TRUE(lm::writeFamilyTokenizerFiles(family, path(), vocabSize, error)) << error;
    }
};

} // namespace lmtest
