/*
 * Converts between an sms record and the hex text of a short message with its service centre
 * prefix. Encoding is driven by repeated calls on one record: the first call decides on splitting
 * and fixes the header, and each call cuts the text it has sent off the front of the record.
 * Decoding validates the whole hex text first, then reads it front to back through HexReader,
 * because the layout of later fields depends on earlier ones. GSM text stays as septets for the
 * record to convert, while UCS2 text is turned into UTF-8 here. The list at the end owns its
 * messages and has one cursor, which counting rewinds.
 */
#include "smskit/pdu.h"

#include "smskit/gsmcharset.h"

#include <QString>

namespace smskit {

namespace {

// Returns -1 for a character that is not a hex digit. HexReader and hexToBytes do not test for
// that, so their input must have been checked beforehand.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads octets from validated upper-case hex text; every read is checked against its end.
class HexReader {
public:
    // Only a reference is kept, so the string must outlive the reader and stay unchanged while it
    // is in use.
    explicit HexReader(const std::string& hex) : m_hex(hex) {}

    size_t remaining() const { return (m_hex.size() - m_pos) / 2; }
    size_t position() const { return m_pos; }

    // On failure neither v nor the position changes.
    bool octet(uint8_t& v)
    {
        if (remaining() < 1)
            return false;
        v = uint8_t(hexValue(m_hex[m_pos]) * 16 + hexValue(m_hex[m_pos + 1]));
        m_pos += 2;
        return true;
    }

