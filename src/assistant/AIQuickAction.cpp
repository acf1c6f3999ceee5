#include "assistant/AIQuickAction.h"

QString AIQuickAction::rawValue(Category category)
{
    switch (category) {
    case Category::Git:
        return QStringLiteral("Git");
    case Category::Files:
        return QStringLiteral("Files");
    case Category::Help:
        return QStringLiteral("Help");
    }
    return QString();
}

std::optional<AIQuickAction::Category> AIQuickAction::categoryFromRaw(const QString &raw)
{
    for (Category category : allCategories()) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}
