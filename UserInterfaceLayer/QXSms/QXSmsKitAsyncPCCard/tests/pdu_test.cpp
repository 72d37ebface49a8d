#include "smskit/pdu.h"

#include "testdata.h"

#include <gtest/gtest.h>

using namespace smskit;
using namespace smskit::test;

namespace {

// Encodes every part of a record for one recipient.
std::vector<pdu> encodeAll(sms& r)
{
    std::vector<pdu> out;
    int more = 0;
    do {
        pdu p;
        EXPECT_EQ(p.encodePdu(r, more), 0);
        out.push_back(p);
    } while (more && out.size() < 300);
    return out;
}

uint8_t udlOf(const pdu& p, size_t offset)
{
    return convertHexOctetStringToChar(p.data.substr(offset, 2));
}

const char* kHelloDeliver = "07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37";

}  // namespace

TEST(PduEncode, SubmitLayout)
{
    sms r;
    ASSERT_EQ(r.setAddress("+491761234"), 0);
    r.setUtf8String("hello");
    r.encodeGSMString();
    pdu p;
    int more = 1;
    ASSERT_EQ(p.encodePdu(r, more), 0);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(p.data, "00" "11" "00" "09" "91" "94711632F4" "00" "00" "AD" "05" "E8329BFD06");
    EXPECT_EQ(p.length, 18);
}

TEST(PduEncode, SeptetPacking)
{
    EXPECT_EQ(hexOf(packSeptets(septetsOf("hellohello"))), "E8329BFD4697D9EC37");
    std::vector<uint8_t> out;
    int n = 0;
    ASSERT_EQ(decodeString(10, "E8329BFD4697D9EC37", out, n), 0);
    EXPECT_EQ(out, septetsOf("hellohello"));
    EXPECT_EQ(decodeString(11, "E8329BFD4697D9EC37", out, n), 1);  // needs 10 octets
    EXPECT_EQ(decodeString(2, "E8G3", out, n), 1);
}

TEST(PduEncode, GsmSplitting)
{
    struct Case {
        size_t septets;
        std::vector<int> udl;
    };
    const Case cases[] = {{160, {160}}, {161, {160, 15}}, {306, {160, 160}}, {307, {160, 160, 8}}};
    for (const Case& c : cases) {
        sms r;
        r.setAddress("+4912");
        r.setMR(0x2A);
        r.setUtf8String(std::string(c.septets, 'x'));
        r.encodeGSMString();
        const std::vector<pdu> parts = encodeAll(r);
        ASSERT_EQ(parts.size(), c.udl.size()) << c.septets;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string& d = parts[i].data;
            // 00 | first | MR | 05 91 942100 |PID|DCS|VP| UDL
            EXPECT_EQ(d.substr(2, 2), parts.size() > 1 ? "51" : "11");
            EXPECT_EQ(udlOf(parts[i], 20), c.udl[i]) << c.septets << " part " << i;
            if (parts.size() > 1) {
                const std::string header = "050003" "2A" + convertCharToHexString(uint8_t(parts.size()))
                    + convertCharToHexString(uint8_t(i + 1));
                EXPECT_EQ(d.substr(22, 12), header);
            }
        }
    }
}

TEST(PduEncode, EscapePairStaysInOnePart)
{
    sms r;
    r.setAddress("+4912");
    r.setUtf8String(std::string(152, 'a') + "\xE2\x82\xAC" + std::string(10, 'b'));
    r.encodeGSMString();
    const std::vector<pdu> parts = encodeAll(r);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(udlOf(parts[0], 20), 7 + 152);
    EXPECT_EQ(udlOf(parts[1], 20), 7 + 12);
    sms second;
    ASSERT_EQ(decodeText(parts[1].data, second), 0);
    EXPECT_EQ(second.getUtf8Bytes(), "\xE2\x82\xAC" + std::string(10, 'b'));
}

