/*
 * Turns the payload of a dragged tab into JSON text and back. Reading goes in stages, from valid
 * JSON through the member types to the values themselves, and the result is filled only after the
 * last check, so a caller gets a complete payload or none.
 */
#include "panes/TabDragData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

// A JSON string literal for `text`, with the encoder's escaping.
QByteArray jsonString(const QString &text)
{
    // QJsonDocument holds an array or object, not a bare string, so the text goes in as a
    // one-element array and the brackets come off: ["ab"] becomes "ab".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString upperUuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QByteArray TabDragData::toJson() const
{
    // Joined by hand because a QJsonObject writes its keys sorted, which would put isRemoteTab
    // first.
    QByteArray json("{\"tabId\":");
    json += jsonString(upperUuidText(tabId));
    json += ",\"sourcePaneId\":" + jsonString(sourcePaneId);
    json += ",\"sourceIndex\":" + QByteArray::number(sourceIndex);
    json += ",\"tabTitle\":" + jsonString(tabTitle);
    json += ",\"isRemoteTab\":";
    json += isRemoteTab ? "true" : "false";
    json += '}';
    return json;
}

std::optional<TabDragData> TabDragData::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue tabId = object.value(QLatin1String("tabId"));
    const QJsonValue sourcePaneId = object.value(QLatin1String("sourcePaneId"));
    const QJsonValue sourceIndex = object.value(QLatin1String("sourceIndex"));
    const QJsonValue tabTitle = object.value(QLatin1String("tabTitle"));
    const QJsonValue isRemoteTab = object.value(QLatin1String("isRemoteTab"));
    // A missing member reads as an undefined value and fails these tests too; extra members are
    // ignored.
    if (!tabId.isString() || !sourcePaneId.isString() || !sourceIndex.isDouble() || !tabTitle.isString()
        || !isRemoteTab.isBool())
        return std::nullopt;

    // Only the canonical hyphenated form, as written.
    const QString idText = tabId.toString();
    const QUuid id = QUuid::fromString(idText);
    // 32 hex digits and 4 hyphens make 36; the braced form, which fromString also takes, has 38.
    if (idText.size() != 36 || id.isNull())
        return std::nullopt;
    // An integer that a 64-bit number holds exactly.
    const double index = sourceIndex.toDouble();
    // The limit is 2^53: 3.0 and -1 pass, 2.5 does not.
    if (!std::isfinite(index) || std::floor(index) != index || std::fabs(index) > 9007199254740992.0)
        return std::nullopt;

    TabDragData data;
    data.tabId = id;
    data.sourcePaneId = sourcePaneId.toString();
    data.sourceIndex = qint64(index);
    data.tabTitle = tabTitle.toString();
    data.isRemoteTab = isRemoteTab.toBool();
    return data;
}
