#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One model of the catalogue: its model-hub id, how it is shown, and its approximate size.
struct MLXModelInfo {
    QString id;
    QString name;
    QString description;
    double sizeGB = 0;
    bool recommended = false;

    bool operator==(const MLXModelInfo &other) const = default;

    // The size as shown: "2.0 GB".
    QString sizeText() const;

    QJsonObject toJson() const;
    // Every key is required; nothing when one is missing or of the wrong kind.
    static std::optional<MLXModelInfo> fromJson(const QJsonObject &object);

    // The models offered, in the order they are shown.
    static QList<MLXModelInfo> catalogue();
};

Q_DECLARE_METATYPE(MLXModelInfo)
