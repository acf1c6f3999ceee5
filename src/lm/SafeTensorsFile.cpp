#include "lm/SafeTensorsFile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lm {

namespace {

// Writers keep headers small; a larger one is taken as a damaged length field.
constexpr uint64_t MaxHeaderSize = 100u * 1024u * 1024u;

struct DTypeName
{
    const char *name;
    DType type;
    size_t size;
};

constexpr DTypeName DTypeNames[] = {
    {"F16", DType::F16, 2}, {"BF16", DType::BF16, 2}, {"F32", DType::F32, 4}, {"F64", DType::F64, 8},
    {"U8", DType::U8, 1},   {"I8", DType::I8, 1},     {"U16", DType::U16, 2}, {"I16", DType::I16, 2},
    {"U32", DType::U32, 4}, {"I32", DType::I32, 4},   {"U64", DType::U64, 8}, {"I64", DType::I64, 8},
    {"BOOL", DType::Bool, 1},
};

bool readUnsigned(const QJsonValue &value, uint64_t &out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!(d >= 0) || d > 9007199254740992.0 || std::floor(d) != d)
        return false;
    out = uint64_t(d);
    return true;
}

} // namespace

size_t dtypeSize(DType type)
{
    for (const DTypeName &entry : DTypeNames) {
        if (entry.type == type)
            return entry.size;
    }
    return 0;
}

const char *dtypeName(DType type)
{
    for (const DTypeName &entry : DTypeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "?";
}

int64_t TensorInfo::elementCount() const
{
    int64_t count = 1;
    for (int64_t d : shape)
        count *= d;
    return count;
}

std::unique_ptr<SafeTensorsFile> SafeTensorsFile::open(const std::filesystem::path &path, std::string &error)
{
    std::unique_ptr<SafeTensorsFile> file(new SafeTensorsFile);
    file->m_path = path;
    const std::string shown = path.filename().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open weights file " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "weights file " + shown + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    file->m_size = size_t(st.st_size);
    if (file->m_size < 8) {
        error = "weights file " + shown + " is truncated: it has no header";
        ::close(fd);
        return nullptr;
    }
    void *map = ::mmap(nullptr, file->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        error = "cannot map weights file " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    file->m_map = map;
    if (!file->parse(error)) {
        error = "weights file " + shown + ": " + error;
        return nullptr;
    }
    return file;
}

SafeTensorsFile::~SafeTensorsFile()
{
    if (m_map)
        ::munmap(m_map, m_size);
}

bool SafeTensorsFile::parse(std::string &error)
{
    const auto *bytes = static_cast<const uint8_t *>(m_map);
    uint64_t headerSize = 0;
    for (int i = 7; i >= 0; --i)
        headerSize = (headerSize << 8) | bytes[i];
    if (headerSize < 2 || headerSize > MaxHeaderSize || headerSize > m_size - 8) {
        error = "header length " + std::to_string(headerSize) + " does not fit the file of " +
                std::to_string(m_size) + " bytes";
        return false;
    }
    QJsonParseError jsonError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes + 8), qsizetype(headerSize)), &jsonError);
    if (jsonError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "header is not a JSON object";
        return false;
    }
    const uint8_t *data = bytes + 8 + headerSize;
    const uint64_t dataSize = m_size - 8 - headerSize;
    const QJsonObject header = doc.object();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (auto it = header.begin(); it != header.end(); ++it) {
        const std::string name = it.key().toStdString();
        if (name == "__metadata__")
            continue;
        if (!it->isObject()) {
            error = "entry " + name + " is not an object";
            return false;
        }
        const QJsonObject entry = it->toObject();
        TensorInfo info;
        info.name = name;
        const QString typeName = entry.value(QLatin1String("dtype")).toString();
        size_t elementSize = 0;
        for (const DTypeName &known : DTypeNames) {
            if (typeName == QLatin1String(known.name)) {
                info.dtype = known.type;
                elementSize = known.size;
            }
        }
        if (elementSize == 0) {
            error = "tensor " + name + " has an unknown dtype \"" + typeName.toStdString() + "\"";
            return false;
        }
        const QJsonValue shapeValue = entry.value(QLatin1String("shape"));
        if (!shapeValue.isArray() || shapeValue.toArray().size() > 8) {
            error = "tensor " + name + " has no valid shape";
            return false;
        }
        // The product is bounded by the data size, so it never overflows before the check below.
        uint64_t count = 1;
        bool countTooLarge = false;
        for (const QJsonValue &dim : shapeValue.toArray()) {
            uint64_t d = 0;
            if (!readUnsigned(dim, d)) {
                error = "tensor " + name + " has a dimension that is not a non-negative integer";
                return false;
            }
            info.shape.push_back(int64_t(d));
            if (d != 0 && count > dataSize / d)
                countTooLarge = true;
            count = countTooLarge ? count : count * d;
        }
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        uint64_t begin = 0, end = 0;
        if (offsets.size() != 2 || !readUnsigned(offsets[0], begin) || !readUnsigned(offsets[1], end) ||
            begin > end) {
            error = "tensor " + name + " has invalid data_offsets";
            return false;
        }
        if (end > dataSize) {
            error = "tensor " + name + " reaches past the end of the file (offset " + std::to_string(end) +
                    ", data size " + std::to_string(dataSize) + ")";
            return false;
        }
        if (countTooLarge || count * elementSize != end - begin) {
            error = "tensor " + name + " has " + std::to_string(end - begin) + " bytes, which does not match its " +
                    typeName.toStdString() + " shape";
            return false;
        }
        info.data = data + begin;
        info.byteSize = size_t(end - begin);
        ranges.emplace_back(begin, end);
        m_tensors.push_back(std::move(info));
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            error = "two tensors overlap at offset " + std::to_string(ranges[i].first);
            return false;
        }
    }
    std::sort(m_tensors.begin(), m_tensors.end(),
              [](const TensorInfo &a, const TensorInfo &b) { return a.name < b.name; });
    return true;
}

const TensorInfo *SafeTensorsFile::find(std::string_view name) const
{
    auto it = std::lower_bound(m_tensors.begin(), m_tensors.end(), name,
                               [](const TensorInfo &t, std::string_view n) { return t.name < n; });
    if (it == m_tensors.end() || it->name != name)
        return nullptr;
    return &*it;
}

} // namespace lm
