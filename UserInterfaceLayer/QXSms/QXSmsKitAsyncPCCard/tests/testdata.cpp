/*
 * Builds the inputs of the codec tests and runs the codec on them. Cases come from JSON files,
 * while the two PDU builders assemble DELIVER messages as hex text, optionally split into numbered
 * parts. septetsOf supplies the 7-bit text that deliverPdu packs, and decodeText takes such a hex
 * string back through the decoder. The time zone is fixed during static initialisation, before any
 * test converts a time.
 */
#include "testdata.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QString>

#include <cstdlib>
#include <ctime>

namespace {
// Record times are local times: every run of these tests uses the same zone.
const bool kZoneFixed = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();
}  // namespace

namespace smskit::test {

bool loadTestData(const char* file, QJsonArray& out, std::string& reason)
{
    (void)kZoneFixed;
    try {
        out = testsupport::testdataArray(QString::fromLatin1(file));
    } catch (const std::exception& e) {
        // Callers get the failure as text, since LOAD_TESTDATA turns it into a test failure.
        reason = e.what();
        return false;
    }
    return true;
}

std::string caseName(const char* file, int index, const QJsonObject& c)
{
    return std::string(file) + " case " + std::to_string(index) + ": " +
           QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString();
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    const QByteArray b = QByteArray::fromHex(QByteArray::fromStdString(hex));
    return {b.begin(), b.end()};
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    return toHex(bytes);
}

std::u16string utf16(const char* utf8)
{
    return QString::fromUtf8(utf8).toStdU16String();
}

std::vector<uint8_t> septetsOf(const std::string& utf8, bool turkish)
{
    sms r;
    if (turkish)
        r.setTurkSingleShiftTable();
    r.setUtf8String(utf8);
    r.encodeGSMString();
    return r.gsmCodedText;
}

std::string deliverPdu(const std::vector<uint8_t>& text, const std::string& scts, int ref, int count, int number,
                       const std::string& originator)
{
    std::string header;
    std::vector<uint8_t> septets;
    if (count > 0) {
        header = "050003" + convertCharToHexString(uint8_t(ref)) + convertCharToHexString(uint8_t(count))
            + convertCharToHexString(uint8_t(number));
        // The header takes 6 octets, 48 bits, so 7 septets (49 bits) are reserved and the text
        // starts on a septet boundary. Their packed octets are overwritten below.
        septets.assign(7, 1);
    }
    septets.insert(septets.end(), text.begin(), text.end());
    std::string ud = toHex(packSeptets(septets));
    ud.replace(0, header.size(), header);
    // 44 is 04 plus the bit that announces a header. The length counts septets with the reserved
    // ones: 10 of text give 17.
    return std::string("00") + (count > 0 ? "44" : "04") + originator + "0000" + scts
        + convertCharToHexString(uint8_t(septets.size())) + ud;
}

std::string deliverUcs2Pdu(const std::u16string& text, const std::string& scts, int ref, int count, int number)
{
    std::string ud = "050003" + convertCharToHexString(uint8_t(ref)) + convertCharToHexString(uint8_t(count))
        + convertCharToHexString(uint8_t(number));
    for (char16_t u : text)
        ud += convertCharToHexString(uint8_t(u >> 8)) + convertCharToHexString(uint8_t(u & 0xFF));
    // For UCS2 the length counts octets, header included: 3 code units give 6 + 6 = 12.
    return std::string("00") + "44" + "0D91947116325476F8" + "0008" + scts + convertCharToHexString(uint8_t(ud.size() / 2))
        + ud;
}

int decodeText(const std::string& hex, sms& out)
{
    pdu p;
    p.data = hex;
    int r = p.decodePdu(out);
    // After a failed decode the text step is skipped, and the caller sees only the code.
    if (r == kSmsOk)
        out.decodeCodedString();
    return r;
}

}  // namespace smskit::test
