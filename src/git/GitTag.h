#pragma once

#include "git/GitSignature.h"

#include <QMetaType>
#include <QString>

#include <optional>

// One tag; the tag listing of the command layer builds it.
struct GitTag
{
    QString name;
    QString commitHash;
    std::optional<QString> message; // subject of an annotated tag
    std::optional<GitSignature> tagger;
    bool isAnnotated = false;

    friend bool operator==(const GitTag &, const GitTag &) = default;
};

inline size_t qHash(const GitTag &tag, size_t seed = 0)
{
    return qHash(tag.name, seed);
}

Q_DECLARE_METATYPE(GitTag)
