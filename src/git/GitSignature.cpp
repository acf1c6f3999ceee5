#include "git/GitSignature.h"

#include <git2.h>

GitSignature GitSignature::fromLibgit2(const git_signature *signature)
{
    GitSignature result;
    if (!signature)
        return result;
    result.name = QString::fromUtf8(signature->name);
    result.email = QString::fromUtf8(signature->email);
    result.timestamp = QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::UTC);
    const QTimeZone zone = QTimeZone(signature->when.offset * 60);
    result.timeZone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    return result;
}
