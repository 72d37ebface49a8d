// The codec against outside test data (PDUs and fields from public test suites).
#include "smskit/Constants.h"
#include "smskit/multipart.h"

#include "testdata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace smskit;
using namespace smskit::test;

namespace {

// Runs the message codec over cases read from three JSON files and compares its output with the
// values each case names. The tests at the end walk through a file and pass each case they handle
// to a check function chosen by its operation or kind. Encoding checks go through one helper that
// returns the PDUs of all parts as hex, and several checks convert back again to prove both
// directions. A failed ASSERT leaves only the check function it stands in, so the loop goes on
// with the next case.
std::string str(const QJsonValue& v)
{
    return v.toString().toStdString();
}

// Reads a hex octet written as text, "E1" giving 225. A missing field or unreadable text gives 0,
// so callers test for the field first where 0 would matter.
int octet(const QJsonValue& v)
{
    return v.toString().toInt(nullptr, 16);
}

// "2011-02-28T11:50:50-05:00" -> year from 2000, month, day, hour, minute, second, quarter hours.
// GSM default-alphabet septets decoded as a message text, in UTF-8.
std::string gsmTextToUtf8(const std::vector<uint8_t>& septets)
{
    // The septets are only stored by the first call; the text is there to read after
    // decodeCodedString().
    sms r;
    r.setGsmCodedText(septets);
    r.decodeCodedString();
    return r.getUtf8Bytes();
}

// Works by fixed character positions, so the date and time must be written in full with leading
// zeros. An offset of "-05:00" gives -(5 * 4 + 0) = -20 and "+05:30" gives 5 * 4 + 30 / 15 = 22.
std::array<int, 7> fieldsOf(const QString& iso)
{
    const int sign = iso.at(19) == u'-' ? -1 : 1;
    const int quarters = sign * (iso.mid(20, 2).toInt() * 4 + iso.mid(23, 2).toInt() / 15);
    return {iso.mid(0, 4).toInt() - 2000, iso.mid(5, 2).toInt(), iso.mid(8, 2).toInt(), iso.mid(11, 2).toInt(),
            iso.mid(14, 2).toInt(), iso.mid(17, 2).toInt(), quarters};
}

// "52 weeks" -> "52w".
std::string validityText(const QString& v)
{
    // value() returns an empty string for a word that is not there, so a text without a unit
    // passes through as the bare number.
    const QStringList words = v.split(u' ');
    return words.value(0).toStdString() + words.value(1).left(1).toStdString();
}

// The PDU without its relative validity octet and with the validity format bits cleared, for
// vectors made without a validity period (the encoder always writes one).
std::string withoutValidity(const std::string& hex, const sms& r)
{
    // Offsets count hex digits, two per octet. A service centre field of "00" takes 2 digits;
    // otherwise its length octet counts the octets after it, so "07" gives (7 + 1) * 2 = 16.
    const size_t sc = hex.substr(0, 2) == "00" ? 2 : (size_t(convertHexOctetStringToChar(hex.substr(0, 2))) + 1) * 2;
    // Skips the first octet, the message reference, the length and type of the address, its digits
    // rounded up to whole octets, then protocol and coding. With no service centre and 11 address
    // digits that is 2 + 2 + 2 + 4 + 12 + 4 = 26.
    const size_t vp = sc + 2 + 2 + 4 + ((r.address.size() + 1) / 2) * 2 + 4;
    std::string out = hex;
    out.erase(vp, 2);
    // Clears bits 3 and 4, which hold the validity format, so 0x11 becomes 0x01. The erased octet
    // lies further on, so `sc` still points at the first octet.
    out.replace(sc, 2, convertCharToHexString(convertHexOctetStringToChar(hex.substr(sc, 2)) & ~0x18));
    return out;
}

// Encodes the record for a single recipient, its own address, and returns the hex of each part in
// sending order.
std::vector<std::string> encodeParts(sms& r)
{
    std::vector<std::string> out;
    auto* to = new addressList;
    std::string number;
    r.getAddress(number);
    // Cases that set only a text or a service centre have no recipient, and the encoder works from
    // the address list, so any valid number will do.
    to->appendItem(number.empty() ? "+4912345" : number);
    r.setAddressList(to);
    std::unique_ptr<pduList> pdus(createPduListFromSms(r));
    pdus->resetPos();
    // The strings are copied out because the list, and the parts with it, is freed on return.
    while (pdu* p = pdus->nextItem())
        out.push_back(p->data);
    return out;
}

// The UTF-8 texts of the parts of a text sent with the given coding.
std::vector<std::string> splitText(const std::string& utf8, bool ucs2, bool turkish)
{
    sms r;
    r.setAddress("+4912345");
    if (turkish)
        r.setTurkSingleShiftTable();
    if (ucs2) {
        r.setTP_DCS(8);
        r.setUcs2Text(QString::fromStdString(utf8).toStdU16String());
    } else {
        r.setUtf8String(utf8);
    }
    std::vector<std::string> texts;
    for (const std::string& hex : encodeParts(r)) {
        sms d;
        // An ASSERT cannot be used in a function that returns a value, so a part that fails is
        // reported and the loop goes on.
        EXPECT_EQ(decodeText(hex, d), 0) << hex;
        texts.push_back(d.getUtf8Bytes());
    }
    return texts;
}

// A decode case: refused as the file says, or decoded to the fields it names. Absent or null
// fields are not compared.
void checkDecode(const QJsonObject& c)
{
    const QString op = c["operation"].toString();
    const QJsonObject exp = c["expected"].toObject();
    const QJsonObject d = c["derived"].toObject();
    sms r;
    const int result = decodeText(str(c["pdu"]), r);
    if (op == "decode-must-fail" || exp["error"].toBool()) {
        EXPECT_NE(result, 0);
        return;
    }
    if (c["malformed"].toBool()) {
        EXPECT_EQ(result, 1);  // its UDL exceeds its data
        return;
    }
    if (d["alphabet"].toString() == "8bit") {
        EXPECT_EQ(result, 1);  // 8-bit data is not decoded by the engine
        return;
    }
    const QString type = d["type"].toString();
    if (type.startsWith("status")) {
        EXPECT_EQ(result, 1);  // status reports are refused with 1
        return;
    }
    ASSERT_EQ(result, 0);
    if (type == "deliver" || type == "submit") {
        EXPECT_EQ(r.getTP_MTI(), type == "deliver" ? 0 : 1);
    }
    std::string s;
    // An absent key and a null differ here: absent means nothing is compared, null means the PDU
    // names no service centre, which the record reports as "default".
    if (d.contains("smsc")) {
        EXPECT_EQ(r.getSmsc(s), 0);
        EXPECT_EQ(s, d["smsc"].isNull() ? "default" : str(d["smsc"]));
    }
    // Abbreviated numbers (type 0xE1) are not read by the engine.
    if (d["number"].isString() && octet(d["number_toa"]) != 0xE1) {
        EXPECT_EQ(r.getAddress(s), 0);
        EXPECT_EQ(s, str(d["number"]));
    }
    if (d["pid"].isString()) {
        EXPECT_EQ(r.TP_PID, octet(d["pid"]));
    }
    // The time stamp of a received message and the absolute validity of a sent one are both read
    // into `timestamp`, so the two checks look at the same field.
    if (d["timestamp"].isString()) {
        EXPECT_EQ(r.timestamp, fieldsOf(d["timestamp"].toString()));
    }
    if (d["vp_absolute"].isString()) {
        EXPECT_EQ(r.timestamp, fieldsOf(d["vp_absolute"].toString()));
    }
    if (d["vp_relative_octet"].isString()) {
        EXPECT_EQ(r.TP_VP, octet(d["vp_relative_octet"]));
    }
    // JSON has one number type, so isDouble() is also true for whole numbers.
    if (d["message_reference"].isDouble()) {
        EXPECT_EQ(r.TP_MR, d["message_reference"].toInt());
    }
    // A case without a text has none to compare unless its user data is empty.
    if (d["text"].isString()) {
        EXPECT_EQ(r.getUtf8Bytes(), str(d["text"]));
    } else if (d["udl"].isDouble() && d["udl"].toInt() == 0) {
        EXPECT_EQ(r.getUtf8Bytes(), "");
    }
    // No concatenation named: a single message.
    const QJsonObject concat = d["concat"].toObject();
    EXPECT_EQ(r.isMultiPart(), !concat.isEmpty());
    if (!concat.isEmpty()) {
        EXPECT_EQ(r.multiPartMR, concat["ref"].toInt());
        EXPECT_EQ(r.partCount, concat["max"].toInt());
        EXPECT_EQ(r.partNumber, concat["seq"].toInt());
    }
}

// An encode case: the part it names, byte for byte.
void checkEncode(const QJsonObject& c)
{
    const QJsonObject in = c["input"].toObject();
    const QJsonObject d = c["derived"].toObject();
    const QJsonObject exp = c["expected"].toObject();
    // The expected block takes precedence; the PDU of the case itself is used when that block has
    // none.
    const std::string expected = exp["pdu_hex"].isString() ? str(exp["pdu_hex"]) : str(c["pdu"]);
    ASSERT_FALSE(expected.empty()) << "an encode case needs its PDU";
    sms r;
    r.setMR(uint8_t(in["message_reference"].toInt()));
    if (in["smsc"].isString())
        r.setSmsc(str(in["smsc"]));
    ASSERT_EQ(r.setAddress(str(in["number"])), 0);
    // This and the status report flag are given as their bits in the first octet, 0x04 and 0x20,
    // not as true or false.
    if (in["reject_duplicates"].toBool())
        r.TP_RD = 0x04;
    if (in["status_report"].toBool())
        r.TP_SRR = 0x20;
    if (d["alphabet"].toString() == "ucs2") {
        r.setTP_DCS(8);
        r.setUcs2Text(in["text"].toString().toStdU16String());
    } else {
        r.setUtf8String(str(in["text"]));
    }
    // The validity comes in one of four forms: a number of minutes, "absolute " with a date, a
    // count with a unit, or not at all.
    bool noValidity = false;
    if (in["validity_minutes"].isDouble()) {
        ASSERT_EQ(r.setRelativeValidity(std::to_string(in["validity_minutes"].toInt()) + "m"), 0);
    } else if (in["validity"].toString().startsWith("absolute ")) {
        // mid(9) cuts off the nine characters of "absolute ". The call below wants the full year
        // and the offset in seconds, so 2000 is added back and a quarter hour counts 900: 22
        // quarters give 19800.
        const auto f = fieldsOf(in["validity"].toString().mid(9));
        ASSERT_EQ(r.setAbsoluteValidity(f[0] + 2000, f[1], f[2], f[3], f[4], f[5], f[6] * 900), 0);
    } else if (!in["validity"].toString().isEmpty()) {
        ASSERT_EQ(r.setRelativeValidity(validityText(in["validity"].toString())), 0);
    } else {
        noValidity = true;  // vectors without a validity period: compared without it
    }
    const std::vector<std::string> parts = encodeParts(r);
    // Parts are counted from 1 in the file, and a case that names none means the first. The check
    // that follows keeps the index below inside the vector.
    const int wanted = exp["part"].toInt(1);
    ASSERT_GE(int(parts.size()), wanted);
    if (exp["parts"].isDouble()) {
        EXPECT_EQ(int(parts.size()), exp["parts"].toInt());
    }
    const std::string ours = parts[size_t(wanted - 1)];
    EXPECT_EQ(noValidity ? withoutValidity(ours, r) : ours, expected);
}

// Encoding cases look for the field at its place in a finished PDU; the others put the field into
// a PDU, decode it and, for international numbers, encode it again.
void checkAddress(const QString& kind, const QJsonObject& in, const QJsonObject& exp)
{
    if (kind == "address-encode") {
        sms r;
        // A short text keeps the message to a single part; only the address is of interest.
        r.setUtf8String("x");
        const std::string hex = str(exp["hex"]);
        if (in["is_smsc"].toBool()) {
            r.setSmsc(str(in["address"]));
            r.setAddress("+1");
            const auto parts = encodeParts(r);
            ASSERT_EQ(parts.size(), 1u);
            // The service centre field opens the PDU, so it is compared from the first digit.
            EXPECT_EQ(parts[0].substr(0, hex.size()), hex);
        } else {
            r.setAddress(str(in["address"]));
            const auto parts = encodeParts(r);
            ASSERT_EQ(parts.size(), 1u);
            // Without a service centre the address starts after "00", the first octet and the
            // message reference, which makes 6 digits.
            EXPECT_EQ(parts[0].substr(6, hex.size()), hex);
        }
        return;
    }
    // The hex of a case may run on past the field, so it is cut to the octets the field really
    // uses, two digits each.
    const std::string field = str(in["hex"]).substr(0, size_t(exp["octets_consumed"].toInt()) * 2);
    // The field that is not under test gets a fixed valid value, so that the PDU can be decoded as
    // a whole.
    const std::string originator = kind == "address-field" ? field : "0D91947116325476F8";
    const std::string centre = kind == "smsc-field" ? field : "00";
    sms r;
    // Builds a received message: service centre, first octet 04, sender, protocol and coding 0, a
    // seven-octet time stamp and a user data length of 0.
    ASSERT_EQ(decodeText(centre + "04" + originator + "0000" + "11101021436500" + "00", r), 0);
    std::string s;
    if (kind == "address-field") {
        EXPECT_EQ(r.getAddress(s), 0);
    } else {
        EXPECT_EQ(r.getSmsc(s), 0);
    }
    EXPECT_EQ(s, str(exp["address"]));
    // The encoder writes international and other numbers only (types 91 and 81).
    const std::string back = str(exp["encode_to_hex"]);
    // The size is tested first so that the type octet at digits 2 and 3 exists before it is read.
    if (back.size() < 4 || back.substr(2, 2) != "91")
        return;
    sms e;
    e.setUtf8String("x");
    if (kind == "address-field") {
        e.setAddress(str(exp["address"]));
        EXPECT_EQ(encodeParts(e)[0].substr(6, back.size()), back);
    } else {
        e.setSmsc(str(exp["address"]));
        EXPECT_EQ(encodeParts(e)[0].substr(0, back.size()), back);
    }
}

void checkTimeField(const QString& kind, const QJsonObject& in, const QJsonObject& exp)
{
    sms r;
    if (kind == "validity-relative") {
        // Periods above 63 weeks are held at the longest period (255), not refused.
        ASSERT_EQ(r.setRelativeValidity(validityText(in["validity"].toString())), 0);
        EXPECT_EQ(r.TP_VP, exp["error"].toBool() ? 255 : exp["tp_vp"].toInt());
    } else if (kind == "scts-timestamp") {
        const std::string hex = str(in["hex"]);
        ASSERT_EQ(r.decodeFlippedValidityString(hex), 0);
        const auto f = fieldsOf(exp["datetime"].toString());
        EXPECT_EQ(r.timestamp, f);
        sms e;
        ASSERT_EQ(e.setAbsoluteValidity(f[0] + 2000, f[1], f[2], f[3], f[4], f[5], f[6] * 900), 0);
        // The record keeps the digits in reading order, while the field in a PDU has each pair
        // swapped, so swapping must give back the hex the case began with.
        EXPECT_EQ(convertStringToFlippedNibbles(e.absoluteValidity), hex);
    } else if (kind == "tz-octet") {
        // Puts a plain date, 1 January 2000 at midnight, before the zone digits, so that only the
        // offset is under test. It is kept in quarter hours: 2 hours must read as 8.
        ASSERT_EQ(r.decodeValidityString("000101000000" + str(in["semi_octet_string"])), 0);
        EXPECT_EQ(r.timestamp[6], exp["utc_offset_hours"].toInt() * 4);
    } else if (kind == "udh-ie") {
        const std::string ie = str(in["hex"]);
        // The header starts with its own length octet, which does not count itself: an element of
        // 5 octets gives "05" and 6 octets in all.
        const std::string header = convertCharToHexString(uint8_t(ie.size() / 2)) + ie;
        // The length of 7-bit user data is counted in septets, header included, so the header is
        // rounded up to whole septets: 6 octets are 48 bits, and (48 + 6) / 7 gives 7.
        const size_t fill = (header.size() / 2 * 8 + 6) / 7;
        std::string ud = toHex(packSeptets(std::vector<uint8_t>(fill, 1)));
        // The filler septets only provide enough octets; the header then overwrites the front
        // without changing the length.
        ud.replace(0, header.size(), header);
        // The first octet is 44 here rather than 04: the added bit 0x40 tells the decoder that the
        // user data begins with a header.
        ASSERT_EQ(decodeText("0044" "0D91947116325476F8" "0000" "11101021436500"
                                 + convertCharToHexString(uint8_t(fill)) + ud,
                             r),
                  0);
        // Concatenation is read; application ports are not a field of the record.
        const bool concat = exp.contains("reference");
        EXPECT_EQ(r.isMultiPart(), concat);
        if (concat) {
            EXPECT_EQ(r.multiPartMR, exp["reference"].toInt());
            EXPECT_EQ(r.partCount, exp["parts"].toInt());
            EXPECT_EQ(r.partNumber, exp["number"].toInt());
        }
    }
}

void checkCharset(const QString& kind, const QJsonObject& in, const QJsonObject& exp)
{
    if (kind == "gsm7-roundtrip" || kind == "gsm7-encode-pack") {
        const std::string utf8 = str(in["utf8"]);
        const std::vector<uint8_t> septets = septetsOf(utf8);
        // The two kinds hold the same values under different keys, so only the names are chosen
        // here.
        const QString unpackedKey = kind == "gsm7-roundtrip" ? "derived_unpacked_gsm_hex" : "unpacked_gsm_hex";
        const QString packedKey = kind == "gsm7-roundtrip" ? "derived_packed_hex" : "packed_hex";
        EXPECT_EQ(hexOf(septets), str(exp[unpackedKey]));
        EXPECT_EQ(hexOf(packSeptets(septets)), str(exp[packedKey]));
        std::vector<uint8_t> back;
        int n = 0;
        // The septet count has to be given because the packed length leaves it open: 7 octets can
        // hold 7 septets with padding or 8 without.
        ASSERT_EQ(decodeString(int(septets.size()), str(exp[packedKey]), back, n), 0);
        EXPECT_EQ(gsmTextToUtf8(back), utf8);
    } else if (kind == "gsm7-unpack") {
        std::vector<uint8_t> out;
        int n = 0;
        ASSERT_EQ(decodeString(in["septets"].toInt(), str(in["packed_hex"]), out, n), 0);
        EXPECT_EQ(hexOf(out), str(exp["unpacked_hex"]));
        if (exp["text"].isString()) {
            EXPECT_EQ(gsmTextToUtf8(out), str(exp["text"]));
        }
    } else if (kind == "gsm7-pack") {
        EXPECT_EQ(hexOf(packSeptets(fromHex(str(in["unpacked_hex"])))), str(exp["packed_hex"]));
    } else if (kind == "gsm7-encode") {
        // Characters without a code are sent as '?' rather than refused.
        const std::vector<uint8_t> septets = septetsOf(str(in["utf8"]));
        // Expects one '?' for each UTF-16 unit of the text, so no character in such a case may
        // have a code.
        EXPECT_EQ(septets, std::vector<uint8_t>(size_t(in["utf8"].toString().size()), 0x3F));
    } else if (kind == "gsm-string") {
        const std::vector<uint8_t> septets = fromHex(str(in["gsm_hex"]));
        EXPECT_EQ(gsmTextToUtf8(septets), str(exp["utf8"]));
        EXPECT_EQ(septetsOf(gsmTextToUtf8(septets)), septets);  // '@' as 0x00 round-trips
    } else if (kind == "ucs2-hex" || kind == "ucs2") {
        const QString text = in["utf8"].toString();
        EXPECT_EQ(Constants::encodeToUcs2CocoaAsciiStream(text), exp["ucs2_hex"].toString());
        EXPECT_EQ(Constants::decodeFromUcs2AsciiStream(exp["ucs2_hex"].toString().toLatin1()), text);
    } else if (kind == "sms-text-split") {
        // The file's encoding name picks the coding: "UTF-16" is sent as UCS-2, anything else as
        // GSM text.
        const auto texts = splitText(str(in["text"]), exp["encoding"].toString() == "UTF-16", false);
        std::vector<std::string> want;
        for (const auto& p : exp["parts"].toArray())
            want.push_back(str(p));
        EXPECT_EQ(texts, want);
    } else if (kind == "sms-length") {
        // A case that enables any single shift table is encoded with the Turkish one.
        const bool turkish = !in["enabled_single_shift"].toArray().isEmpty();
        const auto texts = splitText(str(in["text"]), false, turkish);
        ASSERT_EQ(int(texts.size()), exp["msg_count"].toInt());
        // Fragment lengths are compared only for split texts, in UTF-16 units; for a single
        // message the count alone is checked.
        if (texts.size() > 1) {
            const QJsonArray fragments = exp["fragments"].toArray();
            for (size_t i = 0; i < texts.size(); ++i)
                EXPECT_EQ(QString::fromStdString(texts[i]).size(), fragments[int(i)].toInt()) << i;
        }
    }
}

}  // namespace