TEST(PduEncode, Ucs2Splitting)
{
    struct Case {
        size_t units;
        std::vector<int> udl;
    };
    const Case cases[] = {{70, {140}}, {71, {140, 14}}, {137, {140, 140, 12}}, {0, {0}}};
    for (const Case& c : cases) {
        sms r;
        r.setAddress("+4912");
        r.setTP_DCS(8);
        r.setUcs2Text(std::u16string(c.units, u'\x4E16'));
        const std::vector<pdu> parts = encodeAll(r);
        ASSERT_EQ(parts.size(), c.udl.size()) << c.units;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(udlOf(parts[i], 20), c.udl[i]) << c.units << " part " << i;
            if (parts.size() > 1) {
                EXPECT_EQ(parts[i].data.substr(22, 12), "05000300" + convertCharToHexString(uint8_t(parts.size()))
                                                          + convertCharToHexString(uint8_t(i + 1)));
            }
        }
    }
}

TEST(PduEncode, SurrogatePairStaysInOnePart)
{
    sms r;
    r.setAddress("+4912");
    r.setTP_DCS(8);
    std::u16string text(66, u'a');
    text += u"\U0001F600";
    text += std::u16string(5, u'b');
    r.setUcs2Text(text);
    const std::vector<pdu> parts = encodeAll(r);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(udlOf(parts[0], 20), 6 + 2 * 66);
    sms second;
    ASSERT_EQ(decodeText(parts[1].data, second), 0);
    EXPECT_EQ(second.getUtf8Bytes(), "\xF0\x9F\x98\x80" "bbbbb");
}

TEST(PduEncode, TurkishShiftHeader)
{
    sms r;
    r.setAddress("+4912");
    r.setTurkSingleShiftTable();
    r.setUtf8String("\xC5\x9F");  // ş
    r.encodeGSMString();
    pdu p;
    int more = 0;
    ASSERT_EQ(p.encodePdu(r, more), 0);
    EXPECT_EQ(p.data.substr(2, 2), "51");
    EXPECT_EQ(udlOf(p, 20), 5 + 2);
    EXPECT_EQ(p.data.substr(22, 8), "03240101");
    sms back;
    ASSERT_EQ(decodeText(p.data, back), 0);
    EXPECT_TRUE(back.isTurkSingleShiftTable());
    EXPECT_EQ(back.getUtf8Bytes(), "\xC5\x9F");

    sms longText;
    longText.setAddress("+4912");
    longText.setTurkSingleShiftTable();
    longText.setUtf8String(std::string(156, 'x'));
    longText.encodeGSMString();
    const std::vector<pdu> parts = encodeAll(longText);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data.substr(22, 18), "08240101000300" "0201");
    EXPECT_EQ(udlOf(parts[0], 20), 11 + 149);
    EXPECT_EQ(udlOf(parts[1], 20), 11 + 7);
}

TEST(PduEncode, ServiceCentreAndErrors)
{
    sms r;
    r.setAddress("+123456789");
    r.setTP_DCS(8);
    r.setUcs2Text(utf16("A"));
    r.setSmsc("+44000000000");
    pdu p;
    int more = 0;
    ASSERT_EQ(p.encodePdu(r, more), 0);
    EXPECT_EQ(p.data.substr(0, 16), "07914400000000F0");  // 11 digits: 6 octets + type
    EXPECT_EQ(p.length, (p.data.size() - 16) / 2);

    r.setSmsc("0171");
    r.setUcs2Text(utf16("A"));
    ASSERT_EQ(p.encodePdu(r, more), 0);
    EXPECT_EQ(p.data.substr(0, 8), "03811017");

    // A centre without digits means the device's own centre.
    r.setSmsc("+");
    r.setUcs2Text(utf16("A"));
    ASSERT_EQ(p.encodePdu(r, more), 0);
    EXPECT_EQ(p.data.substr(0, 4), "0011");

    struct Case {
        const char* what;
        void (*spoil)(sms&);
        int code;
    };
    const Case cases[] = {
        {"8-bit", [](sms& s) { s.setTP_DCS(4); }, 27},
        {"no validity", [](sms& s) { s.TP_VPF = 0; }, 28},
        {"absolute without a time", [](sms& s) { s.TP_VPF = 0x18; }, 28},
        {"no address", [](sms& s) { s.unsetAddress(); }, 16},
        {"alphanumeric address", [](sms& s) { s.addressType = 208; }, 33},
        {"alphanumeric centre", [](sms& s) { s.setSmsc("+49"); s.smscType = 208; }, 33},
    };
    for (const Case& c : cases) {
        sms s;
        s.setAddress("+49123");
        s.setUtf8String("x");
        s.encodeGSMString();
        c.spoil(s);
        pdu q;
        q.data = "untouched";
        EXPECT_EQ(q.encodePdu(s, more), c.code) << c.what;
        EXPECT_EQ(q.data, "untouched") << c.what;
        EXPECT_EQ(s.getGsmCodedLength(), 1) << c.what;
        EXPECT_EQ(s.multiPart, 0) << c.what;
    }
}

