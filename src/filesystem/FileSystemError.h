#pragma once

#include <QString>
#include <QUrl>

// Why listing a folder failed.
class FileSystemError
{
public:
    enum class Case { PermissionDenied, NotFound, InvalidPath, Unknown };

    static FileSystemError permissionDenied(const QUrl &url) { return {Case::PermissionDenied, url, {}}; }
    static FileSystemError notFound(const QUrl &url) { return {Case::NotFound, url, {}}; }
    static FileSystemError invalidPath(const QUrl &url) { return {Case::InvalidPath, url, {}}; }
    // `description` is the underlying error's localized description.
    static FileSystemError unknown(const QString &description) { return {Case::Unknown, {}, description}; }

    Case errorCase() const { return m_case; }
    QUrl url() const { return m_url; }

    QString errorMessage() const
    {
        switch (m_case) {
        case Case::PermissionDenied: return QStringLiteral("Permission denied accessing: ") + m_url.path();
        case Case::NotFound: return QStringLiteral("File or directory not found: ") + m_url.path();
        case Case::InvalidPath: return QStringLiteral("Invalid path: ") + m_url.path();
        case Case::Unknown: return QStringLiteral("Unknown error: ") + m_description;
        }
        return {};
    }

private:
    FileSystemError(Case c, const QUrl &url, const QString &description) : m_case(c), m_url(url), m_description(description) {}

    Case m_case;
    QUrl m_url;
    QString m_description;
};
