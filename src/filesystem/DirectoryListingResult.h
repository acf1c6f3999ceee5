/*
 * Keeps the items and the error in one variant, so a result holds one or the other and not both.
 * Callers test isSuccess() before reading, since std::get on the alternative not held throws
 * std::bad_variant_access.
 */
#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/FileSystemError.h"

#include <QList>

#include <variant>

// Outcome of listing a folder: the items, or why it failed.
class DirectoryListingResult
{
public:
    static DirectoryListingResult success(QList<FileItem> items) { return DirectoryListingResult(std::move(items)); }
    static DirectoryListingResult failure(const FileSystemError &error) { return DirectoryListingResult(error); }

    bool isSuccess() const { return std::holds_alternative<QList<FileItem>>(m_value); }
    explicit operator bool() const { return isSuccess(); }

    // Only for a success.
    const QList<FileItem> &items() const { return std::get<QList<FileItem>>(m_value); }
    // Only for a failure.
    const FileSystemError &error() const { return std::get<FileSystemError>(m_value); }

private:
    explicit DirectoryListingResult(QList<FileItem> items) : m_value(std::move(items)) {}
    explicit DirectoryListingResult(const FileSystemError &error) : m_value(error) {}

    // The alternative held is the success flag itself, so an empty folder is still a success, with
    // an empty list.
    std::variant<QList<FileItem>, FileSystemError> m_value;
};