TEST(Validity, Relative)
{
    struct Case {
        const char* text;
        int result;
        int vp;
    };
    const Case cases[] = {
        {"5m", 0, 0},      {"30m", 0, 5},     {"721m", 0, 145}, {"0m", 0, 0xAD}, {"12h", 0, 143},
        {"16h", 0, 151},   {"25h", 0, 168},   {"1d", 0, 167},   {"7d", 0, 173},  {"31d", 0, 197},
        {"10w", 0, 202},   {"52w", 0, 244},   {"63w", 0, 255},  {"1000w", 0, 255}, {"99999999999w", 0, 255},
        {"2x", 12, -1},    {"15", 12, -1},    {"m", 12, -1},    {"5mm", 12, -1}, {"-5m", 12, -1},
    };
    for (const Case& c : cases) {
        sms r;
        r.TP_VPF = 0;
        EXPECT_EQ(r.setRelativeValidity(c.text), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(r.TP_VP, c.vp) << c.text;
            EXPECT_EQ(r.TP_VPF, 0x10);
        } else {
            EXPECT_EQ(r.TP_VPF, 0);
        }
    }
    uint8_t out = 0;
    EXPECT_EQ(sms::createValidityByte(5, 'y', out), 11);
}

TEST(Validity, Absolute)
{
    struct Case {
        int y, mo, d, h, mi, s, zone;
        int result;
        const char* digits;
    };
    const Case cases[] = {
        {2013, 7, 10, 13, 39, 0, 7200, 0, "13071013390008"},
        {2007, 4, 12, 23, 25, 42, -8 * 3600, 0, "070412232542B2"},
        {2000, 1, 1, 0, 0, 0, 0, 0, "00010100000000"},
        {2099, 12, 31, 23, 59, 59, 1800, 0, "99123123595902"},
        {2026, 12, 17, 11, 0, 0, -1800, 0, "26121711000082"},
        {1999, 12, 31, 0, 0, 0, 0, 13, nullptr},
        {2100, 1, 1, 0, 0, 0, 0, 13, nullptr},
        {2013, 13, 1, 0, 0, 0, 0, 13, nullptr},
        {2013, 1, 1, 24, 0, 0, 0, 13, nullptr},
        {2013, 1, 1, 0, 0, 0, 900, 13, nullptr},
    };
    for (const Case& c : cases) {
        sms r;
        EXPECT_EQ(sms::validTimeStamp(c.y, c.mo, c.d, c.h, c.mi, c.s, c.zone), c.result);
        EXPECT_EQ(r.setAbsoluteValidity(c.y, c.mo, c.d, c.h, c.mi, c.s, c.zone), c.result) << c.y;
        if (c.result)
            continue;
        EXPECT_EQ(r.absoluteValidity, c.digits);
        EXPECT_EQ(r.TP_VPF, 0x18);
        // The encoder writes it as semi-octets and the decoder reads it back.
        sms back;
        ASSERT_EQ(back.decodeFlippedValidityString(convertStringToFlippedNibbles(r.absoluteValidity)), 0);
        EXPECT_EQ(back.timestamp, (std::array<int, 7>{c.y - 2000, c.mo, c.d, c.h, c.mi, c.s, c.zone / 900}));
    }
}

