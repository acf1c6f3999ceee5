#pragma once

#include "git/GitDiffLine.h"

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// The lines of one hunk, kept compactly: their bytes one after another in one buffer, which the
// hunks of a file share, and a record of twelve bytes per line, so a large diff is held at little
// more than its own size. A value: copies are cheap and share the buffer; appending to a list
// that shares it first copies the list's own lines.
class GitDiffLines
{
public:
    GitDiffLines() = default;
    GitDiffLines(std::initializer_list<GitDiffLine> lines);

    qsizetype size() const { return qsizetype(m_end - m_begin); }
    bool isEmpty() const { return m_end == m_begin; }
    // The line at `index` (0 <= index < size()); its bytes live as long as this list.
    GitDiffLine at(qsizetype index) const;
    GitDiffLine operator[](qsizetype index) const { return at(index); }
    void append(const GitDiffLine &line);

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GitDiffLine;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = GitDiffLine;

        const_iterator() = default;
        GitDiffLine operator*() const { return m_lines->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }

    private:
        friend class GitDiffLines;
        const_iterator(const GitDiffLines *lines, qsizetype index) : m_lines(lines), m_index(index) {}
        const GitDiffLines *m_lines = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    friend bool operator==(const GitDiffLines &a, const GitDiffLines &b);

    // Writes the hunks of one file into one shared buffer: append a hunk's lines, then take()
    // them as that hunk's list. Lists taken are not read while the writer still appends.
    class Writer
    {
    public:
        Writer();
        // Room for `lines` lines of `bytes` bytes in all, when known beforehand.
        void reserve(qsizetype lines, qsizetype bytes);
        void append(GitDiffLineType type, QByteArrayView raw, int lineNumber);
        // The lines appended since the last take().
        GitDiffLines take();

    private:
        std::shared_ptr<struct GitDiffLinesStorage> m_storage;
        quint32 m_taken = 0;
    };

private:
    std::shared_ptr<const struct GitDiffLinesStorage> m_storage;
    quint32 m_begin = 0; // records of this list in the storage
    quint32 m_end = 0;
};

// The storage behind GitDiffLines (here so that the inline members above can see it).
struct GitDiffLinesStorage {
    struct Record {
        quint32 offset = 0; // into bytes; a line ends where the next record's bytes begin
        qint32 lineNumber = 0;
        GitDiffLineType type = GitDiffLineType::context;
    };
    QByteArray bytes;
    std::vector<Record> records;

    QByteArrayView lineBytes(quint32 record) const
    {
        const quint32 from = records[record].offset;
        const quint32 to = record + 1 < records.size() ? records[record + 1].offset : quint32(bytes.size());
        return QByteArrayView(bytes.constData() + from, qsizetype(to - from));
    }
};

inline GitDiffLine GitDiffLines::at(qsizetype index) const
{
    const quint32 record = m_begin + quint32(index);
    const GitDiffLinesStorage::Record &line = m_storage->records[record];
    return GitDiffLine{line.type, m_storage->lineBytes(record), line.lineNumber};
}