// Every case of the file: encode cases are checked by RealPdus.Encode.
TEST(RealPdus, Decode)
{
    LOAD_TESTDATA("sms-pdus.json", cases);
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        // Encoding cases share the file but need another check; the next test takes exactly those
        // skipped here.
        if (c["operation"].toString() == "encode")
            continue;
        // Adds the name of the case to each failure reported inside the check, which could not
        // tell by itself which case it was given.
        SCOPED_TRACE(caseName("sms-pdus.json", i, c));
        checkDecode(c);
    }
}

TEST(RealPdus, Encode)
{
    LOAD_TESTDATA("sms-pdus.json", cases);
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        if (c["operation"].toString() != "encode")
            continue;
        SCOPED_TRACE(caseName("sms-pdus.json", i, c));
        checkEncode(c);
    }
}

// Every case of the file, by kind; a kind without a rule here fails.
TEST(RealFields, AddressesValidityAndTimeStamps)
{
    LOAD_TESTDATA("sms-fields.json", cases);
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        const QString kind = c["kind"].toString();
        SCOPED_TRACE(caseName("sms-fields.json", i, c));
        if (kind == "address-encode" || kind == "address-field" || kind == "smsc-field")
            checkAddress(kind, c["input"].toObject(), c["expected"].toObject());
        else if (kind == "validity-relative" || kind == "scts-timestamp" || kind == "tz-octet" || kind == "udh-ie")
            checkTimeField(kind, c["input"].toObject(), c["expected"].toObject());
        else
            ADD_FAILURE() << "no rule for the kind " << kind.toStdString();
    }
}

