#include "git/GitDiffLines.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// A file's lines share one buffer up to this size; a larger one goes on in a new buffer at
// the next hunk, so offsets always fit their 32 bits.
constexpr qsizetype SharedBufferLimit = qsizetype(1) << 30;

void appendTo(GitDiffLinesStorage &storage, GitDiffLineType type, QByteArrayView raw, int lineNumber)
{
    if (storage.bytes.size() + raw.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::length_error("diff hunk too large");
    storage.records.push_back({quint32(storage.bytes.size()), lineNumber, type});
    const char *begin = storage.bytes.constData();
    if (raw.data() >= begin && raw.data() < begin + storage.bytes.size())
        storage.bytes.append(raw.toByteArray()); // one of its own lines, which growing may move
    else
        storage.bytes.append(raw);
}

} // namespace

GitDiffLines::GitDiffLines(std::initializer_list<GitDiffLine> lines)
{
    for (const GitDiffLine &line : lines)
        append(line);
}

void GitDiffLines::append(const GitDiffLine &line)
{
    // Only a list that owns its storage alone and ends where the storage ends grows in place;
    // any other first takes a copy of its own lines.
    const bool inPlace = m_storage && m_storage.use_count() == 1 && m_end == m_storage->records.size();
    if (!inPlace) {
        auto own = std::make_shared<GitDiffLinesStorage>();
        for (qsizetype i = 0; i < size(); ++i) {
            const GitDiffLine old = at(i);
            appendTo(*own, old.type, old.raw, old.lineNumber);
        }
        m_storage = own;
        m_begin = 0;
        m_end = quint32(own->records.size());
    }
    // The sole owner may change its storage.
    auto &storage = const_cast<GitDiffLinesStorage &>(*m_storage);
    appendTo(storage, line.type, line.raw, line.lineNumber);
    ++m_end;
}

bool operator==(const GitDiffLines &a, const GitDiffLines &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

GitDiffLines::Writer::Writer() : m_storage(std::make_shared<GitDiffLinesStorage>()) {}

void GitDiffLines::Writer::reserve(qsizetype lines, qsizetype bytes)
{
    m_storage->records.reserve(size_t(lines));
    m_storage->bytes.reserve(std::min(bytes, SharedBufferLimit));
}

void GitDiffLines::Writer::append(GitDiffLineType type, QByteArrayView raw, int lineNumber)
{
    appendTo(*m_storage, type, raw, lineNumber);
}

GitDiffLines GitDiffLines::Writer::take()
{
    GitDiffLines lines;
    lines.m_storage = m_storage;
    lines.m_begin = m_taken;
    lines.m_end = quint32(m_storage->records.size());
    m_taken = lines.m_end;
    if (m_storage->bytes.size() > SharedBufferLimit) {
        m_storage = std::make_shared<GitDiffLinesStorage>();
        m_taken = 0;
    }
    return lines;
}
