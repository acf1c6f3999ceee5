#pragma once

#include "filesystem/FileKind.h"

#include <QDateTime>
#include <QString>

#include <variant>

struct FileItem;

// One condition a listed item must meet to be shown.
class FileFilter
{
public:
    // Payloads, one per case; bounds are inclusive.
    struct FileType {
        FileKind kind;
        friend bool operator==(const FileType &, const FileType &) = default;
    };
    struct SizeRange {
        qint64 min = 0;
        qint64 max = 0;
        friend bool operator==(const SizeRange &, const SizeRange &) = default;
    };
    struct DateRange {
        QDateTime start;
        QDateTime end;
        friend bool operator==(const DateRange &a, const DateRange &b)
        {
            return a.start == b.start && a.end == b.end;
        }
    };
    struct ShowHidden {
        bool show = false;
        friend bool operator==(const ShowHidden &, const ShowHidden &) = default;
    };
    struct SearchText {
        QString text;
        friend bool operator==(const SearchText &, const SearchText &) = default;
    };
    using Payload = std::variant<FileType, SizeRange, DateRange, ShowHidden, SearchText>;

    // The filter's case, in the order of `Payload`.
    enum class Case { fileType, sizeRange, dateRange, showHidden, searchText };

    static FileFilter fileType(const FileKind &kind) { return FileFilter(FileType{kind}); }
    static FileFilter sizeRange(qint64 min, qint64 max) { return FileFilter(SizeRange{min, max}); }
    static FileFilter dateRange(const QDateTime &start, const QDateTime &end) { return FileFilter(DateRange{start, end}); }
    static FileFilter showHidden(bool show) { return FileFilter(ShowHidden{show}); }
    static FileFilter searchText(const QString &text) { return FileFilter(SearchText{text}); }

    Case filterCase() const { return static_cast<Case>(m_payload.index()); }
    const Payload &payload() const { return m_payload; }
    // The payload when the filter is of case T, else null.
    template<typename T>
    const T *as() const { return std::get_if<T>(&m_payload); }

    bool passes(const FileItem &item) const;

    // Same case; `fileType` filters only when their kinds are equal as well.
    static bool isSameKind(const FileFilter &a, const FileFilter &b);

    friend bool operator==(const FileFilter &a, const FileFilter &b) { return a.m_payload == b.m_payload; }

private:
    explicit FileFilter(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload;
};
