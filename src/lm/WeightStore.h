#pragma once

#include "lm/SafeTensorsFile.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lm {

// The weights of a model folder: `model.safetensors`, or the shards named by
// `model.safetensors.index.json`. Every file stays mapped while the store lives.
class WeightStore
{
public:
    static std::unique_ptr<WeightStore> open(const std::filesystem::path &modelDir, std::string &error);

    const TensorInfo *find(const std::string &name) const;
    size_t totalBytes() const;
    std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<SafeTensorsFile>> m_files;
    std::map<std::string, const TensorInfo *, std::less<>> m_tensors;
};

} // namespace lm
