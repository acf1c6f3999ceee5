#include "sftp/SFTPDragData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>
#include <cmath>

SFTPDragData::SFTPDragData(const QList<SFTPFileItem> &items, const SFTPConnection &connection)
    : connectionId(connection.id), connectionName(connection.name)
{
    for (const SFTPFileItem &item : items) {
        remotePaths.append(item.path);
        fileNames.append(item.name);
        isDirectory.append(item.isDirectory);
        fileSizes.append(item.size);
    }
}

QByteArray SFTPDragData::toJson() const
{
    QJsonArray paths, names, folders, sizes;
    for (const QString &path : remotePaths)
        paths.append(path);
    for (const QString &name : fileNames)
        names.append(name);
    for (bool folder : isDirectory)
        folders.append(folder);
    for (qint64 size : fileSizes)
        sizes.append(size);
    const QJsonObject object{
        {QStringLiteral("connectionId"), SFTPConnection::uuidText(connectionId)},
        {QStringLiteral("remotePaths"), paths},
        {QStringLiteral("fileNames"), names},
        {QStringLiteral("isDirectory"), folders},
        {QStringLiteral("fileSizes"), sizes},
        {QStringLiteral("connectionName"), connectionName},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SFTPDragData> SFTPDragData::fromJson(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto array = [&](const char *key) -> std::optional<QJsonArray> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray())
            return std::nullopt;
        return value.toArray();
    };
    const QJsonValue id = object.value(QStringLiteral("connectionId"));
    const QJsonValue name = object.value(QStringLiteral("connectionName"));
    const auto paths = array("remotePaths");
    const auto names = array("fileNames");
    const auto folders = array("isDirectory");
    const auto sizes = array("fileSizes");
    if (!id.isString() || !name.isString() || !paths || !names || !folders || !sizes)
        return std::nullopt;

    SFTPDragData payload;
    payload.connectionId = QUuid::fromString(id.toString());
    if (payload.connectionId.isNull() || id.toString().size() != 36)
        return std::nullopt;
    payload.connectionName = name.toString();
    for (const QJsonValue &v : *paths) {
        if (!v.isString())
            return std::nullopt;
        payload.remotePaths.append(v.toString());
    }
    for (const QJsonValue &v : *names) {
        if (!v.isString())
            return std::nullopt;
        payload.fileNames.append(v.toString());
    }
    for (const QJsonValue &v : *folders) {
        if (!v.isBool())
            return std::nullopt;
        payload.isDirectory.append(v.toBool());
    }
    for (const QJsonValue &v : *sizes) {
        const double number = v.toDouble(std::nan(""));
        if (!v.isDouble() || std::trunc(number) != number)
            return std::nullopt;
        payload.fileSizes.append(static_cast<qint64>(number));
    }
    return payload;
}

std::optional<SFTPDragData> SFTPDragData::fromMimeData(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(pasteboardType))
        return std::nullopt;
    return fromJson(mime->data(pasteboardType));
}

QList<SFTPFileItem> SFTPDragData::fileItems() const
{
    const qsizetype count = std::min({remotePaths.size(), fileNames.size(), isDirectory.size(), fileSizes.size()});
    QList<SFTPFileItem> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        SFTPFileItem item;
        item.id = QUuid::createUuid();
        item.name = fileNames.at(i);
        item.path = remotePaths.at(i);
        item.size = fileSizes.at(i);
        item.isDirectory = isDirectory.at(i);
        item.connectionId = connectionId;
        items.append(item);
    }
    return items;
}
