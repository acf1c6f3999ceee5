#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lm {

enum class DType { F16, BF16, F32, F64, U8, I8, U16, I16, U32, I32, U64, I64, Bool };

// Bytes per element of a dtype.
size_t dtypeSize(DType type);
const char *dtypeName(DType type);

// One tensor of a safetensors file: its place is checked against the mapping before it is listed.
struct TensorInfo
{
    std::string name;
    DType dtype = DType::F32;
    std::vector<int64_t> shape;
    const uint8_t *data = nullptr; // inside the file's mapping
    size_t byteSize = 0;

    int64_t elementCount() const;
};

// A read-only memory mapping of one safetensors file: an 8-byte little-endian header length, a JSON
// header (name -> dtype, shape, data_offsets) and the data. Every entry is checked when the file is
// opened (known dtype, shape product times element size equal to its byte range, range inside the
// data, no two ranges overlapping), so a tensor handed out never reaches outside the mapping.
class SafeTensorsFile
{
public:
    static std::unique_ptr<SafeTensorsFile> open(const std::filesystem::path &path, std::string &error);
    ~SafeTensorsFile();

    SafeTensorsFile(const SafeTensorsFile &) = delete;
    SafeTensorsFile &operator=(const SafeTensorsFile &) = delete;

    const std::vector<TensorInfo> &tensors() const { return m_tensors; }
    const TensorInfo *find(std::string_view name) const;
    const std::filesystem::path &path() const { return m_path; }
    size_t mappedSize() const { return m_size; }

private:
    SafeTensorsFile() = default;
    bool parse(std::string &error);

    std::filesystem::path m_path;
    void *m_map = nullptr;
    size_t m_size = 0;
    std::vector<TensorInfo> m_tensors; // sorted by name
};

} // namespace lm