TEST(Validity, TimeStampTexts)
{
    sms r;
    ASSERT_EQ(r.decodeFlippedValidityString("1120821105050A"), 0);
    EXPECT_EQ(r.timestamp, (std::array<int, 7>{11, 2, 28, 11, 50, 50, -20}));
    ASSERT_EQ(r.decodeFlippedValidityString("11101021436580"), 0);
    EXPECT_EQ(r.timestamp[6], 8);
    ASSERT_EQ(r.decodeValidityString("1102281150508"), 0);  // 13 digits: a 0 goes before the last
    EXPECT_EQ(r.timestamp[6], 8);
    EXPECT_EQ(r.decodeValidityString("110228"), 29);
    ASSERT_EQ(r.decodeValidityString2("0B021C0B32320A"), 0);
    EXPECT_EQ(r.timestamp, (std::array<int, 7>{11, 2, 28, 11, 50, 50, 10}));
    EXPECT_EQ(r.decodeValidityString2("0B02"), 29);
}

TEST(PduDecode, DeliverFields)
{
    sms r;
    pdu p;
    p.data = kHelloDeliver;
    p.index = 7;
    p.state = 1;
    p.memory = "ME";
    ASSERT_EQ(p.decodePdu(r), 0);
    r.decodeCodedString();
    EXPECT_EQ(r.getTP_MTI(), 0);
    EXPECT_EQ(r.smsc, "12345678901");
    EXPECT_EQ(r.smscType, 145);
    EXPECT_EQ(r.address, "18005551212");
    EXPECT_EQ(r.addressType, 145);
    EXPECT_EQ(r.TP_MMS, 0x04);
    EXPECT_EQ(r.timestamp, (std::array<int, 7>{11, 1, 1, 12, 34, 56, 0}));
    EXPECT_EQ(r.getUtf8Bytes(), "hellohello");
    EXPECT_EQ(r.getSmsStatus(), "REC READ");
    EXPECT_EQ(r.getSmsMemIndex(), "7");
    EXPECT_EQ(r.getSmsMemory(), "ME");

    // Lower-case hex, as some modems send it, reads the same.
    sms lower;
    p.data = QString::fromLatin1(kHelloDeliver).toLower().toStdString();
    ASSERT_EQ(p.decodePdu(lower), 0);
    lower.decodeCodedString();
    EXPECT_EQ(lower.getUtf8Bytes(), "hellohello");
    EXPECT_EQ(lower.address, "18005551212");
}

TEST(PduDecode, StatusTexts)
{
    const char* texts[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "UNKNOWN"};
    for (int s = 0; s < 5; ++s) {
        sms r;
        pdu p;
        p.data = kHelloDeliver;
        p.state = uint8_t(s);
        ASSERT_EQ(p.decodePdu(r), 0);
        EXPECT_EQ(r.getSmsStatus(), texts[s]);
    }
}

TEST(PduDecode, ZoneOctetsAndEmptyAddress)
{
    sms r;
    ASSERT_EQ(decodeText(deliverPdu(septetsOf("x"), "1120821105050A"), r), 0);
    EXPECT_EQ(r.timestamp[6], -20);
    ASSERT_EQ(decodeText(deliverPdu(septetsOf("x"), "11208211050580"), r), 0);
    EXPECT_EQ(r.timestamp[6], 8);
    sms none;
    ASSERT_EQ(decodeText(deliverPdu(septetsOf("x"), "11208211050580", 0, 0, 0, "0081"), none), 0);
    EXPECT_EQ(none.address, "0000000000");
}

TEST(PduDecode, TextEndingInAtSign)
{
    for (const char* text : {"abcdefg@", "@", "abcdefghijklmno@", "@@@@@@@@"}) {
        sms r;
        ASSERT_EQ(decodeText(deliverPdu(septetsOf(text), "11101021436500"), r), 0);
        EXPECT_EQ(r.getUtf8Bytes(), text);
    }
}

