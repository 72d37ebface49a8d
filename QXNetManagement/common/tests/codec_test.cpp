/*
 * Pins the byte layout of parameter records, the message header and the session data row, and
 * checks that values survive the way out and back. Expected bytes are written out as hex or
 * compared at fixed offsets, so a change of layout fails here even if encoder and decoder change
 * together.
 */
#include "qxnetmgr/QXNetAbstractCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace qxnetmgr_command;

namespace {

// Takes the length from paramRecordSize, so a wrong size there shows up as missing or extra bytes
// in the comparison.
QByteArray bytesOf(const QXNetParam* p)
{
    return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(paramRecordSize(p)));
}

}  // namespace

TEST(Codec, RecordsHaveHeadDataAndZeroTrailer)
{
    struct Case {
        const char* name;
        QXNetParam* record;
        QByteArray expected;
    };
    // Each hex string lists id, data length, number, total size, data and trailer. For "ab" that
    // is 16 + 2 + 4 = 22 bytes. Id and total size are 0 because they are filled in later, by
    // setParamId and packParams.
    const Case cases[] = {
        {"string", QXNetAbstractCommand::string2Param("ab"),
         QByteArray::fromHex("00000000" "02000000" "00000000" "00000000" "6162" "00000000")},
        {"empty string", QXNetAbstractCommand::string2Param(""),
         QByteArray::fromHex("00000000" "00000000" "00000000" "00000000" "00000000")},
        {"QString as UTF-8", QXNetAbstractCommand::string2Param(QString::fromUtf8("\xc3\xa4")),
         QByteArray::fromHex("00000000" "02000000" "00000000" "00000000" "c3a4" "00000000")},
        {"number", QXNetAbstractCommand::number2Param(0x01020304),
         QByteArray::fromHex("00000000" "00000000" "04030201" "00000000" "00000000")},
        {"string array", QXNetAbstractCommand::stringArray2Param("a,b", 2),
         QByteArray::fromHex("00000000" "03000000" "02000000" "00000000" "612c62" "00000000")},
        {"raw data with NUL", QXNetAbstractCommand::data2Param(QByteArray("\x00\xff", 2)),
         QByteArray::fromHex("00000000" "02000000" "00000000" "00000000" "00ff" "00000000")},
    };
    for (const Case& c : cases) {
        // The table holds plain pointers, so each record gets its owner here and is freed at the
        // end of its round.
        QXNetParamPtr owned(c.record);
        EXPECT_EQ(bytesOf(c.record).toHex(), c.expected.toHex()) << c.name;
        EXPECT_EQ(paramRecordSize(c.record), static_cast<std::size_t>(c.expected.size())) << c.name;
    }
}

TEST(Codec, ReadsRecordsBack)
{
    QXNetParamPtr s(QXNetAbstractCommand::string2Param(QStringLiteral("Provider Ä")));
    setParamId(s.get(), QXNetParamProviderName);
    EXPECT_EQ(paramId(s.get()), 1u);
    EXPECT_EQ(QXNetAbstractCommand::param2StringRef(s.get()), QStringLiteral("Provider Ä"));
    // param2String hands over a heap copy that the caller must free. It holds UTF-8, so Ä comes
    // back as the two bytes c3 84.
    char* copy = QXNetAbstractCommand::param2String(s.get());
    EXPECT_STREQ(copy, "Provider \xc3\x84");
    std::free(copy);  // what qxFree does
    // A string record reads as number 0.
    EXPECT_EQ(QXNetAbstractCommand::param2Number(s.get()), 0u);
    EXPECT_EQ(QXNetAbstractCommand::param2NumberRef(s.get()), 0);

    // Numbers travel unsigned and are read back signed as well.
    QXNetParamPtr n(QXNetAbstractCommand::number2Param(0xFFFFFFFFu));
    EXPECT_EQ(QXNetAbstractCommand::param2Number(n.get()), 0xFFFFFFFFu);
    EXPECT_EQ(QXNetAbstractCommand::param2NumberRef(n.get()), -1);
    // A number record has data length 0, so its data is empty and its string is "", not null.
    EXPECT_TRUE(QXNetAbstractCommand::param2Data(n.get()).isEmpty());
    char* empty = QXNetAbstractCommand::param2String(n.get());
    EXPECT_STREQ(empty, "");
    std::free(empty);

    // The length is given explicitly because the middle byte is NUL, where a plain C string would
    // end.
    const QByteArray raw("\x01\x00\x02", 3);
    QXNetParamPtr d(QXNetAbstractCommand::data2Param(raw.constData(), static_cast<std::size_t>(raw.size())));
    EXPECT_EQ(QXNetAbstractCommand::param2Data(d.get()), raw);
}

TEST(Codec, TitlesOfTheFirstThirteenIds)
{
    EXPECT_STREQ(paramTitle(QXNetParamPListFileName), "PList File Name");
    EXPECT_STREQ(paramTitle(QXNetParamDNSAddresses), "DNS Addresses");
    EXPECT_STREQ(paramTitle(QXNetParamIdleTime), "Connection Idle time");
    // This id lies beyond the title table, as does the largest 32-bit value below.
    EXPECT_EQ(paramTitle(QXNetParamSessionData), nullptr);
    EXPECT_EQ(paramTitle(0xFFFFFFFFu), nullptr);
}

TEST(Codec, HeaderIsLittleEndianWhateverTheHost)
{
    // Every byte of the header gets a different value, so swapped fields or a wrong byte order
    // cannot go unnoticed.
    QXNetMsg m;
    m.properties = 0x0102;
    m.type = 0x0304;
    m.status = 0x05060708;
    m.extendedCode = 0x090a0b0c;
    m.secondValue = 0x0d0e0f10;
    m.payloadLength = 0x11121314;
    std::uint8_t out[kQXNetMsgSize];
    m.encode(out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), sizeof out).toHex(),
              QByteArray("0201" "0403" "08070605" "0c0b0a09" "100f0e0d" "14131211"));
    EXPECT_EQ(QXNetMsg::decode(out), m);
    // The status field is unsigned on the wire; connectionStatus reads the same bits as signed.
    m.status = static_cast<std::uint32_t>(-1);
    EXPECT_EQ(m.connectionStatus(), -1);
}

#include "qxnetmgr/QXNetIfSessionData.h"

TEST(SessionData, RowBytesRoundTrip)
{
    QXNetIfSessionData d = emptySessionData();
    d.totalBytesIn = 0x0102030405060708ull;
    std::strcpy(d.ipAddress, "10.1.2.3");
    d.bytesLimit = 7;
    const QByteArray bytes = sessionDataBytes(d);
    ASSERT_EQ(bytes.size(), 656);
    // The offsets 20, 610 and 648 are part of the row format, as is the size of 656. The nine
    // bytes of the address include its NUL.
    EXPECT_EQ(bytes.mid(20, 8).toHex(), QByteArray("0807060504030201"));
    EXPECT_EQ(bytes.mid(610, 9), QByteArray("10.1.2.3\0", 9));
    EXPECT_EQ(readLE32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 648), 7u);
    const QXNetIfSessionData back = sessionDataFromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Packed fields are copied out before comparing (no references to misaligned members).
    const std::uint64_t in = back.totalBytesIn;
    EXPECT_EQ(in, 0x0102030405060708ull);
    // One byte short of a full row: nothing is taken from it, and the count reads as 0.
    const std::uint64_t none = sessionDataFromBytes(bytes.constData(), 655).totalBytesIn;
    EXPECT_EQ(none, 0u);
}
