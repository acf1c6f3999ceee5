#pragma once

#include <QDateTime>
#include <QUrl>

#include <optional>

// One change of the recent folders: a visit of `folder` at `visited`, or, without a time, the
// removal of every entry of `folder`.
struct RecentLocationChange {
    QUrl folder;
    std::optional<QDateTime> visited;
};
