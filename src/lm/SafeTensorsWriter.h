#pragma once

#include "lm/SafeTensorsFile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lm {

// Writes tensors in the safetensors layout: header length, JSON header padded with spaces to a
// multiple of 8 bytes, then each tensor's bytes in the order added.
class SafeTensorsWriter
{
public:
    void add(const std::string &name, DType dtype, const std::vector<int64_t> &shape, std::vector<uint8_t> bytes);
    size_t dataBytes() const { return m_dataBytes; }
    bool empty() const { return m_tensors.empty(); }
    std::vector<std::string> names() const;
    bool write(const std::filesystem::path &path, std::string &error) const;

private:
    struct Entry
    {
        std::string name;
        DType dtype;
        std::vector<int64_t> shape;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> m_tensors;
    size_t m_dataBytes = 0;
};

} // namespace lm
