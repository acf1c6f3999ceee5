#include "git/GitRefNameText.h"

#include <gtest/gtest.h>

namespace {

TEST(GitRefNameText, EveryByteComesBackAndUtf8ReadsAsItself)
{
    const struct {
        QByteArray bytes;
        QString shown; // as a row shows it
    } cases[] = {
        {"main", "main"},
        {"", ""},
        {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
        {"br\xE9nch", "br\\xE9nch"},                             // Latin-1
        {"br\xE8nch", "br\\xE8nch"},                             // its look-alike once decoded with replacement
        {"x\xC3", "x\\xC3"},                                     // a cut two-byte character
        {"\xC0\xAF", "\\xC0\\xAF"},                              // an overlong slash
        {"\xED\xB2\x80", "\\xED\\xB2\\x80"},                     // a surrogate written as UTF-8
        {"\xF0\x9F\x98\x80/\xFF", QString::fromUtf8("\xF0\x9F\x98\x80") + "/\\xFF"}, // past the first plane, then a stray byte
        {"\xEF\xBB\xBF" "a", "\\uFEFFa"},                                   // a byte order mark is a character of the name
        {"\xFF\xEF\xBB\xBF" "a", "\\xFF\\uFEFFa"},
    };
    for (const auto &c : cases) {
        const QString text = GitRefNameText::fromBytes(c.bytes);
        EXPECT_EQ(GitRefNameText::toBytes(text), c.bytes) << c.bytes.toHex().toStdString();
        EXPECT_EQ(GitRefNameText::visible(text), c.shown) << c.bytes.toHex().toStdString();
        if (QString::fromUtf8(c.bytes).toUtf8() == c.bytes) {
            EXPECT_EQ(text, QString::fromUtf8(c.bytes)) << "valid UTF-8 is plain text";
        }
    }
    EXPECT_NE(GitRefNameText::fromBytes("br\xE9nch"), GitRefNameText::fromBytes("br\xE8nch"));
    // A real character past the first plane whose low half lies in the escape range stays whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x80"); // U+1F4C0: D83D DCC0
    EXPECT_EQ(GitRefNameText::toBytes(emoji), emoji.toUtf8());
}

} // namespace
