#include "platform/MenuKeys.h"

namespace MenuKeys {

QKeySequence sequence(const Key &key)
{
    return QKeySequence(QString::fromLatin1(key.keys), QKeySequence::PortableText);
}

QString text(const Key &key)
{
    return sequence(key).toString(QKeySequence::NativeText);
}

} // namespace MenuKeys
