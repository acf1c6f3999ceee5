#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// User and group names from the system's account databases (getpwuid_r, getgrgid_r).
namespace FileOwnership {

// The account's name; its number as text when the system has no name for it.
QString userName(uid_t uid);
QString groupName(gid_t gid);

// The login name of the user the program runs as.
QString currentUserName();
// The names of the groups the user belongs to: the primary group first, then the others
// in the system's order, without repeats.
QStringList currentUserGroupNames();

} // namespace FileOwnership
