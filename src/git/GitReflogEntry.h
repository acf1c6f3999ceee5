#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One line of HEAD's reflog. Entries are the same entry when their id and selector are equal.
struct GitReflogEntry
{
    // The kind of an entry; the raw value is its display name in the reflog browser's filter.
    enum class ActionType { commit, checkout, reset, rebase, merge, cherryPick, revert, stash, branch, other };

    QString id;       // the full commit hash
    QString shortId;
    QString selector; // HEAD@{0}
    QString action;   // the reflog message: "checkout: moving from main to topic"
    QString subject;  // the first line of the commit's message
    QDateTime timestamp;

    ActionType actionType() const;
    // The short text the reflog browser shows: "Checkout → topic", "Amend", "Rebase completed".
    QString actionDescription() const;

    static QString rawValue(ActionType type);
    static std::optional<ActionType> actionTypeFromRaw(const QString &raw);
    static QList<ActionType> allActionTypes();

    friend bool operator==(const GitReflogEntry &a, const GitReflogEntry &b)
    {
        return a.id == b.id && a.selector == b.selector;
    }
};
