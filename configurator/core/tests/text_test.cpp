/*
 * Checks the text helpers: Mac Roman conversion in both directions, line splitting, string
 * functions that count from 1, reading a leading integer, and hex output. They work on their
 * arguments alone, so no fixture is needed.
 */
#include "cvl/macroman.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"

#include <gtest/gtest.h>

using namespace cvl;

TEST(MacRoman, EveryByteRoundTripsAndKnownCharacters)
{
    // Each byte value, 0 included, must become one character of its own, or the way back could not
    // restore it.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = fromMacRoman(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toMacRoman(text), all);
    EXPECT_EQ(fromMacRoman("\x80\x8A\x9F\xA7\xDB\xF0"), QString::fromUtf8("Ää\u00fc\u00df€\uF8FF"));
    // The literal is split because the hex escape would otherwise take the "e" as a further digit.
    EXPECT_EQ(toMacRoman(QString::fromUtf8("Grüße")), QByteArray("Gr\x9f\xa7" "e"));
    EXPECT_EQ(toMacRoman(QString::fromUtf8("a\u4e00b")), QByteArray("a?b"));
}

TEST(MacRoman, LinesEndInCrLfOrCrLf)
{
    using L = QList<QByteArray>;
    // Empty input counts as one empty line, whereas a line end at the very end of the text adds
    // none.
    EXPECT_EQ(splitLines(""), L{""});
    EXPECT_EQ(splitLines("a=b\rc=d\r"), (L{"a=b", "c=d"}));
    EXPECT_EQ(splitLines("a\nb\r\nc"), (L{"a", "b", "c"}));
    EXPECT_EQ(splitLines("a\r\rb"), (L{"a", "", "b"}));
    EXPECT_EQ(splitLines("\xC4\xE0\r"), L{"\xC4\xE0"});
}

TEST(TextHelpers, OneBasedCaseInsensitive)
{
    EXPECT_EQ(text::inStr("Hello World", "world"), 7);
    // The matches start at 1, 4 and 7, so a search from 8 finds nothing and gives 0.
    EXPECT_EQ(text::inStr(8, "abcabcabc", "ABC"), 0);
    EXPECT_EQ(text::inStr(4, "abcabc", "abc"), 4);
    EXPECT_EQ(text::inStr("abc", "x"), 0);
    // Unlike inStr, inStrB distinguishes upper and lower case.
    EXPECT_EQ(text::inStrB(1, "Status2", "status2"), 0);
    EXPECT_EQ(text::mid("VPN=1,ab", 3), "N=1,ab");
    EXPECT_EQ(text::mid("abc", 2, 1), "b");
    EXPECT_EQ(text::mid("abc", 9), "");
    EXPECT_EQ(text::left("abc", 5), "abc");
    EXPECT_EQ(text::right("abc", 2), "bc");
    EXPECT_EQ(text::replaceAll("a<BR>b<br>", "<br>", "\r"), "a\rb\r");
    EXPECT_TRUE(text::same("Autoinit=", "AUTOINIT="));
    EXPECT_EQ(text::nthField("a;b;;c", ";", 3), "");
    EXPECT_EQ(text::nthField("a;b;;c", ";", 4), "c");
    EXPECT_EQ(text::countFields("", ";"), 1);
}

TEST(TextHelpers, LeadingIntegerValue)
{
    // Leading blanks are skipped, reading stops at the first character that doesn't fit, and a
    // number too large for int is capped.
    const std::pair<const char*, int> rows[] = {
        {"17", 17}, {" 42x", 42}, {"-3", -3}, {"abc", 0}, {"", 0}, {"7,5", 7}, {"99999999999", 2147483647}};
    for (const auto& [in, out] : rows)
        EXPECT_EQ(text::val(QString::fromLatin1(in)), out) << in;
}

TEST(ModulUtils, HexAndPlaceholders)
{
    EXPECT_EQ(enhexdehex::enhex(""), "");
    // Hex is taken from the Mac Roman byte, so Ä gives 80 and not its Unicode value C4.
    EXPECT_EQ(enhexdehex::enhex(QStringLiteral("A\n") + QChar(0xC4)), "410A80");
    EXPECT_EQ(ModulUtils::char_("A", 1), "41");
    EXPECT_EQ(ModulUtils::char_("A", 2), "00");
    EXPECT_EQ(ModulUtils::getMacAdress(), "000000000000");
    EXPECT_THROW(ModulUtils::readlineStreamSecure(nullptr), NilObjectException);
    TextInputStream s(QByteArray("\x80\xFF\r"));
    EXPECT_EQ(ModulUtils::readlineStreamSecure(&s).size(), 2);
    EXPECT_TRUE(s.eof());
}
