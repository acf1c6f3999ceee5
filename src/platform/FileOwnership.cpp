#include "platform/FileOwnership.h"

#include <QList>

#include <vector>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace FileOwnership {

namespace {

template<typename Entry, typename Id, typename Lookup>
QString lookUpName(Id id, Lookup lookup, char *Entry::*nameField)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry {};
        Entry *found = nullptr;
        const int result = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (result == 0 && found && found->*nameField && *(found->*nameField))
            return QString::fromLocal8Bit(found->*nameField);
        return QString::number(id);
    }
}

} // namespace

QString userName(uid_t uid)
{
    return lookUpName<passwd>(uid, ::getpwuid_r, &passwd::pw_name);
}

QString groupName(gid_t gid)
{
    return lookUpName<group>(gid, ::getgrgid_r, &group::gr_name);
}

QString currentUserName()
{
    return userName(::geteuid());
}

QStringList currentUserGroupNames()
{
    QList<gid_t> ids{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) {
            if (!ids.contains(groups[size_t(i)]))
                ids.append(groups[size_t(i)]);
        }
    }
    QStringList names;
    for (gid_t id : ids) {
        const QString name = groupName(id);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace FileOwnership
