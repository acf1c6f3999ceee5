/*
 * Opens the tensor files of a model folder and finds tensors by name across them. When an index
 * file exists, each shard it names is opened once and each listed tensor is looked up in its
 * shard; otherwise a single file supplies the tensors. The name map holds bare pointers obtained
 * from the file objects, which the store owns, so a file must not be dropped while its entries
 * remain. A failure on either path returns null and discards the half-built store with the files
 * opened so far.
 */
#include "lm/WeightStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lm {

namespace {

// A shard named by the index must be a plain file name inside the model folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

} // namespace

std::unique_ptr<WeightStore> WeightStore::open(const std::filesystem::path &modelDir, std::string &error)
{
    std::unique_ptr<WeightStore> store(new WeightStore);
    const std::filesystem::path indexPath = modelDir / "model.safetensors.index.json";
    std::error_code ec;
    // With an error code passed, a failed check reads as "no index" and leads to the single-file
    // path instead of throwing.
    if (std::filesystem::exists(indexPath, ec)) {
        QFile indexFile(QString::fromStdString(indexPath.string()));
        if (!indexFile.open(QIODevice::ReadOnly) || indexFile.size() > 64 * 1024 * 1024) {
            error = "cannot read model.safetensors.index.json";
            return nullptr;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(indexFile.readAll());
        const QJsonObject weightMap = doc.object().value(QLatin1String("weight_map")).toObject();
        // Malformed JSON, a missing key and a value of another type all reach this test as an
        // empty object.
        if (weightMap.isEmpty()) {
            error = "model.safetensors.index.json has no weight_map";
            return nullptr;
        }
        // Shards already opened, by name, so three tensors spread over two shards open two files.
        std::map<QString, SafeTensorsFile *> opened;
        for (auto it = weightMap.begin(); it != weightMap.end(); ++it) {
            // A value that is not a string turns into an empty name, which the next check refuses.
            const QString shard = it->toString();
            if (!isPlainFileName(shard)) {
                error = "model.safetensors.index.json names an invalid shard for " + it.key().toStdString();
                return nullptr;
            }
            SafeTensorsFile *file = nullptr;
            auto found = opened.find(shard);
            if (found == opened.end()) {
                auto shardFile = SafeTensorsFile::open(modelDir / shard.toStdString(), error);
                if (!shardFile)
                    return nullptr;
                file = shardFile.get();
                opened.emplace(shard, file);
                store->m_files.push_back(std::move(shardFile));
            } else {
                file = found->second;
            }
            const std::string name = it.key().toStdString();
            const TensorInfo *info = file->find(name);
            if (!info) {
                error = "tensor " + name + " is missing from " + shard.toStdString();
                return nullptr;
            }
            store->m_tensors[name] = info;
        }
        return store;
    }
    auto single = SafeTensorsFile::open(modelDir / "model.safetensors", error);
    if (!single)
        return nullptr;
    for (const TensorInfo &info : single->tensors())
        store->m_tensors[info.name] = &info;
    // Moving the unique_ptr leaves the file object at its address, so the pointers just stored
    // stay valid.
    store->m_files.push_back(std::move(single));
    return store;
}

const TensorInfo *WeightStore::find(const std::string &name) const
{
    auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : it->second;
}

size_t WeightStore::totalBytes() const
{
    size_t total = 0;
    for (const auto &file : m_files)
        total += file->mappedSize();
    return total;
}

std::vector<std::string> WeightStore::names() const
{
    std::vector<std::string> result;
    // The map is ordered, so the names come out sorted.
    for (const auto &entry : m_tensors)
        result.push_back(entry.first);
    return result;
}

} // namespace lm