    // The count is in octets but out receives hex digits, two for each octet. A count of 0
    // succeeds and gives an empty string.
    bool text(size_t octets, std::string& out)
    {
        if (remaining() < octets)
            return false;
        out = m_hex.substr(m_pos, octets * 2);
        m_pos += octets * 2;
        return true;
    }

private:
    const std::string& m_hex;
    size_t m_pos = 0;
};

uint8_t mapAddressType(uint8_t t)
{
    // This test has to come first, since 0xD0 also has both bits of the 0x90 mask and would pass
    // as international. The low nibble is ignored: 0x91 is international, 0x81 falls through to
    // the last return.
    if ((t & 0xD0) == 0xD0)
        return kTypeAlphanumeric;
    if ((t & 0x90) == 0x90)
        return kTypeInternational;
    return kTypeOther;
}

std::vector<uint8_t> hexToBytes(const std::string& hex)
{
    std::vector<uint8_t> b(hex.size() / 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return b;
}

// Septets are packed from the lowest bit up. The caller must supply at least (septets * 7 + 7) / 8
// octets, as the first read of each round is not bounds-checked.
std::vector<uint8_t> unpack(const std::vector<uint8_t>& octets, size_t septets)
{
    std::vector<uint8_t> out(septets);
    for (size_t i = 0; i < septets; ++i) {
        const size_t bit = i * 7;
        const size_t byte = bit / 8;
        const unsigned shift = bit % 8;
        unsigned v = octets[byte] >> shift;
        // A septet reaches into the next octet only when it starts above bit 1. Septet 1 starts at
        // bit 7 of octet 0 and takes six bits from octet 1; septet 7 starts at bit 1 of octet 6
        // and lies wholly inside it.
        if (shift > 1 && byte + 1 < octets.size())
            v |= unsigned(octets[byte + 1]) << (8 - shift);
        out[i] = uint8_t(v & 0x7F);
    }
    return out;
}

// Text alphabet of a data coding scheme, by its coding groups.
enum class Alphabet { Gsm7, Ucs2, Other };

Alphabet alphabetOf(uint8_t dcs)
{
    switch (dcs >> 4) {
    case 0x0: case 0x1: case 0x2: case 0x3:  // general data coding
    case 0x4: case 0x5: case 0x6: case 0x7:  // the same, marked for automatic deletion
        if (dcs & 0x20)
            return Alphabet::Other;  // compressed
        switch ((dcs >> 2) & 3) {
        case 0: return Alphabet::Gsm7;
        case 2: return Alphabet::Ucs2;
        default: return Alphabet::Other;
        }
    case 0x8: case 0x9: case 0xA: case 0xB:  // reserved groups: read as the default alphabet
    case 0xC: case 0xD:                      // message waiting, default alphabet
        return Alphabet::Gsm7;
    case 0xE:                                // message waiting, UCS2
        return Alphabet::Ucs2;
    default:                                 // data coding / message class
        return (dcs & 0x04) ? Alphabet::Other : Alphabet::Gsm7;
    }
}

// Septets of one part: as many as fit, an escape pair never cut.
size_t gsmPartSeptets(const std::vector<uint8_t>& text, size_t from, size_t capacity)
{
    size_t n = 0;
    while (from + n < text.size()) {
        // An escape and the code after it count as one unit of two. An escape that ends the text
        // has no partner and counts as one.
        const size_t unit = (text[from + n] == kGsmEscape && from + n + 1 < text.size()) ? 2 : 1;
        // With capacity 153 and an escape in the 153rd place, the part closes at 152 and the pair
        // opens the next part.
        if (n + unit > capacity)
            break;
        n += unit;
    }
    return n;
}

// UTF-16 units of one part: as many as fit, a surrogate pair never cut.
size_t ucs2PartUnits(const std::u16string& text, size_t from, size_t capacity)
{
    // The caller must keep from within the text, or the unsigned subtraction wraps round.
    size_t n = std::min(capacity, text.size() - from);
    // With capacity 67 and a high surrogate as the 67th unit, the part takes 66. A high surrogate
    // that ends the whole text is left in, as nothing follows it.
    if (n > 0 && from + n < text.size() && QChar::isHighSurrogate(text[from + n - 1]))
        --n;
    return n;
}

// A dry run with the same cutting function that encodePdu uses later. The count must come from
// real cuts, not from a division, because a part may end one short to keep a pair whole.
template <typename Text, typename Cut>
int countParts(const Text& text, size_t capacity, Cut cut)
{
    int parts = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t n = cut(text, from, capacity);
        // Keeps the loop moving even if the cutter returns 0.
        if (n == 0)
            n = 1;
        from += n;
        ++parts;
    }
    return parts;
}

}  // namespace

// The high nibble comes first and leading zeros are kept, so octet k starts at character 2k.
// encodePdu relies on this when it overwrites the header area.
std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The inverse of unpack. The size is rounded up to whole octets: 160 septets give 140 octets, 7
// septets give 7, with the unused top bits zero.
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets)
{
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = i * 7;
        const size_t byte = bit / 8;
        const unsigned shift = bit % 8;
        const unsigned v = septets[i] & 0x7F;
        out[byte] = uint8_t(out[byte] | (v << shift));
        if (shift > 1)
            out[byte + 1] = uint8_t(out[byte + 1] | (v >> (8 - shift)));
    }
    return out;
}

// The hex text may be longer than the septets need, but not shorter. On failure out and outLength
// are left alone.
int decodeString(int septets, const std::string& hex, std::vector<uint8_t>& out, int& outLength)
{
    if (septets < 0 || hex.size() % 2)
        return kSmsCannotDecode;
    for (char c : hex) {
        if (hexValue(c) < 0)
            return kSmsCannotDecode;
    }
    const std::vector<uint8_t> octets = hexToBytes(hex);
    if (octets.size() < (size_t(septets) * 7 + 7) / 8)
        return kSmsCannotDecode;
    out = unpack(octets, size_t(septets));
    outLength = septets;
    return kSmsOk;
}

// Flags keep their bit position instead of becoming 0 or 1, which lets encodePdu add them up
// again. Bit 0 selects the layout, and the flags belonging only to the other layout keep their
// previous values.
int decodeSmsModeByte(uint8_t octet, sms& r)
{
    r.TP_RP = octet & 0x80;
    r.TP_UDHI = octet & 0x40;
    if (octet & 0x01) {
        r.TP_SRR = octet & 0x20;
        r.TP_VPF = octet & 0x18;
        r.TP_RD = octet & 0x04;
    } else {
        r.TP_SRI = octet & 0x20;
        r.TP_MMS = octet & 0x04;
        r.TP_VPF = 0;
    }
    r.TP_MTI = octet & 0x03;
    return kSmsOk;
}

