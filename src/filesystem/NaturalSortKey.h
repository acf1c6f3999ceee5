#pragma once

#include "filesystem/LargeBufferAllocator.h"

#include <QLocale>
#include <QString>

#include <memory>
#include <string>

struct UCollator;

// Sort keys back to back, as one run of a sort of a large listing makes them.
using SortKeyBuffer = std::basic_string<char, std::char_traits<char>, LargeBufferAllocator<char>>;

// Sort keys for file names in the user's locale: comparing two keys byte by byte gives the
// natural, case-insensitive order of the names as the locale collates them ("file2" before
// "file10", "apple" before "Banana", and in Swedish "zebra" before "äpple").
//
// A key is the locale's collation key (ICU, numeric ordering, base letters then accents,
// case ignored), a zero byte, then the case-folded name, which only orders names the
// collator finds equal ("file01" before "file1"). Names that differ only in case have
// equal keys. Digit runs count by their value up to 254 significant digits.
//
// One object is not to be used by two threads at once; copies are independent.
class NaturalSortKey
{
public:
    // The collation of the current default locale (QLocale(); for the system locale, LC_COLLATE).
    NaturalSortKey();
    explicit NaturalSortKey(const QLocale &locale);
    ~NaturalSortKey();
    NaturalSortKey(const NaturalSortKey &other);
    NaturalSortKey &operator=(const NaturalSortKey &other);

    // Appends the key of `text` to `out`.
    void append(const QString &text, std::string *out) const;
    void append(const QString &text, SortKeyBuffer *out) const;
    std::string key(const QString &text) const;

    // Keys by the current default locale, through one object per thread.
    static std::string make(const QString &text);
    // -1, 0 or +1.
    static int compare(const QString &a, const QString &b);

private:
    template<typename String>
    void appendKey(const QString &text, String *out) const;

    struct CollatorDeleter {
        void operator()(UCollator *collator) const;
    };
    std::unique_ptr<UCollator, CollatorDeleter> m_collator;
};
