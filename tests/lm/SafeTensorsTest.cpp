#include "lm/SafeTensorsFile.h"
#include "lm/WeightStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace lm;

namespace {

std::string withLength(const std::string &header, uint64_t length)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[size_t(i)] = char(length >> (8 * i));
    return bytes + header;
}

std::string file(const std::string &header, size_t dataBytes)
{
    return withLength(header, header.size()) + std::string(dataBytes, '\x11');
}

void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct HeaderCase
{
    const char *what;
    std::string bytes;
    const char *error; // empty: opens
};

} // namespace

TEST(SafeTensorsFile, HeaderTable)
{
    const std::string good = R"({"__metadata__":{"format":"mlx"},)"
                             R"("a":{"dtype":"F16","shape":[2,3],"data_offsets":[0,12]},)"
                             R"("b":{"dtype":"U32","shape":[2],"data_offsets":[12,20]}})";
    const HeaderCase cases[] = {
        {"good", file(good, 20), ""},
        {"trailing data is allowed", file(good, 64), ""},
        {"empty file", "", "truncated"},
        {"no header length", "\x05\x00\x00", "truncated"},
        {"header length past the end", withLength("{}", 4096), "does not fit"},
        {"huge header length", withLength("{}", ~0ull), "does not fit"},
        {"truncated data", file(good, 19), "past the end"},
        {"not JSON", file("{\"a\":", 0), "not a JSON object"},
        {"JSON array", file("[1,2]", 0), "not a JSON object"},
        {"unknown dtype", file(R"({"a":{"dtype":"Q4","shape":[2],"data_offsets":[0,2]}})", 2), "unknown dtype"},
        {"missing dtype", file(R"({"a":{"shape":[2],"data_offsets":[0,2]}})", 2), "unknown dtype"},
        {"shape disagrees with size", file(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8),
         "does not match"},
        {"wrong dtype for size", file(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", 8),
         "does not match"},
        {"negative dimension", file(R"({"a":{"dtype":"U8","shape":[-1],"data_offsets":[0,1]}})", 1),
         "non-negative integer"},
        {"fractional dimension", file(R"({"a":{"dtype":"U8","shape":[1.5],"data_offsets":[0,1]}})", 1),
         "non-negative integer"},
        {"overflowing shape",
         file(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296,16],"data_offsets":[0,0]}})", 8),
         "does not match"},
        {"reversed offsets", file(R"({"a":{"dtype":"U8","shape":[0],"data_offsets":[4,0]}})", 8),
         "invalid data_offsets"},
        {"offset past the end", file(R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[100,104]}})", 8),
         "past the end"},
        {"overlapping tensors",
         file(R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[0,4]},"b":{"dtype":"U8","shape":[4],"data_offsets":[2,6]}})",
              8),
         "overlap"},
        {"entry not an object", file(R"({"a":3})", 0), "not an object"},
    };
    QTemporaryDir dir;
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "model.safetensors";
        writeBytes(path, c.bytes);
        std::string error;
        auto opened = SafeTensorsFile::open(path, error);
        if (*c.error == '\0') {
            ASSERT_TRUE(opened) << error;
            const TensorInfo *a = opened->find("a");
            ASSERT_TRUE(a);
            EXPECT_EQ(a->dtype, DType::F16);
            EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3}));
            EXPECT_EQ(a->byteSize, 12u);
            EXPECT_EQ(opened->find("b")->data, a->data + 12);
            EXPECT_FALSE(opened->find("__metadata__"));
        } else {
            EXPECT_FALSE(opened);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find("model.safetensors"), std::string::npos) << error;
        }
    }
}

TEST(WeightStore, ReadsShardsOfTheIndexAndRefusesBadShardNames)
{
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.path().toStdString();
    writeBytes(dir / "model-00001-of-00002.safetensors",
               file(R"({"x":{"dtype":"U8","shape":[2],"data_offsets":[0,2]}})", 2));
    writeBytes(dir / "model-00002-of-00002.safetensors",
               file(R"({"y":{"dtype":"U8","shape":[3],"data_offsets":[0,3]}})", 3));
    const auto writeIndex = [&](const std::string &map) {
        writeBytes(dir / "model.safetensors.index.json", R"({"metadata":{},"weight_map":{)" + map + "}}");
    };
    writeIndex(R"("x":"model-00001-of-00002.safetensors","y":"model-00002-of-00002.safetensors")");
    std::string error;
    auto store = WeightStore::open(dir, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->find("x"));
    EXPECT_EQ(store->find("y")->byteSize, 3u);

    const std::pair<std::string, const char *> bad[] = {
        {R"("x":"../model-00001-of-00002.safetensors")", "invalid shard"},
        {R"("x":"/etc/passwd")", "invalid shard"},
        {R"("x":"model-00002-of-00002.safetensors")", "missing from"},
        {R"("x":"absent.safetensors")", "cannot open"},
        {"", "no weight_map"},
    };
    for (const auto &[map, message] : bad) {
        SCOPED_TRACE(map);
        writeIndex(map);
        error.clear();
        EXPECT_FALSE(WeightStore::open(dir, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}