// Each call produces one PDU; while more comes back nonzero, the caller must call again with the
// same record. A zero multiPart on entry starts a new message, a nonzero one continues it with the
// counts and header sizes from the first call. The text is consumed on the way, so sending it
// again needs sms::reloadCharBuffers.
int pdu::encodePdu(sms& r, int& more)
{
    more = r.multiPart;

    // Every field is checked before the record changes, so that a failure leaves it as it was.
    const bool defaultCentre = r.smsc == "00" || r.smsc.empty();
    if (!defaultCentre && r.smscType != kTypeOther && r.smscType != kTypeInternational)
        return kSmsBadAddressType;
    if (r.TP_DCS != 0 && r.TP_DCS != 8)
        return kSmsBadCodingScheme;
    if (r.address.empty())
        return kSmsNoAddress;
    // The address must already be bare digits, as setAddress stores it; a plus sign or a space is
    // refused here.
    if ((r.addressType != kTypeOther && r.addressType != kTypeInternational) || digitsOf(r.address) != r.address)
        return kSmsBadAddressType;
    if (r.TP_VPF != 0x10 && (r.TP_VPF != 0x18 || r.absoluteValidity.size() != 14))
        return kSmsBadValidityFormat;

    const bool gsm = r.TP_DCS == 0;
    const bool turkish = gsm && r.isTurkSingleShiftTable();
    if (r.multiPart == 0) {
        int parts = 0;
        if (gsm) {
            // The Turkish shift element alone costs 5 of the 160 septets, hence the limit of 155.
            const bool split = r.gsmCodedText.size() > (turkish ? 155u : 160u);
            // The header length leaves out its own length octet: 3 for the shift element, 5 for
            // the part element, 8 for both.
            const uint8_t hl = split ? (turkish ? 8 : 5) : (turkish ? 3 : 0);
            // The header is rounded up to whole septets so that the text starts on a septet
            // boundary. Lengths 3, 5 and 8 give 5, 7 and 11 septets, leaving 155, 153 and 149 for
            // text.
            const uint8_t hs = hl ? uint8_t(((hl + 1) * 8 + 6) / 7) : 0;
            if (split)
                parts = countParts(r.gsmCodedText, 160u - hs, gsmPartSeptets);
            // The part count travels in one octet. This return comes before the first assignment
            // to the record, in keeping with the rule above.
            if (parts > 255)
                return kSmsTextTooLong;
            r.headerLength = hl;
            r.headerSeptets = hs;
            r.TP_UDHI = hl ? 0x40 : 0;
        } else {
            // 70 units fill 140 octets. A split part spends 6 octets on its header, which leaves
            // 134, or 67 units.
            const bool split = r.ucs2Text.size() > 70;
            if (split)
                parts = countParts(r.ucs2Text, 67u, ucs2PartUnits);
            if (parts > 255)
                return kSmsTextTooLong;
            r.headerLength = split ? 5 : 0;
            r.headerSeptets = 0;
            r.TP_UDHI = split ? 0x40 : 0;
        }
        if (parts > 0) {
            r.multiPart = 1;
            r.partCount = uint8_t(parts);
            r.partNumber = 1;
            // Taken once, on the first part, so that the parts share one reference even if TP_MR
            // changes between calls.
            r.multiPartMR = r.TP_MR;
        } else {
            r.multiPart = r.partCount = r.partNumber = r.multiPartMR = 0;
        }
    } else {
        ++r.partNumber;
    }
    const bool split = r.partCount > 0;

    std::string header;
    if (r.headerLength) {
        header = convertCharToHexString(r.headerLength);
        if (turkish)
            header += "240101";
        if (split)
            header.append("0003")
                .append(convertCharToHexString(r.multiPartMR))
                .append(convertCharToHexString(r.partCount))
                .append(convertCharToHexString(r.partNumber));
    }

    std::string scPart = "00";
    if (!defaultCentre) {
        // The length counts octets, including the type octet: 11 digits take 6 octets, so 7 is
        // written. The recipient's length further down counts digits instead.
        scPart = convertCharToHexString(uint8_t((r.smsc.size() + 1) / 2 + 1))
            + (r.smscType == kTypeOther ? "81" : "91") + convertStringToFlippedNibbles(r.smsc);
    }

    std::string out = scPart;
    // The flags occupy separate bits, so the sum works as a bitwise or. A freshly initialised
    // record gives 0x10 + 0x01 = 0x11.
    out += convertCharToHexString(uint8_t(r.TP_RP + r.TP_UDHI + r.TP_SRR + r.TP_VPF + r.TP_RD + r.TP_MTI));
    out += convertCharToHexString(r.TP_MR);
    out += convertCharToHexString(uint8_t(r.address.size()));
    out += r.addressType == kTypeOther ? "81" : "91";
    out += convertStringToFlippedNibbles(r.address);
    out += convertCharToHexString(r.TP_PID);
    out += convertCharToHexString(r.TP_DCS);
    out += r.TP_VPF == 0x10 ? convertCharToHexString(r.TP_VP) : convertStringToFlippedNibbles(r.absoluteValidity);

    std::string payload;
    size_t udl = 0;
    if (gsm) {
        const size_t capacity = 160u - r.headerSeptets;
        const size_t n = gsmPartSeptets(r.gsmCodedText, 0, capacity);
        // Placeholder septets reserve room for the header, whose hex text replaces their octets
        // after packing. The header ends inside the last placeholder, and only upper bits of it
        // remain as fill. The value 1 has just bit 0 set, which the header covers, so the fill
        // bits come out as zero.
        std::vector<uint8_t> septets(r.headerSeptets, 1);
        septets.insert(septets.end(), r.gsmCodedText.begin(), r.gsmCodedText.begin() + long(n));
        r.gsmCodedText.erase(r.gsmCodedText.begin(), r.gsmCodedText.begin() + long(n));
        udl = septets.size();
        payload = toHex(packSeptets(septets));
        payload.replace(0, header.size(), header);
    } else {
        const size_t n = split ? ucs2PartUnits(r.ucs2Text, 0, 67) : r.ucs2Text.size();
        for (size_t i = 0; i < n; ++i) {
            payload += convertCharToHexString(uint8_t(r.ucs2Text[i] >> 8));
            payload += convertCharToHexString(uint8_t(r.ucs2Text[i] & 0xFF));
        }
        r.ucs2Text.erase(0, n);
        // For UCS2 the length counts octets, header included: 2 * 67 + 6 = 140. In the GSM branch
        // it counts septets, placeholders included.
        udl = 2 * n;
        if (split) {
            udl += 6;
            payload.insert(0, header);
        }
    }
    out += convertCharToHexString(uint8_t(udl));
    out += payload;

    // Clearing the flag after the last part ends the caller's loop and makes the next call start a
    // new message.
    if (split && r.partNumber >= r.partCount)
        r.multiPart = 0;
    more = r.multiPart;
    data = std::move(out);
    // The service centre field is not part of this length.
    length = uint8_t((data.size() - scPart.size()) / 2);
    return kSmsOk;
}

