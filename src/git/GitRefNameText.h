#pragma once

#include <QByteArray>
#include <QString>

// A reference name is bytes: git takes any byte but a few, so a branch made on a system that
// did not write UTF-8 (or by a hostile repository) has a name that UTF-8 text cannot hold.
// Branch names travel through the windows as text; this text form keeps every byte, so the
// name given back to git is the one it listed:
// - valid UTF-8 reads as itself;
// - every other byte B reads as the lone surrogate U+DC00 + B, which no valid UTF-8 decodes to.
// Text without such surrogates gives the same bytes as QString::toUtf8().
class GitRefNameText
{
public:
    static QString fromBytes(const QByteArray &bytes);
    static QByteArray toBytes(const QString &text);
    // For a row, a title or a message: a byte that is not UTF-8 shows as "\xE9".
    static QString visible(const QString &text);
};
