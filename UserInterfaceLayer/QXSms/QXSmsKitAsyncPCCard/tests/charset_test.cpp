/*
 * Checks the character tables and the small helpers that convert between GSM codes, Unicode, Mac
 * OS Roman and the hex text of messages. Some tests use values written here, others take cases
 * from gsm-charsets.json and select them by their kind. The lookups return 0x3F both for a
 * question mark and for a character they do not have, so an expected 0x3F has two meanings below.
 */
#include "smskit/gsmcharset.h"

#include "testdata.h"

#include <gtest/gtest.h>

using namespace smskit;

TEST(GsmAlphabet, AtSignIsZeroAndInvertedExclamationIs0x40)
{
    EXPECT_EQ(unicodeGsmAlphabet[0x00], u'@');
    EXPECT_EQ(unicodeGsmAlphabet[0x40], 0x00A1);
    EXPECT_EQ(gsmAlphabetPosition(u'@'), 0x00);
    EXPECT_EQ(gsmAlphabetPosition(0x00A1), 0x40);
    // A no-break space goes out as a space, never as a bare escape.
    EXPECT_EQ(gsmAlphabetPosition(0x00A0), 0x20);
    EXPECT_EQ(gsmAlphabetPosition(0x00E7), 0x3F);  // ç is not in the default alphabet
    EXPECT_EQ(gsmAlphabetPosition(0x00C7), 0x09);
    EXPECT_EQ(gsmAlphabetPosition(0x4E16), 0x3F);
}

TEST(GsmAlphabet, ExtensionTables)
{
    EXPECT_EQ(gsmGlyphPosition(u'|', false), 0x40);
    EXPECT_EQ(gsmGlyphPosition(u'|', true), 0x40);  // the Turkish single shift has '|' too
    EXPECT_EQ(gsmGlyphPosition(0x015F, false), 0x3F);
    // The flag selects the Turkish table: ş is found there at 0x73 and is missing from the default
    // extension.
    EXPECT_EQ(gsmGlyphPosition(0x015F, true), 0x73);
    EXPECT_EQ(gsmGlyphPosition(0x20AC, false), 0x65);
    EXPECT_EQ(gsmGlyphPosition(u'?', false), 0x3F);
    EXPECT_EQ(gsmGlyphPosition(u'a', true), 0x3F);
    EXPECT_EQ(turkGlyphCharSetLength, 16);
}

TEST(GsmAlphabet, TablesMatchTheStandardTables)
{
    LOAD_TESTDATA("gsm-charsets.json", cases);
    // Counts the tables that were really compared. The check at the end uses it, so a data file
    // without them fails instead of passing with nothing tested.
    int checked = 0;
    for (int n = 0; n < cases.size(); ++n) {
        const QJsonObject c = cases[n].toObject();
        if (c["kind"].toString() != "national-language-table")
            continue;
        SCOPED_TRACE(test::caseName("gsm-charsets.json", n, c));
        const QString table = c["input"].toObject()["table"].toString();
        const QJsonObject exp = c["expected"].toObject();
        if (table == "default") {
            const QJsonArray chars = exp["code_to_char"].toArray();
            // Checked before indexing; a table of the wrong size is reported and not counted.
            if (chars.size() != 128) {
                ADD_FAILURE() << "not 128 characters";
                continue;
            }
            for (int i = 0; i < 128; ++i) {
                if (chars[i].isNull())
                    continue;  // the escape
                EXPECT_EQ(QString(QChar(unicodeGsmAlphabet[i])), chars[i].toString()) << "septet " << i;
            }
            ++checked;
        } else if (table == "Turkish single shift") {
            const QJsonObject map = exp["escape_code_to_char"].toObject();
            for (int i = 0; i < 128; ++i) {
                // The keys have upper case digits after a lower case 0x. Code 27 becomes 0x1b,
                // then 0X1B, and the replacement restores the prefix to give 0x1B.
                const QString key = QStringLiteral("0x%1").arg(i, 2, 16, QChar(u'0')).toUpper().replace("0X", "0x");
                // Codes the data does not list must hold a question mark in the table.
                const QString want = map.contains(key) ? map[key].toString() : QStringLiteral("?");
                EXPECT_EQ(QString(QChar(unicodeTurkGlyphen[i])), want) << key.toStdString();
            }
            ++checked;
        }
        // Portuguese tables are not used by the engine.
    }
    EXPECT_GE(checked, 2) << "the default table and the Turkish single shift";
}

TEST(CharsetHelpers, NumbersAndHex)
{
    // Text that starts with a digit is read as decimal up to the first other character, so "8A" is
    // 8. "A0" starts with a letter and is read as hex, 160; three letters give 0.
    EXPECT_EQ(convertStringToInt("09"), 9);
    EXPECT_EQ(convertStringToInt("0A"), 0);
    EXPECT_EQ(convertStringToInt("8A"), 8);
    EXPECT_EQ(convertStringToInt("A0"), 160);
    EXPECT_EQ(convertStringToInt("ABC"), 0);
    EXPECT_EQ(convertHexOctetStringToChar("A0"), 160);
    // Hex is accepted in upper case and with exactly two digits; anything else gives 0, which
    // cannot be told from a real "00".
    EXPECT_EQ(convertHexOctetStringToChar("a0"), 0);
    EXPECT_EQ(convertHexOctetStringToChar("A00"), 0);
    EXPECT_EQ(stringToHex('F'), 15);
    EXPECT_EQ(stringToHex('f'), 0);
    EXPECT_EQ(convertIntToString(5), "05");
    EXPECT_EQ(convertIntToString(99), "99");
    // A value that does not fit two digits gives an empty string, not a cut number.
    EXPECT_EQ(convertIntToString(100), "");
    EXPECT_EQ(convertIntToString2(1234), "1234");
    EXPECT_EQ(convertIntToString3(17), "017");
    EXPECT_EQ(convertSignedCharToString(-5), "-5");
    EXPECT_EQ(convertCharToHexString(0xAB), "AB");
}

