#pragma once

#include <QList>
#include <QString>

#include <optional>

// One quick-action button of the assistant: a fixed prompt sent when it is pressed.
struct AIQuickAction {
    enum class Category { Git, Files, Help };

    QString id;
    QString title;
    QString icon;
    QString prompt;
    Category category = Category::Help;

    // The assistant window's nine quick actions; it shows buttons for the first six.
    static QList<AIQuickAction> defaultActions();

    static QList<Category> allCategories() { return {Category::Git, Category::Files, Category::Help}; }
    static QString rawValue(Category category);
    // "Git", "Files" or "Help" exactly; anything else gives no category.
    static std::optional<Category> categoryFromRaw(const QString &raw);

    bool operator==(const AIQuickAction &other) const = default;
};
