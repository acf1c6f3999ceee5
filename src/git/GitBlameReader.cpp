#include "git/GitBlameReader.h"

namespace {

bool isHexadecimal(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

qint64 number(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

QString decoded(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes); // invalid sequences become U+FFFD
}

// The next space-separated field of `text`, which loses it and the space.
QByteArrayView field(QByteArrayView &text)
{
    const qsizetype space = text.indexOf(' ');
    const QByteArrayView first = space < 0 ? text : text.first(space);
    text = space < 0 ? QByteArrayView() : text.sliced(space + 1);
    return first;
}

} // namespace

GitBlameReader::GitBlameReader(QByteArray output) : m_output(std::move(output)) {}

qsizetype GitBlameReader::read(qsizetype count, QList<Line> &lines, QStringList &texts)
{
    qsizetype read = 0;
    const QByteArrayView all(m_output);
    while (read < count && m_position < all.size()) {
        const qsizetype end = all.indexOf('\n', m_position);
        const QByteArrayView line = all.sliced(m_position, (end < 0 ? all.size() : end) - m_position);
        m_position = end < 0 ? all.size() : end + 1;
        if (porcelainLine(line, lines, texts))
            ++read;
    }
    return read;
}

bool GitBlameReader::porcelainLine(QByteArrayView line, QList<Line> &lines, QStringList &texts)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith('\t')) {
        endDescription();
        lines.append({m_current, m_finalLine, m_sourceLine});
        texts.append(decoded(line.sliced(1)));
        return true;
    }
    describe(line);
    return false;
}

template<typename OnLine>
void GitBlameReader::wholeLines(QByteArrayView chunk, OnLine onLine)
{
    // The output's own bytes are read in place; only a line cut by the piece's end is copied.
    qsizetype position = 0;
    if (!m_output.isEmpty()) {
        const qsizetype end = chunk.indexOf('\n');
        if (end < 0) {
            m_output.append(chunk);
            return;
        }
        m_output.append(chunk.first(end));
        onLine(QByteArrayView(m_output));
        m_output.clear();
        position = end + 1;
    }
    while (position < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', position);
        if (end < 0) {
            m_output = chunk.sliced(position).toByteArray();
            return;
        }
        onLine(chunk.sliced(position, end - position));
        position = end + 1;
    }
}

void GitBlameReader::read(QByteArrayView chunk, QList<Line> &lines, QStringList &texts)
{
    wholeLines(chunk, [&](QByteArrayView line) { porcelainLine(line, lines, texts); });
}

void GitBlameReader::finish(QList<Line> &lines, QStringList &texts)
{
    if (!m_output.isEmpty())
        porcelainLine(m_output, lines, texts);
    m_output.clear();
    endDescription();
}

void GitBlameReader::readRanges(QList<Range> &ranges)
{
    const QByteArrayView all(m_output);
    while (m_position < all.size()) {
        const qsizetype end = all.indexOf('\n', m_position);
        const QByteArrayView line = all.sliced(m_position, (end < 0 ? all.size() : end) - m_position);
        m_position = end < 0 ? all.size() : end + 1;
        rangeLine(line, ranges);
    }
    endDescription();
    closeRange(ranges);
}

void GitBlameReader::readRanges(QByteArrayView chunk, QList<Range> &ranges)
{
    wholeLines(chunk, [&](QByteArrayView line) { rangeLine(line, ranges); });
}

void GitBlameReader::finishRanges(QList<Range> &ranges)
{
    if (!m_output.isEmpty())
        rangeLine(m_output, ranges);
    m_output.clear();
    endDescription();
    closeRange(ranges);
}

void GitBlameReader::closeRange(QList<Range> &ranges)
{
    if (m_rangeOpen && m_current >= 0)
        ranges.append({m_current, m_finalLine, m_sourceLine, m_runLength});
    m_rangeOpen = false;
}

void GitBlameReader::rangeLine(QByteArrayView line, QList<Range> &ranges)
{
    // A run starts with a header line that has its length. Its origin is settled by the
    // "filename" line, which incremental output always has; porcelain output leaves it out when
    // the commit was described before under one path only, and then the run's first text says
    // the description is over.
    if (line.startsWith('\t')) {
        endDescription();
        closeRange(ranges);
        return;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    // The header of a run's further line in porcelain output ("<hash> <source> <final>")
    // adds nothing to the run: passed over without looking its commit up.
    if (line.size() > 41 && line[40] == ' ' && line.sliced(41).count(' ') == 1 && isHexadecimal(line.first(40)))
        return;
    if (describe(line)) {
        closeRange(ranges);
    } else if (line.size() >= 41 && line[40] == ' ' && m_runLength > 0 && isHexadecimal(line.first(40))) {
        closeRange(ranges);
        m_rangeOpen = true;
    }
}

void GitBlameReader::endDescription()
{
    if (!m_describing)
        return;
    m_origins.append(std::move(*m_describing));
    m_describing.reset();
}

bool GitBlameReader::describe(QByteArrayView line)
{
    if (line.size() >= 41 && line[40] == ' ' && isHexadecimal(line.first(40))) {
        QByteArrayView rest = line;
        const QString hash = QString::fromLatin1(field(rest));
        const QByteArrayView source = field(rest), final = field(rest), length = field(rest);
        if (source.isEmpty() || final.isEmpty())
            return false;
        m_sourceLine = number(source);
        m_finalLine = number(final);
        m_runLength = number(length);
        // A description that never ended (output out of order) ends here.
        endDescription();
        const auto known = m_lastOrigin.constFind(hash);
        if (known != m_lastOrigin.cend()) {
            m_current = *known;
        } else {
            m_current = qint32(m_origins.size());
            m_describing = Origin{hash, QString(), QString(), QDateTime::currentDateTimeUtc(), std::nullopt};
            m_lastOrigin.insert(hash, m_current);
        }
        return false;
    }
    if (m_current < 0)
        return false;
    Origin &origin = m_describing ? *m_describing : m_origins[m_current];
    if (line.startsWith("author ")) {
        ++m_describedRead;
        origin.author = decoded(line.sliced(7));
    } else if (line.startsWith("author-mail ")) {
        QString mail = decoded(line.sliced(12));
        while (mail.startsWith(QLatin1Char('<')))
            mail.remove(0, 1);
        while (mail.endsWith(QLatin1Char('>')))
            mail.chop(1);
        origin.authorEmail = mail;
    } else if (line.startsWith("author-time ")) {
        bool ok = false;
        const qint64 seconds = line.sliced(12).toLongLong(&ok);
        if (ok)
            origin.authorTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    } else if (line.startsWith("filename ")) {
        const QString name = decoded(line.sliced(9));
        if (!origin.filename) {
            origin.filename = name;
            m_byPath.insert({origin.commitHash, name}, m_current);
            endDescription();
        } else if (*origin.filename != name) {
            // The same commit under another path (a file that was copied or renamed).
            const std::pair<QString, QString> key{origin.commitHash, name};
            auto found = m_byPath.constFind(key);
            if (found == m_byPath.cend()) {
                Origin other = origin;
                other.filename = name;
                m_origins.append(other);
                found = m_byPath.insert(key, qint32(m_origins.size() - 1));
            }
            m_current = *found;
            m_lastOrigin.insert(key.first, m_current);
        }
        return true;
    }
    return false;
}
