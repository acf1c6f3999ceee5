#include "filesystem/NaturalSortKey.h"

#include <array>
#include <cstring>

namespace {

constexpr char levelSeparator = 0x01;
// Starts a number; sorts after whitespace and punctuation, before letters.
constexpr unsigned char numberMarker = 0x24;

// First-level byte of each ASCII character: controls, space, punctuation in code point
// order, then letters without case. Digits never get here; they form numbers.
constexpr std::array<unsigned char, 128> makeAsciiTable()
{
    std::array<unsigned char, 128> table{};
    unsigned char next = 0x04;
    for (int c = 0; c < 128; ++c) {
        if (c < 0x20 || c == 0x7f)
            table[c] = 0x02;
        else if (c == ' ')
            table[c] = 0x03;
        else if (c >= '0' && c <= '9')
            table[c] = numberMarker;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            table[c] = static_cast<unsigned char>(numberMarker + 1 + ((c | 0x20) - 'a'));
        else
            table[c] = next++;
    }
    return table;
}

constexpr std::array<unsigned char, 128> asciiTable = makeAsciiTable();
static_assert(asciiTable['~'] == 0x23 && asciiTable['z'] == 0x3e);

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char32_t nextCodePoint(QStringView text, qsizetype *i)
{
    const char16_t c = text[(*i)++].unicode();
    if (QChar::isHighSurrogate(c) && *i < text.size() && QChar::isLowSurrogate(text[*i].unicode()))
        return QChar::surrogateToUcs4(c, text[(*i)++].unicode());
    return c;
}

int digitValue(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9' ? int(c - '0') : -1;
    return QChar::isDigit(c) ? QChar::digitValue(c) : -1;
}

// Writes to a buffer sized beforehand: every UTF-16 unit of the text gives at most
// three bytes (a digit: marker, count and digit; a BMP character: its UTF-8 bytes).
char *putUtf8(char32_t c, char *out)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xc0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out++ = char(0xe0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    } else {
        *out++ = char(0xf0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3f));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    }
    return out;
}

// A number: the marker, the count of significant digits, the digits. The count is one
// byte below 255, else 255 and the count of the rest: order-preserving and
// self-delimiting for any length. Called with `*i` at the first digit; leaves it after
// the last.
char *putNumber(QStringView text, qsizetype *i, char *out)
{
    *out++ = char(numberMarker);
    char *const countAt = out++;
    char *const digits = out;
    while (*i < text.size()) {
        qsizetype j = *i;
        const int value = digitValue(nextCodePoint(text, &j));
        if (value < 0)
            break;
        *i = j;
        if (value == 0 && out == digits)
            continue;
        *out++ = char('0' + value);
    }
    size_t length = size_t(out - digits);
    if (length < 0xff) {
        *countAt = char(length);
        return out;
    }
    // Rare: make room for the longer count.
    const size_t extra = length / 0xff;
    std::memmove(digits + extra, digits, length);
    char *count = countAt;
    while (length >= 0xff) {
        *count++ = char(0xff);
        length -= 0xff;
    }
    *count = char(length);
    return out + extra;
}

char *putFirstLevel(QStringView text, char *out)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            if (unit >= '0' && unit <= '9') {
                out = putNumber(text, &i, out);
            } else {
                *out++ = char(asciiTable[unit]);
                ++i;
            }
            continue;
        }
        qsizetype j = i;
        const char32_t c = nextCodePoint(text, &j);
        if (digitValue(c) >= 0) {
            out = putNumber(text, &i, out);
            continue;
        }
        i = j;
        if (c == 0xdf) { // ß, which simple case folding keeps
            *out++ = char(asciiTable['s']);
            *out++ = char(asciiTable['s']);
        } else if (!QChar::isMark(c)) {
            out = putUtf8(c, out);
        }
    }
    return out;
}

} // namespace

void NaturalSortKey::append(const QString &text, std::string *out)
{
    const size_t start = out->size();
    if (isAscii(text)) {
        out->resize(start + 4 * size_t(text.size()) + 1);
        char *p = putFirstLevel(text, out->data() + start);
        *p++ = levelSeparator;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            *p++ = char(u >= 'A' && u <= 'Z' ? u | 0x20 : u);
        }
        out->resize(size_t(p - out->data()));
        return;
    }
    const QString folded = text.toCaseFolded();
    // Compatibility decomposition splits accents (dropped above) from their letters
    // and maps ligatures and full-width forms to plain ones.
    const QString base = folded.normalized(QString::NormalizationForm_KD);
    out->resize(start + 3 * size_t(base.size() + folded.size()) + 1);
    char *p = putFirstLevel(base, out->data() + start);
    *p++ = levelSeparator;
    for (qsizetype i = 0; i < folded.size();)
        p = putUtf8(nextCodePoint(folded, &i), p);
    out->resize(size_t(p - out->data()));
}

std::string NaturalSortKey::make(const QString &text)
{
    std::string key;
    key.reserve(size_t(2 * text.size() + 8));
    append(text, &key);
    return key;
}

int NaturalSortKey::compare(const QString &a, const QString &b)
{
    const int c = make(a).compare(make(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
