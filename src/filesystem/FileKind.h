#pragma once

#include <QHashFunctions>
#include <QString>

// Coarse type of a file, chosen from its lower-cased extension.
class FileKind
{
public:
    // Declaration order is also the hashing order.
    enum class Case { Folder, Document, Image, Video, Audio, Archive, Application, Other };

    FileKind(Case kindCase = Case::Other, const QString &extension = {})
        : m_case(kindCase), m_extension(kindCase == Case::Other ? extension : QString()) {}

    static FileKind folder() { return Case::Folder; }
    static FileKind document() { return Case::Document; }
    static FileKind image() { return Case::Image; }
    static FileKind video() { return Case::Video; }
    static FileKind audio() { return Case::Audio; }
    static FileKind archive() { return Case::Archive; }
    static FileKind application() { return Case::Application; }
    static FileKind other(const QString &extension) { return FileKind(Case::Other, extension); }

    Case kindCase() const { return m_case; }
    // The extension carried by `other`; empty for the other cases.
    QString extension() const { return m_extension; }

    // The kind rule: directories are folders; otherwise the lower-cased last extension decides.
    static FileKind forName(const QString &fileName, bool isDirectory);

    friend bool operator==(const FileKind &a, const FileKind &b)
    {
        return a.m_case == b.m_case && a.m_extension == b.m_extension;
    }
    friend size_t qHash(const FileKind &kind, size_t seed = 0)
    {
        seed = qHash(static_cast<int>(kind.m_case), seed);
        return kind.m_case == Case::Other ? qHash(kind.m_extension, seed) : seed;
    }

private:
    Case m_case;
    QString m_extension;
};
