#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

struct git_signature;

// Who made a commit or tag, and when.
struct GitSignature
{
    QString name;
    QString email;
    QDateTime timestamp;
    QTimeZone timeZone;

    // The zone is the signature's fixed offset, or the local zone when no zone has that offset.
    static GitSignature fromLibgit2(const git_signature *signature);

    friend bool operator==(const GitSignature &a, const GitSignature &b)
    {
        return a.name == b.name && a.email == b.email && a.timestamp == b.timestamp && a.timeZone == b.timeZone;
    }
};

inline size_t qHash(const GitSignature &s, size_t seed = 0)
{
    return qHashMulti(seed, s.name, s.email, s.timestamp, s.timeZone.id());
}
