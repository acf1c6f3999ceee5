#pragma once

#include <QString>

// One side (index or working tree) of a file's Git state.
class GitFileStatus
{
public:
    enum class Kind { Unmodified, Modified, Added, Deleted, Renamed, Copied, Untracked, Ignored, Conflicted, TypeChanged };

    GitFileStatus(Kind kind = Kind::Unmodified) : m_kind(kind) {}

    static GitFileStatus unmodified() { return Kind::Unmodified; }
    static GitFileStatus modified() { return Kind::Modified; }
    static GitFileStatus added() { return Kind::Added; }
    static GitFileStatus deleted() { return Kind::Deleted; }
    static GitFileStatus renamed(const QString &from) { return GitFileStatus(Kind::Renamed, from); }
    static GitFileStatus copied(const QString &from) { return GitFileStatus(Kind::Copied, from); }
    static GitFileStatus untracked() { return Kind::Untracked; }
    static GitFileStatus ignored() { return Kind::Ignored; }
    static GitFileStatus conflicted() { return Kind::Conflicted; }
    static GitFileStatus typeChanged() { return Kind::TypeChanged; }

    Kind kind() const { return m_kind; }
    // The former path of a rename or the source of a copy; empty otherwise.
    QString from() const { return m_from; }

    // Case, and for renamed and copied the carried path.
    friend bool operator==(const GitFileStatus &a, const GitFileStatus &b)
    {
        return a.m_kind == b.m_kind && a.m_from == b.m_from;
    }

private:
    GitFileStatus(Kind kind, const QString &from) : m_kind(kind), m_from(from) {}

    Kind m_kind;
    QString m_from;
};