TEST(CharsetHelpers, SemiOctets)
{
    // The digits of a pair are swapped and F fills an odd count: 12345 becomes 21 43 F5. Reading
    // back drops the F.
    EXPECT_EQ(convertFlippedNibblesToString("2143F5"), "12345");
    EXPECT_EQ(convertFlippedNibblesToString("F1"), "1");
    // A single digit left at the end has no partner and is dropped.
    EXPECT_EQ(convertFlippedNibblesToString("214"), "12");
    EXPECT_EQ(convertStringToFlippedNibbles("12345"), "2143F5");
    EXPECT_EQ(convertStringToFlippedNibbles("1"), "F1");

    LOAD_TESTDATA("gsm-charsets.json", cases);
    for (const auto& v : cases) {
        const QJsonObject c = v.toObject();
        if (c["kind"].toString() != "semi-octets")
            continue;
        const std::string digits = c["input"].toObject()["digits"].toString().toStdString();
        const std::string hex = c["expected"].toObject()["hex"].toString().toStdString();
        EXPECT_EQ(convertStringToFlippedNibbles(digits), hex);
        EXPECT_EQ(convertFlippedNibblesToString(hex), digits);
    }
}

TEST(CharsetHelpers, LinesAndKeyValues)
{
    const std::string reply = "AT+CMGL\r\nOK\r\ntail";
    size_t pos = 0;
    std::string line;
    // pos moves past the line end with each call, so repeated calls walk through the text.
    EXPECT_EQ(readLineFromStream(reply, pos, "\r\n", line), 0);
    EXPECT_EQ(line, "AT+CMGL");
    EXPECT_EQ(readLineFromStream(reply, pos, "\r\n", line), 0);
    EXPECT_EQ(line, "OK");
    // The last piece has no line end: the return value is 56 instead of 0, but line still receives
    // the text.
    EXPECT_EQ(readLineFromStream(reply, pos, "\r\n", line), 56);
    EXPECT_EQ(line, "tail");

    std::string k, v;
    // Only the first equals sign separates, so the value may contain more of them. An empty key or
    // a missing sign gives 46.
    EXPECT_EQ(getKeyValuePair("a=b=c", k, v), 0);
    EXPECT_EQ(k, "a");
    EXPECT_EQ(v, "b=c");
    EXPECT_EQ(getKeyValuePair("=x", k, v), 46);
    EXPECT_EQ(getKeyValuePair("abc", k, v), 46);
    EXPECT_EQ(toUpper("ab1f"), "AB1F");

    pos = 0;
    // Takes two characters at a time and moves pos. A single one left over is returned as it is,
    // and after that the result is empty.
    EXPECT_EQ(readHexByte2("ABC", pos, 3), "AB");
    EXPECT_EQ(readHexByte2("ABC", pos, 3), "C");
    EXPECT_EQ(readHexByte2("ABC", pos, 3), "");
}

TEST(TextMode, GsmCodeBytes)
{
    // '@' is the byte 0x00; '?' stays the real '?'; extension characters take the escape.
    EXPECT_EQ(convertToGSMEncoding("a@?"), std::string("a\x00\x3F", 3));
    EXPECT_EQ(convertToGSMEncoding("[\xDB"), "\x1B\x3C\x1B\x65");  // '[' and the euro sign
    EXPECT_EQ(convertToGSMEncoding("\xC6"), "\x10");                // ∆
    // The Siemens form writes some codes as a backslash and two hex digits: @ is code 00, the
    // quotation mark 22 and Ö, 0x85 in Mac OS Roman, 5C.
    EXPECT_EQ(convertToSiemensGSMEncoding("a@\"\x85z"), "a\\00\\22\\5Cz");
    EXPECT_EQ(convertToNokiaGSMEncoding("a@"), convertToGSMEncoding("a@"));

    // The length is needed because the first byte is zero. The input decodes to @, then ¡, then
    // the euro sign from its escape pair.
    EXPECT_EQ(convertFromGSMEncoding(std::string("\x00\x40\x1B\x65", 4)), "@\xC1\xDB");
    // An escape before an unknown code is dropped and the code is read from the default alphabet,
    // so 0x41 gives A.
    EXPECT_EQ(convertFromGSMEncoding("\x1B\x41\x1B\x65"), "A\xDB");  // no extension character at 0x41
    // Every Mac OS Roman character that the alphabet has comes back unchanged.
    for (int i = 0; i < 128; ++i) {
        // Away from its own position, 0x3F marks a code with no Mac OS Roman character, which
        // cannot come back unchanged.
        if (gsmAlphabet[i] == 0x3F && i != 0x3F)
            continue;
        const std::string mac(1, char(gsmAlphabet[i]));
        EXPECT_EQ(convertFromGSMEncoding(convertToGSMEncoding(mac)), mac) << "septet " << i;
    }
}
