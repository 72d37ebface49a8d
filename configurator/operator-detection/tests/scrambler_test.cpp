// The scrambled form of the user's own setting record.
#include "cvl/gsmnetworks.h"
#include "cvl/macroman.h"

#include <gtest/gtest.h>

using namespace cvl;
using GSMNetworks::F_CVPN;
using GSMNetworks::F_DCVPN;
using GSMNetworks::kScrambleAddend;

namespace {

// The plain character whose scrambled byte would be 3B at this position (counted from 1).
QChar colliding(int position)
{
    const char byte = static_cast<char>(((0x3B - position - kScrambleAddend) % 256 + 256) % 256);
    return fromMacRoman(QByteArray(1, byte)).at(0);
}

}  // namespace

TEST(Scrambler, EdgeCasesOfTheStoredForm)
{
    EXPECT_EQ(F_CVPN(QString()), QString());
    EXPECT_EQ(F_DCVPN(QString()), QString());
    EXPECT_EQ(F_CVPN(QStringLiteral(";;;")), QStringLiteral("3B3B3B"));
    EXPECT_EQ(F_DCVPN(QStringLiteral("3B3B3B")), QStringLiteral(";;;"));

    // Position added, two upper-case digits per character.
    const QString twice = F_CVPN(QStringLiteral("aa"));
    ASSERT_EQ(twice.size(), 4);
    EXPECT_NE(twice.left(2), twice.mid(2));
    EXPECT_EQ(twice, twice.toUpper());
    EXPECT_EQ(twice.left(2).toInt(nullptr, 16), ('a' + 1 + kScrambleAddend) % 256);

    // A value below 16 keeps its leading zero: the character that scrambles to 05 at position 1.
    const char low = static_cast<char>((0x05 - 1 - kScrambleAddend + 512) % 256);
    const QString lowText = fromMacRoman(QByteArray(1, low));
    EXPECT_EQ(F_CVPN(lowText), QStringLiteral("05"));
    EXPECT_EQ(F_DCVPN(QStringLiteral("05")), lowText);

    // A trailing odd digit is ignored.
    EXPECT_EQ(F_DCVPN(F_CVPN(QStringLiteral("ab")) + u'7'), QStringLiteral("ab"));
    // Lower-case digits read as well; a pair that is no hex number is byte 0 and loses nothing after it.
    EXPECT_EQ(F_DCVPN(F_CVPN(QStringLiteral("xy")).toLower()), QStringLiteral("xy"));
    const QString bad = F_DCVPN(QStringLiteral("ZZ") + F_CVPN(QStringLiteral("xy")).mid(2));
    EXPECT_EQ(bad.size(), 2);
    EXPECT_EQ(bad.at(1), u'y');
}

TEST(Scrambler, TheCollidingCharacterRoundTripsAtEveryPosition)
{
    // At position i the colliding character is not written as 3B and reads back as itself.
    for (int i = 1; i <= 300; ++i) {
        QString text(i, u'x');
        text[i - 1] = colliding(i);
        const QString stored = F_CVPN(text);
        ASSERT_EQ(stored.size(), 2 * i);
        if (text.at(i - 1) != u';') {
            EXPECT_NE(stored.mid(2 * i - 2, 2), QStringLiteral("3B")) << i;
        }
        EXPECT_EQ(F_DCVPN(stored), text) << i;
    }
}

TEST(Scrambler, EveryMacRomanTextRoundTrips)
{
    // Every byte value at every position up to 300 characters, separators among them, and a
    // record longer than 255 characters.
    QByteArray all;
    for (int n = 0; n < 300; ++n)
        all.append(static_cast<char>((n * 7 + 3) % 256));
    for (int shift = 0; shift < 256; ++shift) {
        QByteArray bytes = all;
        for (auto& b : bytes)
            b = static_cast<char>((static_cast<unsigned char>(b) + shift) % 256);
        const QString text = fromMacRoman(bytes);
        ASSERT_EQ(F_DCVPN(F_CVPN(text)), text) << shift;
    }
    const QString record = QStringLiteral("00001;!! [MARK_CUSTOM_SETTING];2;web.ex\u00e4mple;01;user;p\u00e5ss;;;;;;VPNX;\r");
    EXPECT_EQ(F_DCVPN(F_CVPN(record)), record);
}
