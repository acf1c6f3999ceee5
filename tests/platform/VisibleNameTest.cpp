#include "platform/VisibleName.h"

#include <gtest/gtest.h>

namespace {

// Names that would read as something else, or as nothing, if shown as they are.
TEST(VisibleNameTest, CharactersThatHideOrReorderTextAreMarked)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        // "rlo-" U+202E "txt.exe" reads as "rlo-exe.txt" when drawn as it is.
        {"rlo-\xe2\x80\xaetxt.exe", "rlo-\\u202Etxt.exe"},
        {"\xe2\x80\x8f" "a\xe2\x81\xa6" "b\xe2\x81\xa9", "\\u200Fa\\u2066b\\u2069"}, // a mark, an isolate
        {"zero\xe2\x80\x8bwidth", "zero\\u200Bwidth"},
        {"\xef\xbb\xbfmark", "\\uFEFFmark"},
        {"soft\xc2\xadhyphen", "soft\\u00ADhyphen"},
        {"c1\xc2\x85", "c1\\u0085"},
        {"fill\xe3\x85\xa4", "fill\\u3164"},
        {"tag\xf3\xa0\x81\x81", "tag\\U000E0041"},
        {"a\xe2\x80\x8d" "b", "a\\u200Db"},
        // Scripts written right to left, accents and composed emoji are text, not tricks.
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt", QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt")},
        {"e\xcc\x81", QString::fromUtf8("e\xcc\x81")},
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", QString::fromUtf8("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9")},
        // Bytes and control characters keep their escapes beside the marks.
        {"x\xff\xe2\x80\xae\n", QString::fromUtf8("x\\xFF\\u202E\xe2\x86\xb5")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VisibleName::of(c.bytes), c.shown) << c.bytes.toPercentEncoding().constData();
        // Text that is already decoded gets the same marks (QString::fromUtf8 would drop a leading BOM).
        if (!c.bytes.contains('\xff')) {
            const QString text = QString::fromUtf8(QByteArray("x") + c.bytes).mid(1);
            EXPECT_EQ(VisibleName::of(text), c.shown) << c.bytes.toPercentEncoding().constData();
        }
    }
}

// A name edited from its shown text keeps the bytes that are not UTF-8 where the user left them;
// every other mark, and text that only looks like one, is the name as it reads.
TEST(VisibleNameTest, ShownTextReadsBackAsTheBytesThatHaveNoText)
{
    const struct {
        QString shown;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {QStringLiteral("caf\\xE9 2.txt"), QByteArray("caf\xE9 2.txt")},
        {QStringLiteral("bad\\xFF\\xFEname 1"), QByteArray("bad\xFF\xFEname 1")},
        {QStringLiteral("x\\xFF\\u202E"), QByteArray("x\xFF\\u202E")},
        {QString::fromUtf8("line\xe2\x86\xb5" "break 2"), QByteArray("line\xe2\x86\xb5" "break 2")},
        {QStringLiteral("tab\\x09name"), QByteArray("tab\\x09name")},
        {QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.txt"), QByteArray("\xe6\x97\xa5\xe6\x9c\xac.txt")},
        {QString(), QByteArray()},
        // A byte below 0x80 is text; lower-case or cut digits are no mark.
        {QStringLiteral("a\\x41"), QByteArray("a\\x41")},
        {QStringLiteral("a\\xe9"), QByteArray("a\\xe9")},
        {QStringLiteral("cut\\xE"), QByteArray("cut\\xE")},
        {QStringLiteral("C:\\users\\x"), QByteArray("C:\\users\\x")},
        // Characters past the first plane stay whole beside a mark, also one whose second half
        // (U+DCC1 of U+1F4C1) lies where the units that stand for bytes lie.
        {QString::fromUtf8("\xf0\x9f\x93\x81\\xE9\xf0\x9f\x98\x80"), QByteArray("\xf0\x9f\x93\x81\xE9\xf0\x9f\x98\x80")},
        {QString::fromUtf8("\\xE9\\xFF\xf0\x9f\x93\x81"), QByteArray("\xE9\xFF\xf0\x9f\x93\x81")},
        // Bytes that would show as other text: "\xC3\xA9" is "é".
        {QStringLiteral("\\xC3\\xA9"), std::nullopt},
        // No name shows as a lone surrogate, whether a unit standing for a byte or half a character.
        {QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral("\\xE9"), std::nullopt},
        {QChar(0xD83D) + QStringLiteral("\\xE9"), std::nullopt},
        {QStringLiteral("\\xE9") + QChar(0xDCC1), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VisibleName::bytesOf(c.shown), c.bytes) << c.shown.toStdString();
}

} // namespace
