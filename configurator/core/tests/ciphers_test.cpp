/*
 * Checks the RC4 stream cipher against published vectors and the PIN scrambler against its text
 * format. The RC4 tests also compare one long run with split runs to show that the keystream
 * position is kept between calls. The scrambler tests encode digits with a given second, decode
 * them again, and then damage or forge encoded texts, for which the decoder must answer "LEER".
 */
#include "cvl/cryptutils.h"
#include "cvl/macroman.h"
#include "cvl/rc4.h"

#include <gtest/gtest.h>

#include <random>

using namespace cvl;

namespace {

// RFC 6229 test vectors: key, then (offset, 16 bytes of keystream).
struct Rfc6229Row {
    const char* key;
    std::vector<std::pair<int, const char*>> stream;
};

const Rfc6229Row kRfc6229[] = {
    {"0102030405",
     {{0, "b2396305f03dc027ccc3524a0a1118a8"},
      {16, "6982944f18fc82d589c403a47a0d0919"},
      {240, "28cb1132c96ce286421dcaadb8b69eae"},
      {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {1520, "3294f744d8f9790507e70f62e5bbceea"},
      {1536, "d8729db41882259bee4f825325f5a130"},
      {4096, "ff25b58995996707e51fbdf08b34d875"}}},
    {"01020304050607", {{0, "293f02d47f37c9b633f2af5285feb46b"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {240, "065902e4b620f6cc36c8589f66432f2b"},
      {256, "d39d566bc6bce3010768151549f3873f"},
      {1520, "b40110c4190b5622a96116b0017ed297"},
      {1536, "ffa0b514647ec04f6306b892ae661181"},
      {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
};

}  // namespace

TEST(RC4, MatchesRfc6229Vectors)
{
    for (const auto& row : kRfc6229) {
        RC4 rc4(QByteArray::fromHex(row.key));
        // Zero bytes enciphered give the keystream; 4112 bytes pass through many 255-byte blocks.
        const QByteArray stream = rc4.crypt(QByteArray(4112, '\0'));
        // 4112 is 4096 + 16, the end of the last vector; a shorter result would make the slices
        // below meaningless.
        ASSERT_EQ(stream.size(), 4112);
        for (const auto& [offset, hex] : row.stream)
            EXPECT_EQ(stream.mid(offset, 16).toHex(), QByteArray(hex)) << row.key << " @" << offset;
    }
}

TEST(RC4, KeystreamContinuesAcrossCallsAndBlocks)
{
    const QByteArray key("Key");
    QByteArray text;
    // The value wraps at 256, and since 7 is odd the text contains each byte value, zero included.
    for (int i = 0; i < 1000; ++i)
        text += char(i * 7);
    const QByteArray whole = RC4(key).crypt(text);

    // The cuts lie near both ends of the text and around the 255-byte block limit, where a lost or
    // repeated keystream byte would show.
    for (int split : {0, 1, 254, 255, 256, 510, 999}) {
        RC4 piecewise(key);
        QByteArray joined = piecewise.crypt(text.left(split));
        EXPECT_TRUE(piecewise.crypt(QByteArray()).isEmpty());  // the empty text leaves the keystream alone
        joined += piecewise.crypt(text.mid(split));
        EXPECT_EQ(joined, whole) << split;
    }
    EXPECT_EQ(RC4(key).crypt(whole), text);
    // init restarts the keystream
    RC4 again(key);
    // Uses up 1000 keystream bytes, so the next result matches only if init really starts over.
    again.crypt(text);
    again.init(key);
    EXPECT_EQ(again.crypt(text), whole);
    // blockcrypt takes at most one block
    EXPECT_EQ(RC4(key).blockcrypt(text).size(), 255);
}

TEST(Scrambler, LayoutAndTimeDependence)
{
    const QString a = CryptUtils::F_CryptString(QStringLiteral("1234"), 7);
    const QString b = CryptUtils::F_CryptString(QStringLiteral("1234"), 8);
    // 14 scrambled bytes, a quote and a four-digit sum make 19; 14 bytes from 128 to 255 add up to
    // 1792 to 3570, which is four digits in each case.
    ASSERT_EQ(a.size(), 19);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[14], QChar(u'\''));
    const QByteArray bytes = toMacRoman(a);
    int sum = 0;
    for (int i = 0; i < 14; ++i) {
        EXPECT_GE(static_cast<unsigned char>(bytes[i]), 128) << i;
        sum += static_cast<unsigned char>(bytes[i]);
    }
    EXPECT_EQ(bytes.mid(15), QByteArray::number(sum));
    EXPECT_EQ(CryptUtils::F_DecryptString(a), "1234");
    EXPECT_EQ(CryptUtils::F_DecryptString(b), "1234");
}

TEST(Scrambler, RoundTripsDigitStringsOfEveryLengthAtEverySecond)
{
    // Every string of up to five digits, at two seconds.
    for (int len = 0; len <= 5; ++len) {
        int count = 1;
        for (int i = 0; i < len; ++i)
            count *= 10;
        for (int v = 0; v < count; ++v) {
            // For length 0 the number is still "0", so right(0) is what makes it the empty string.
            const QString digits = QString::number(v).rightJustified(len, u'0').right(len);
            for (int s : {0, 59})
                ASSERT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString(digits, s)), digits) << s;
        }
    }
    // Lengths 6 to 8: each digit at each position (a position's character depends only on its digit),
    // at every second, plus random strings.
    for (int len = 6; len <= 8; ++len)
        for (int pos = 0; pos < len; ++pos)
            for (int d = 0; d <= 9; ++d)
                for (int s = 0; s < 60; ++s) {
                    QString digits(len, u'5');
                    digits[pos] = QChar(u'0' + d);
                    ASSERT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString(digits, s)), digits);
                }
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(42);
    for (int i = 0; i < 20000; ++i) {
        const QString digits = QString::number(rng() % 100000000).rightJustified(8, u'0');
        ASSERT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString(digits, int(rng() % 60))), digits);
    }
}

