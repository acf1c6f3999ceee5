#pragma once

#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One command of the main toolbar's catalogue: its identifier, the title shown as label,
// palette label and tooltip, a short icon key and the action sent to the main window.
struct ToolbarItem
{
    QString identifier;
    QString title;
    QString iconName;
    QString action;
    bool isDefault = false;

    friend bool operator==(const ToolbarItem &, const ToolbarItem &) = default;

    // The 40 commands, in palette order.
    static const QList<ToolbarItem> &allItems();
    static std::optional<ToolbarItem> find(const QString &identifier);
    // The symbol for an icon key; none for "space" and "flexspace", "questionmark.circle" for
    // an unknown key.
    static std::optional<QString> systemSymbolName(const QString &iconName);

    QJsonObject toJson() const;
    static std::optional<ToolbarItem> fromJson(const QJsonObject &object);
};

size_t qHash(const ToolbarItem &item, size_t seed = 0);