TEST(PduDecode, CodingGroups)
{
    struct Case {
        uint8_t dcs;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {0x00, 0, "hellohello"}, {0x10, 0, "hellohello"}, {0x40, 0, "hellohello"}, {0xC0, 0, "hellohello"},
        {0xC8, 0, "hellohello"}, {0xD3, 0, "hellohello"}, {0xF0, 0, "hellohello"}, {0xF3, 0, "hellohello"},
        {0x80, 0, "hellohello"},
        {0x04, 1, nullptr},      {0xF4, 1, nullptr},      {0xF7, 1, nullptr},      {0x20, 1, nullptr},
        {0x0C, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::string hex = kHelloDeliver;
        hex.replace(36, 2, convertCharToHexString(c.dcs));
        sms r;
        EXPECT_EQ(decodeText(hex, r), c.result) << int(c.dcs);
        if (c.text) {
            EXPECT_EQ(r.getUtf8Bytes(), c.text) << int(c.dcs);
            EXPECT_EQ(r.getTP_DCS(), 0);
        }
    }
    // UCS2 by its group too: 0x18 (with a class) and 0xE0 (message waiting, UCS2).
    for (uint8_t dcs : {uint8_t(0x08), uint8_t(0x18), uint8_t(0xE0)}) {
        std::string hex = std::string("0004") + "0D91947116325476F8" + "00" + convertCharToHexString(dcs)
            + "11101021436500" + "04" + "00410042";
        sms r;
        ASSERT_EQ(decodeText(hex, r), 0) << int(dcs);
        EXPECT_EQ(r.getUtf8Bytes(), "AB");
        EXPECT_EQ(r.getTP_DCS(), 8);
    }
}

TEST(PduDecode, ConcatenationHeaders)
{
    struct Case {
        const char* header;  // UDHL and elements
        bool part;
        int ref, count, number;
        bool turkish;
    };
    const Case cases[] = {
        {"050003110302", true, 0x11, 3, 2, false},
        {"050003110300", false, 0, 0, 0, false},  // number 0
        {"050003110004", false, 0, 0, 0, false},  // count 0
        {"050003110304", false, 0, 0, 0, false},  // number above the count
        {"06080412340302", false, 0, 0, 0, false},  // 16-bit reference: not joined
        {"0404026432", false, 0, 0, 0, false},       // application ports
        {"03240101", false, 0, 0, 0, true},
        {"082501010003170202", true, 0x17, 2, 2, true},
    };
    for (const Case& c : cases) {
        const std::string header = c.header;
        const size_t headerOctets = header.size() / 2;
        const size_t fill = (headerOctets * 8 + 6) / 7;
        std::vector<uint8_t> septets(fill, 1);
        const std::vector<uint8_t> text = septetsOf("hi");
        septets.insert(septets.end(), text.begin(), text.end());
        std::string ud = toHex(packSeptets(septets));
        ud.replace(0, header.size(), header);
        const std::string hex = std::string("0044") + "0D91947116325476F8" + "0000" + "11101021436500"
            + convertCharToHexString(uint8_t(septets.size())) + ud;
        sms r;
        ASSERT_EQ(decodeText(hex, r), 0) << c.header;
        EXPECT_EQ(r.isMultiPart(), c.part) << c.header;
        EXPECT_EQ(r.isTurkSingleShiftTable(), c.turkish) << c.header;
        EXPECT_EQ(r.getUtf8Bytes(), "hi") << c.header;
        if (c.part) {
            EXPECT_EQ(r.multiPartMR, c.ref);
            EXPECT_EQ(r.partCount, c.count);
            EXPECT_EQ(r.partNumber, c.number);
        }
    }
}

// Messages as phones send them that other readers show: a header indicator with an empty header
// (its length octet 0 and the fill bits before the text), and an escape followed by a code that the
// extension table lacks, shown as the default table's character.
TEST(PduDecode, EmptyHeaderAndUnknownExtensionCode)
{
    struct Case {
        const char* pdu;
        const char* text;
    };
    const Case cases[] = {
        {"07911356131313F3440B911316325476F8000062106141032080340040F65D9783E061F9B8CC0685E5F2B4BD3C07D1DFE4701E242ED3"
         "EFE5B21B1483E9603050D84D06C5643A18CC05",
         "Your parcel arrives today between 10:00 and 12:00."},
        {"07911356131313F3040B911316325476F800006210614103208013D4373DCC066DCA351668FC2697419BE00D",
         "Total \xE2\x82\xAC" "5, code A7"},
    };
    for (const Case& c : cases) {
        sms r;
        ASSERT_EQ(decodeText(c.pdu, r), 0) << c.pdu;
        EXPECT_EQ(r.getUtf8Bytes(), c.text);
        EXPECT_FALSE(r.isMultiPart());
        std::string s;
        EXPECT_EQ(r.getAddress(s), 0);
        EXPECT_EQ(s, "+31612345678");
        EXPECT_EQ(r.timestamp, (std::array<int, 7>{26, 1, 16, 14, 30, 2, 8}));
    }
}

TEST(PduDecode, SubmitFields)
{
    sms r;
    ASSERT_EQ(decodeText("07911326040000F0310D0B911326880736F40000A90FF7FBDD454E87CDE1B0DB357EB701", r), 0);
    EXPECT_EQ(r.getTP_MTI(), 1);
    EXPECT_EQ(r.TP_MR, 0x0D);
    EXPECT_EQ(r.TP_SRR, 0x20);
    EXPECT_EQ(r.TP_VPF, 0x10);
    EXPECT_EQ(r.TP_VP, 0xA9);
    EXPECT_EQ(r.getUtf8Bytes(), "www.diafaan.com");

    // Enhanced validity format: its seven octets are passed over.
    sms e;
    ASSERT_EQ(decodeText("0009000B917228001011F1000001020304050607" "03" "C8F71D", e), 0);
    EXPECT_EQ(e.getUtf8Bytes(), "How");
}

TEST(PduDecode, RefusesBadInput)
{
    struct Case {
        std::string hex;
        int result;
    };
    std::vector<Case> cases = {
        {"", 1},
        {"0", 1},
        {std::string(kHelloDeliver) + "0", 1},                             // half an octet
        {std::string(kHelloDeliver).replace(30, 1, "G"), 1},               // not hex
        {std::string(kHelloDeliver).replace(52, 2, "0B"), 1},              // TP_UDL claims 11 septets
        {"0006" "0D91947116325476F8" "11101021436500" "11101021436500" "00", 1},  // status report
        {"0044" "0D91947116325476F8" "0000" "11101021436500" "08" "050003", 1},    // header cut short
        {"0044" "0D91947116325476F8" "0000" "11101021436500" "08" "0200050003110201", 1},  // element overruns
        {"0004" "0D91947116325476F8" "0008" "11101021436500" "03" "004100", 1},    // odd UCS2 length
        {"0004" "0D91947116325476F8" "0008" "11101021436500" "02" "D800", 1},      // lone surrogate
        {"0004" "0D91947116325476F8" "0008" "11101021436500" "04" "0041", 1},      // UDL past the data
        {"001C011C", 1},
        {"00F101010C0000000000", 1},
        {"0004" "0D91947116325476F8" "0000" "1110102143", 1},
    };
    // Every prefix of a good PDU is refused and never read past.
    const std::string good = kHelloDeliver;
    for (size_t n = 0; n < good.size(); n += 2)
        cases.push_back({good.substr(0, n), -1});
    for (const Case& c : cases) {
        sms r;
        pdu p;
        p.data = c.hex;
        const int result = p.decodePdu(r);
        if (c.result < 0)
            EXPECT_NE(result, 0) << c.hex;
        else
            EXPECT_EQ(result, c.result) << c.hex;
    }
}

TEST(PduEncode, AtMost255Parts)
{
    sms r;
    r.setAddress("+4912");
    r.setUtf8String(std::string(255 * 153, 'x'));
    r.encodeGSMString();
    EXPECT_EQ(encodeAll(r).size(), 255u);

    sms tooLong;
    tooLong.setAddress("+4912");
    tooLong.setUtf8String(std::string(255 * 153 + 1, 'x'));
    tooLong.encodeGSMString();
    pdu p;
    int more = 0;
    EXPECT_EQ(p.encodePdu(tooLong, more), 17);
    EXPECT_EQ(tooLong.multiPart, 0);
}