TEST(Scrambler, InputRules)
{
    // Digits after the eighth are dropped.
    EXPECT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString("123456789", 3)), "12345678");
    // A character that is no digit is encoded as 0.
    EXPECT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString("12a4", 3)), "1204");
    const QString empty = CryptUtils::F_CryptString(QString(), 3);
    EXPECT_EQ(empty.size(), 19);
    // An empty PIN is valid and differs from the "LEER" of a refused text.
    EXPECT_EQ(CryptUtils::F_DecryptString(empty), "");
    EXPECT_EQ(CryptUtils::F_DecryptString(CryptUtils::F_CryptString(QStringLiteral("0815"))), "0815");
}

// Changes one byte at a time and keeps the old sum, with 255 wrong values at each of 14 positions.
// One changed byte must shift the sum, so no such text can still fit.
TEST(Scrambler, AnyChangeToACheckedByteGivesLeer)
{
    for (const QString& pin : {QStringLiteral("0000"), QStringLiteral("98765432"), QString()}) {
        const QByteArray good = toMacRoman(CryptUtils::F_CryptString(pin, 31));
        for (int pos = 0; pos < 14; ++pos)
            for (int b = 0; b < 256; ++b) {
                if (b == static_cast<unsigned char>(good[pos]))
                    continue;
                QByteArray bad = good;
                bad[pos] = char(b);
                ASSERT_EQ(CryptUtils::F_DecryptString(fromMacRoman(bad)), "LEER") << pos << " " << b;
            }
    }
}

TEST(Scrambler, DecoderRefusesAnythingButDigitsWithAValidSum)
{
    EXPECT_EQ(CryptUtils::F_DecryptString("LEER"), "LEER");
    EXPECT_EQ(CryptUtils::F_DecryptString(""), "LEER");
    const QString good = CryptUtils::F_CryptString("1234", 5);
    // One character short, then one too many: the length must be exactly 19.
    EXPECT_EQ(CryptUtils::F_DecryptString(good.left(18)), "LEER");
    EXPECT_EQ(CryptUtils::F_DecryptString(good + u'1'), "LEER");

    // Crafted texts whose check sum is right but whose content is not a 0-8 digit PIN: a length
    // byte of 9 or more, and "digits" that would decode to quotes and CR.
    auto withSum = [](QByteArray head) {
        // Recomputes the sum so that the forged texts pass that check and are refused for their
        // content.
        int sum = 0;
        for (char c : head)
            sum += static_cast<unsigned char>(c);
        return fromMacRoman(head + '\'' + QByteArray::number(sum));
    };
    QByteArray tooLong = toMacRoman(good).left(14);
    // Byte 4 carries the length, 4 for "1234"; adding 5 gives 9, one more than the limit of 8.
    tooLong[4] = char(static_cast<unsigned char>(tooLong[4]) + 5);  // n = 9
    EXPECT_EQ(CryptUtils::F_DecryptString(withSum(tooLong)), "LEER");
    QByteArray quote = toMacRoman(good).left(14);
    // Bytes 5 to 8 hold the digits. '"' is 14 below '0', so it goes in as digit value -14,
    // together with its position and the second 5 used for good.
    for (int i = 1; i <= 4; ++i)
        quote[4 + i] = char(((i + ('"' - '0') + 5) ^ 0x5A) + 128);  // decodes to '"' without the check
    EXPECT_EQ(CryptUtils::F_DecryptString(withSum(quote)), "LEER");
    QByteArray low = toMacRoman(good).left(14);
    // 13 lies below 128, the lowest value the encoder puts in these places.
    low[5] = '\r';
    EXPECT_EQ(CryptUtils::F_DecryptString(withSum(low)), "LEER");
}