// The record is filled as reading proceeds, so an error can leave it partly written. Part and
// shift information is only ever set here, not cleared, so pass a freshly initialised record.
int pdu::decodePdu(sms& r) const
{
    // Modems send upper or lower case; anything else, or a half octet, is refused.
    if (data.empty() || data.size() % 2)
        return kSmsCannotDecode;
    std::string hex = data;
    for (char& c : hex) {
        if (hexValue(c) < 0)
            return kSmsCannotDecode;
        if (c >= 'a')
            c = char(c - 'a' + 'A');
    }
    HexReader in(hex);
    uint8_t v = 0;
    std::string field;

    // Service centre.
    uint8_t scLength = 0;
    // The result needs no check: the text is not empty and has an even length, so one octet is
    // there.
    in.octet(scLength);
    if (scLength == 0) {
        // The same marker that encodePdu and getSmsc take for the default centre.
        r.smsc = "00";
    } else {
        // The length includes the type octet just read, hence the one less.
        if (!in.octet(v) || !in.text(scLength - 1u, field))
            return kSmsCannotDecode;
        r.smscType = mapAddressType(v);
        r.smsc = convertFlippedNibblesToString(field);
    }

    if (!in.octet(v))
        return kSmsCannotDecode;
    decodeSmsModeByte(v, r);
    // A status report has a layout of its own.
    if (r.TP_MTI == 2)
        return kSmsCannotDecode;
    if (r.TP_MTI == 1 && !in.octet(r.TP_MR))
        return kSmsCannotDecode;

    // Originating or destination address.
    uint8_t digits = 0;
    if (!in.octet(digits) || !in.octet(v))
        return kSmsCannotDecode;
    r.addressType = mapAddressType(v);
    if (digits == 0) {
        r.address = "0000000000";
    } else {
        // An odd number of digits still fills its last octet: 11 digits occupy 6.
        if (!in.text((digits + 1u) / 2, field))
            return kSmsCannotDecode;
        if (r.addressType == kTypeAlphanumeric) {
            // A scratch record lends its decoder, which keeps the text buffers of r untouched. The
            // length counts half octets, so 11 of them hold 44 bits, or 6 whole septets.
            sms name;
            name.gsmCodedText = unpack(hexToBytes(field), digits * 4u / 7);
            name.decodeGsmToUtf8();
            r.address = name.utf8Bytes;
        } else {
            r.address = convertFlippedNibblesToString(field).substr(0, digits);
        }
    }

    if (!in.octet(r.TP_PID) || !in.octet(r.TP_DCS))
        return kSmsCannotDecode;

    if (r.TP_MTI == 0) {
        if (!in.text(7, field))
            return kSmsCannotDecode;
        int e = r.decodeFlippedValidityString(field);
        if (e != kSmsOk)
            return e;
    } else if (r.TP_MTI == 1) {
        if (r.TP_VPF == 0x10) {
            if (!in.octet(r.TP_VP))
                return kSmsCannotDecode;
        } else if (r.TP_VPF == 0x18) {
            if (!in.text(7, field))
                return kSmsCannotDecode;
            int e = r.decodeFlippedValidityString(field);
            if (e != kSmsOk)
                return e;
        } else if (r.TP_VPF == 0x08) {
            // Enhanced format: seven octets that the engine does not use.
            if (!in.text(7, field))
                return kSmsCannotDecode;
        }
    }

    uint8_t udl = 0;
    if (!in.octet(udl))
        return kSmsCannotDecode;
    // Remembered before the header is read, because septet positions and the announced length both
    // count from here, header included.
    const size_t udStart = in.position();

    // User-data header.
    int udhl = -1;
    if (r.TP_UDHI) {
        uint8_t l = 0;
        if (!in.octet(l))
            return kSmsCannotDecode;
        // A header of length 0 carries no element: the message reads as one without a header.
        udhl = l;
        std::string h;
        if (!in.text(l, h))
            return kSmsCannotDecode;
        const std::vector<uint8_t> ie = hexToBytes(h);
        size_t i = 0;
        while (i < ie.size()) {
            // The first test guards the read of the length octet in the second. An element running
            // past the header makes the whole message undecodable.
            if (i + 2 > ie.size() || i + 2 + ie[i + 1] > ie.size())
                return kSmsCannotDecode;
            const uint8_t id = ie[i];
            const uint8_t len = ie[i + 1];
            const uint8_t* d = &ie[i + 2];
            if (id == 0x00 && len == 3) {
                // A count of 0, or a number outside 1..count, is no part of anything.
                if (d[1] != 0 && d[2] != 0 && d[2] <= d[1]) {
                    r.multiPartMR = d[0];
                    r.partCount = d[1];
                    r.partNumber = d[2];
                    r.multiPart = 1;
                }
            } else if ((id == 0x24 || id == 0x25) && len >= 1) {
                if (d[0] == 1)
                    r.turkSingleShiftTable = 1;
            }
            i += 2u + len;
        }
    }

    const std::string ud = hex.substr(udStart);
    const size_t udOctets = ud.size() / 2;
    // A header of length 0 still occupies its length octet and gives 1 here, whereas a missing
    // header, marked by -1, gives 0.
    const size_t headerOctets = udhl >= 0 ? size_t(udhl) + 1 : 0;
    const Alphabet alphabet = alphabetOf(r.TP_DCS);
    if (udl > 0) {
        if (alphabet == Alphabet::Gsm7) {
            const size_t needed = (size_t(udl) * 7 + 7) / 8;
            const size_t headerSeptets = (headerOctets * 8 + 6) / 7;
            if (udOctets < needed || udl < headerSeptets)
                return kSmsCannotDecode;
            // Unpacking starts at the header, not behind it, since the septet grid begins there.
            // The header's septets are then dropped, 7 of them for a header of 6 octets. Octets
            // beyond the announced length are ignored.
            std::vector<uint8_t> septets = unpack(hexToBytes(ud.substr(0, needed * 2)), udl);
            septets.erase(septets.begin(), septets.begin() + long(headerSeptets));
            r.gsmCodedText = std::move(septets);
        } else if (alphabet == Alphabet::Ucs2) {
            if (udOctets < udl || udl < headerOctets)
                return kSmsCannotDecode;
            const std::string text = ud.substr(headerOctets * 2, (udl - headerOctets) * 2);
            // At least one complete 16-bit unit is required, so a UCS2 message holding nothing but
            // a header is refused.
            if (text.size() < 4 || text.size() % 4)
                return kSmsCannotDecode;
            std::u16string units;
            for (size_t i = 0; i < text.size(); i += 4)
                units += char16_t(hexValue(text[i]) << 12 | hexValue(text[i + 1]) << 8 | hexValue(text[i + 2]) << 4
                                  | hexValue(text[i + 3]));
            // Surrogates must come in pairs, high before low; a lone one has no valid UTF-8 form.
            for (size_t i = 0; i < units.size(); ++i) {
                const char16_t u = units[i];
                if (QChar::isHighSurrogate(u) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1]))
                    ++i;
                else if (QChar::isSurrogate(u))
                    return kSmsCannotDecode;
            }
            r.utf8Bytes = QString::fromStdU16String(units).toStdString();
        } else {
            return kSmsCannotDecode;
        }
    } else if (headerOctets > 0) {
        // The length includes the header, so 0 contradicts a header that was found.
        return kSmsCannotDecode;
    }
    // Reduces the scheme to the values the rest of the code compares with: 0x11 becomes 0, 0xE0
    // becomes 8. The last value is reached only with empty user data, as other text has been
    // refused above.
    r.TP_DCS = alphabet == Alphabet::Gsm7 ? 0 : alphabet == Alphabet::Ucs2 ? 8 : 0x04;

    // setSmsStatusToRead and setSmsStatusToUnread later edit these texts by looking for READ and
    // UNREAD in them.
    switch (state) {
    case 0: r.smsStatus = "REC UNREAD"; break;
    case 1: r.smsStatus = "REC READ"; break;
    case 2: r.smsStatus = "STO UNSENT"; break;
    case 3: r.smsStatus = "STO SENT"; break;
    default: r.smsStatus = "UNKNOWN"; break;
    }
    r.smsMemIndex = std::to_string(index);
    r.smsMemory = memory;
    return kSmsOk;
}

// ---- pduList ----

pduList::~pduList()
{
    // The list owns its messages as well as its nodes. The next pointer is fetched before the node
    // that holds it is freed.
    while (m_first) {
        pduListItem* n = m_first->next;
        delete m_first->item;
        delete m_first;
        m_first = n;
    }
}

// Ownership of p passes to the list, so the caller must not delete it.
int pduList::appendItem(pdu* p)
{
    auto* e = new pduListItem;
    e->item = p;
    e->prev = m_last;
    if (m_last)
        m_last->next = e;
    else
        m_first = e;
    m_last = e;
    return kSmsOk;
}

// Returns null past the end and goes on doing so until length() rewinds the cursor.
pdu* pduList::nextItem()
{
    if (!m_pos)
        return nullptr;
    pdu* p = m_pos->item;
    m_pos = m_pos->next;
    return p;
}

// Also puts the cursor back on the first item, so calling it in the middle of a walk restarts the
// walk.
int pduList::length()
{
    int n = 0;
    for (pduListItem* e = m_first; e; e = e->next)
        ++n;
    m_pos = m_first;
    return n;
}

}  // namespace smskit
