#include "platform/NativePath.h"

#include <gtest/gtest.h>

namespace {

TEST(NativePathTest, VisibleNamesTellLookAlikesApartAndStayOnOneLine)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xc3\xa9.txt", QString::fromUtf8("caf\xc3\xa9.txt")},
        {"bad\xff.txt", "bad\\xFF.txt"},
        {"bad\xef\xbf\xbd.txt", QString::fromUtf8("bad\xef\xbf\xbd.txt")},
        {"a\nb.txt", QString::fromUtf8("a\xe2\x86\xb5" "b.txt")},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7F"},
        {"\xc0\xaf", "\\xC0\\xAF"},         // an overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"cut\xe2\x82", "cut\\xE2\\x82"},    // a sequence cut short
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NativePath::visibleName(c.bytes), c.shown) << c.bytes.toPercentEncoding().constData();
    EXPECT_NE(NativePath::visibleName("bad\xff.txt"), NativePath::visibleName("bad\xef\xbf\xbd.txt"));
}

} // namespace
