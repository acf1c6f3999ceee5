#include "filesystem/NaturalSortKey.h"

#include <unicode/ucol.h>

namespace {

// ICU's name for a locale; the C locale collates as ICU's root.
std::string icuLocaleName(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return "root";
    return locale.name().toStdString();
}

UCollator *openCollator(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(icuLocaleName(locale).c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("root", &status);
    }
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Case-insensitive: base letters and accents decide; digit runs count by value;
    // spaces and punctuation are characters like any other.
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

template<typename String>
void putUtf8(char32_t c, String *out)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xc0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out->push_back(char(0xe0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(char(0x80 | (c & 0x3f)));
    } else {
        out->push_back(char(0xf0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(char(0x80 | (c & 0x3f)));
    }
}

// The case-folded name in UTF-8, ASCII without a detour through a folded copy.
template<typename String>
void appendFolded(const QString &text, String *out)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            out->push_back(char(u >= 'A' && u <= 'Z' ? u | 0x20 : u));
        }
        return;
    }
    const QString folded = text.toCaseFolded();
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), folded[++i].unicode());
        putUtf8(c, out);
    }
}

} // namespace

void NaturalSortKey::CollatorDeleter::operator()(UCollator *collator) const
{
    ucol_close(collator);
}

NaturalSortKey::NaturalSortKey() : NaturalSortKey(QLocale().collation()) {}

NaturalSortKey::NaturalSortKey(const QLocale &locale) : m_collator(openCollator(locale)) {}

NaturalSortKey::~NaturalSortKey() = default;

NaturalSortKey::NaturalSortKey(const NaturalSortKey &other)
{
    if (other.m_collator) {
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(ucol_clone(other.m_collator.get(), &status));
        if (U_FAILURE(status))
            m_collator.reset();
    }
}

NaturalSortKey &NaturalSortKey::operator=(const NaturalSortKey &other)
{
    if (this != &other)
        *this = NaturalSortKey(other);
    return *this;
}

void NaturalSortKey::append(const QString &text, std::string *out) const
{
    appendKey(text, out);
}

void NaturalSortKey::append(const QString &text, SortKeyBuffer *out) const
{
    appendKey(text, out);
}

template<typename String>
void NaturalSortKey::appendKey(const QString &text, String *out) const
{
    if (m_collator) {
        const size_t start = out->size();
        // A key rarely needs more than three bytes per character.
        size_t room = 3 * size_t(text.size()) + 16;
        for (;;) {
            out->resize(start + room);
            const int32_t length = ucol_getSortKey(m_collator.get(), reinterpret_cast<const UChar *>(text.utf16()),
                                                   int32_t(text.size()), reinterpret_cast<uint8_t *>(out->data() + start),
                                                   int32_t(room));
            if (length <= 0) {
                out->resize(start);
                break;
            }
            if (size_t(length) <= room) {
                // The key ends in its own zero byte, which here separates it from the folded name.
                out->resize(start + size_t(length));
                break;
            }
            room = size_t(length);
        }
    }
    appendFolded(text, out);
}

std::string NaturalSortKey::key(const QString &text) const
{
    std::string result;
    append(text, &result);
    return result;
}

std::string NaturalSortKey::make(const QString &text)
{
    struct PerThread {
        QString localeName;
        std::unique_ptr<NaturalSortKey> keys;
    };
    thread_local PerThread current;
    const QLocale locale = QLocale().collation();
    if (!current.keys || current.localeName != locale.name()) {
        current.localeName = locale.name();
        current.keys = std::make_unique<NaturalSortKey>(locale);
    }
    return current.keys->key(text);
}

int NaturalSortKey::compare(const QString &a, const QString &b)
{
    const int c = make(a).compare(make(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