// Every case of the file, by kind. The character tables and semi-octets are checked by
// GsmAlphabet.TablesMatchTheStandardTables and CharsetHelpers.SemiOctets; which character sets
// can take a text is no question the engine answers.
TEST(RealCharsets, PackingUcs2AndSplitting)
{
    LOAD_TESTDATA("gsm-charsets.json", cases);
    // These kinds are passed over without a failure, so a kind belongs here only if another test
    // covers it or the engine has no such function.
    const QStringList checkedElsewhere = {"national-language-table", "semi-octets", "can-convert"};
    // Must match the branches of checkCharset(): a kind listed here without a branch there would
    // pass with nothing checked.
    const QStringList kinds = {"gsm7-roundtrip", "gsm7-encode-pack", "gsm7-unpack", "gsm7-pack", "gsm7-encode",
                               "gsm-string",     "ucs2-hex",         "ucs2",        "sms-text-split", "sms-length"};
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        const QString kind = c["kind"].toString();
        SCOPED_TRACE(caseName("gsm-charsets.json", i, c));
        if (kinds.contains(kind))
            checkCharset(kind, c["input"].toObject(), c["expected"].toObject());
        else if (!checkedElsewhere.contains(kind))
            ADD_FAILURE() << "no rule for the kind " << kind.toStdString();
    }
}
