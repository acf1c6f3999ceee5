#pragma once

#include <QColor>
#include <QString>

#include <optional>

// A tag of the Tags group; the colour is none for a name that is no colour name.
struct FileTag {
    QString name;
    std::optional<QColor> color;
};
