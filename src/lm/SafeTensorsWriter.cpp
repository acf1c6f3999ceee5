#include "lm/SafeTensorsWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

namespace lm {

void SafeTensorsWriter::add(const std::string &name, DType dtype, const std::vector<int64_t> &shape,
                            std::vector<uint8_t> bytes)
{
    m_dataBytes += bytes.size();
    m_tensors.push_back({name, dtype, shape, std::move(bytes)});
}

std::vector<std::string> SafeTensorsWriter::names() const
{
    std::vector<std::string> result;
    for (const Entry &e : m_tensors)
        result.push_back(e.name);
    return result;
}

bool SafeTensorsWriter::write(const std::filesystem::path &path, std::string &error) const
{
    QJsonObject header;
    QJsonObject metadata;
    metadata.insert(QStringLiteral("format"), QStringLiteral("mlx"));
    header.insert(QStringLiteral("__metadata__"), metadata);
    uint64_t offset = 0;
    for (const Entry &e : m_tensors) {
        QJsonObject entry;
        entry.insert(QStringLiteral("dtype"), QString::fromLatin1(dtypeName(e.dtype)));
        QJsonArray shape;
        for (int64_t d : e.shape)
            shape.append(qint64(d));
        entry.insert(QStringLiteral("shape"), shape);
        entry.insert(QStringLiteral("data_offsets"), QJsonArray{qint64(offset), qint64(offset + e.bytes.size())});
        header.insert(QString::fromStdString(e.name), entry);
        offset += e.bytes.size();
    }
    QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    while (json.size() % 8 != 0)
        json.append(' ');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    uint8_t length[8];
    uint64_t size = uint64_t(json.size());
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(size >> (8 * i));
    out.write(reinterpret_cast<const char *>(length), 8);
    out.write(json.constData(), json.size());
    for (const Entry &e : m_tensors)
        out.write(reinterpret_cast<const char *>(e.bytes.data()), std::streamsize(e.bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace lm
