/*
 * Converts between hex PDUs and message fields in both directions. decode has tpduLength check the
 * hex and the SMSC part, then walks one cursor through the octets in wire order, so where a field
 * lies depends on the lengths read before it; addresses and text go through decodeAddress and
 * unpack7. encodeSubmit runs the other way, mapping characters through the same two alphabet
 * tables and packing the septets. Nothing is kept between calls.
 */
#include "pdu.h"

#include <QList>

namespace modemsim::pdu {
namespace {

// GSM 03.38 default alphabet; 0x1B is the escape to the extension table.
const char16_t kBasic[128] = {
    u'@', 0xA3, u'$', 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, u'\n', 0xD8, 0xF8, u'\r', 0xC5, 0xE5,
    0x394, u'_', 0x3A6, 0x393, 0x39B, 0x3A9, 0x3A0, 0x3A8, 0x3A3, 0x398, 0x39E, 0x1B, 0xC6, 0xE6, 0xDF, 0xC9,
    u' ', u'!', u'"', u'#', 0xA4, u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    0xA1, u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', 0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', 0xE4, 0xF6, 0xF1, 0xFC, 0xE0};

// An extension character: the septet that follows 0x1B and what the pair stands for. Such a
// character costs two septets.
struct Ext {
    unsigned char code;
    char16_t ch;
};
const Ext kExtension[] = {{0x0A, 0x0C}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
                          {0x3C, u'['}, {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, 0x20AC}};

// Septet i starts at bit fillBits + i * 7, counted from the low bit of the first octet. Data that
// ends early just ends the text, and a negative count gives an empty one.
QString unpack7(const QByteArray& ud, int septets, int fillBits)
{
    QString out;
    bool escape = false;
    for (int i = 0; i < septets; ++i) {
        int bit = fillBits + i * 7;
        int byte = bit / 8, shift = bit % 8;
        if (byte >= ud.size())
            break;
        int v = (static_cast<unsigned char>(ud[byte]) >> shift);
        // Seven bits fit into the rest of the octet only for shifts 0 and 1; from 2 on, the high
        // bits lie in the next octet.
        if (shift > 1 && byte + 1 < ud.size())
            v |= static_cast<unsigned char>(ud[byte + 1]) << (8 - shift);
        v &= 0x7F;
        // The escape itself yields no character. The septet after it is looked up in kExtension,
        // and a code not listed there becomes a space.
        if (escape) {
            escape = false;
            QChar c(u' ');
            for (const Ext& e : kExtension)
                if (e.code == v)
                    c = QChar(e.ch);
            out += c;
        } else if (v == 0x1B) {
            escape = true;
        } else {
            out += QChar(kBasic[v]);
        }
    }
    return out;
}

// digits counts semi-octets, and oct must hold (digits + 1) / 2 octets; decode checks that before
// the call.
QString decodeAddress(const QByteArray& oct, int digits, int type)
{
    // The semi-octets hold packed septets here: 20 of them are 80 bits, so 20 * 4 / 7 = 11
    // characters.
    if ((type & 0x70) == 0x50)  // alphanumeric
        return unpack7(oct, digits * 4 / 7, 0);
    QString out = (type & 0x70) == 0x10 ? "+" : "";
    static const char* bcd = "0123456789*#abc";
    for (int i = 0; i < digits; ++i) {
        int b = static_cast<unsigned char>(oct[i / 2]);
        // The low half is the earlier digit: 0x94 reads as 4, then 9. Stopping at 0x0F also keeps
        // n inside the 15 characters of bcd.
        int n = i % 2 ? b >> 4 : b & 0x0F;
        if (n == 0x0F)
            break;
        out += QChar(bcd[n]);
    }
    return out;
}

}  // namespace

int tpduLength(const QByteArray& hex)
{
    const QByteArray bin = QByteArray::fromHex(hex);
    if (hex.isEmpty() || hex.size() % 2 || bin.size() * 2 != hex.size())
        return -1;
    // fromHex skips characters that are not hex digits, so the size test alone would let "1Z"
    // through as one octet.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return -1;
    int smsc = static_cast<unsigned char>(bin[0]);
    // The first octet counts the SMSC octets after it: 30 octets that start with 07 leave 30 - 1 -
    // 7 = 22.
    return bin.size() - 1 - smsc >= 0 ? bin.size() - 1 - smsc : -1;
}

std::optional<Message> decode(const QByteArray& hex)
{
    int len = tpduLength(hex);
    // Besides the -1 of a malformed PDU, this guarantees that the first octet can be read without
    // a need() test.
    if (len < 2)
        return std::nullopt;
    const QByteArray bin = QByteArray::fromHex(hex);
    int p = 1 + static_cast<unsigned char>(bin[0]);
    auto byte = [&](int i) { return static_cast<unsigned char>(bin[i]); };
    auto need = [&](int n) { return p + n <= bin.size(); };
    Message m;
    m.tpduLength = len;
    m.firstOctet = byte(p++);
    int mti = m.firstOctet & 3;
    if (mti != 0 && mti != 1)
        return std::nullopt;
    m.deliver = mti == 0;
    if (!m.deliver) {
        if (!need(1))
            return std::nullopt;
        ++p;  // message reference
    }
    if (!need(2))
        return std::nullopt;
    int digits = byte(p), type = byte(p + 1);
    p += 2;
    int octets = (digits + 1) / 2;
    if (!need(octets))
        return std::nullopt;
    m.address = decodeAddress(bin.mid(p, octets), digits, type);
    m.addressType = type;
    p += octets;
    if (!need(2))
        return std::nullopt;
    m.pid = byte(p++);
    m.dcs = byte(p++);
    if (m.deliver) {
        if (!need(7))
            return std::nullopt;
        // The digits of each octet are swapped: 0x42 means 24.
        auto sw = [&](int i) { int b = byte(p + i); return (b & 0x0F) * 10 + (b >> 4); };
        int tz = byte(p + 6);
        // The zone counts quarter hours, swapped as well, with bit 3 as the sign: 0x8A gives 2 *
        // 10 + 8 = 28 and a minus, so "-28", seven hours.
        int quarters = (tz & 0x07) * 10 + (tz >> 4);
        bool minus = tz & 0x08;
        m.timestamp = QString::asprintf("%02d/%02d/%02d,%02d:%02d:%02d%c%02d", sw(0), sw(1), sw(2), sw(3), sw(4), sw(5),
                                        minus ? '-' : '+', quarters);
        p += 7;
    } else {
        int vpf = (m.firstOctet >> 3) & 3;
        // The validity period is skipped, not stored. p may pass the end here; the need(1) that
        // follows catches it.
        p += vpf == 2 ? 1 : vpf == 0 ? 0 : 7;
    }
    if (!need(1))
        return std::nullopt;
    int udl = byte(p++);
    const QByteArray ud = bin.mid(p);
    bool udhi = m.firstOctet & 0x40;
    bool gsm7 = (m.dcs & 0xC0) == 0 ? (m.dcs & 0x0C) == 0 : (m.dcs & 0xF0) == 0xF0 ? !(m.dcs & 0x04) : false;
    if (gsm7) {
        // udl counts septets in this branch and octets in the other one. Ten septets need 77 / 8 =
        // 9 octets.
        if ((udl * 7 + 7) / 8 > ud.size())
            return std::nullopt;
        int skip = 0, fill = 0;
        if (udhi && !ud.isEmpty()) {
            // The text starts on a septet boundary after the header. A header of 6 octets, its
            // length octet included, is 48 bits: it takes up (48 + 6) / 7 = 7 septets, with 49 -
            // 48 = 1 fill bit. udl includes those 7, hence udl - skip.
            int udhl = static_cast<unsigned char>(ud[0]) + 1;
            skip = (udhl * 8 + 6) / 7;
            fill = skip * 7 - udhl * 8;
            QString all = unpack7(ud.mid(udhl), udl - skip, fill);
            m.text = all;
        } else {
            m.text = unpack7(ud, udl, 0);
        }
    } else {
        if (udl > ud.size())
            return std::nullopt;
        m.text = QString::fromLatin1(ud.left(udl).toHex().toUpper());
    }
    return m;
}

std::optional<QByteArray> encodeSubmit(const QString& number, const QString& text, int firstOctet, int vp, int pid)
{
    QList<int> septets;
    for (QChar c : text) {
        int code = -1;
        // Slot 0x1B is left out because it is the escape, not a character that can be sent.
        for (int i = 0; i < 128 && code < 0; ++i)
            if (kBasic[i] == c.unicode() && i != 0x1B)
                code = i;
        if (code >= 0) {
            septets << code;
            continue;
        }
        for (const Ext& e : kExtension)
            if (e.ch == c.unicode())
                code = e.code;
        if (code < 0)
            return std::nullopt;
        septets << 0x1B << code;
    }
    // 160 septets fill 140 octets. Extension characters count twice, so 80 euro signs fit and 81
    // do not.
    if (septets.size() > 160)
        return std::nullopt;
    QByteArray out;
    out.append('\0');  // SMSC from +CSCA
    out.append(char((firstOctet & ~3) | 1));
    out.append('\0');  // message reference, set by the modem
    QString digits = number;
    int type = 129;
    if (digits.startsWith('+')) {
        type = 145;
        digits.remove(0, 1);
    }
    for (QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    // The length counts digits, without the plus or the filler.
    out.append(char(digits.size()));
    out.append(char(type));
    for (int i = 0; i < digits.size(); i += 2) {
        int lo = digits[i].digitValue();
        // "491" becomes 0x94 0xF1: the earlier digit goes into the low half, and an odd count is
        // filled up with 0x0F.
        int hi = i + 1 < digits.size() ? digits[i + 1].digitValue() : 0x0F;
        out.append(char(lo | hi << 4));
    }
    out.append(char(pid));
    out.append('\0');  // DCS: default alphabet
    int vpf = (firstOctet >> 3) & 3;
    if (vpf == 2)
        out.append(char(vp));
    out.append(char(septets.size()));
    QByteArray ud((septets.size() * 7 + 7) / 8, '\0');
    for (int i = 0; i < septets.size(); ++i) {
        int bit = i * 7;
        // The mirror of unpack7. For "AB", septet 1 (0x42) starts at bit 7: its lowest bit, 0,
        // goes on top of 0x41 and the rest, 0x21, into the next octet, giving 41 21.
        ud[bit / 8] = char(static_cast<unsigned char>(ud[bit / 8]) | (septets[i] << (bit % 8)));
        if (bit % 8 > 1)
            ud[bit / 8 + 1] = char(static_cast<unsigned char>(ud[bit / 8 + 1]) | (septets[i] >> (8 - bit % 8)));
    }
    out.append(ud);
    return out.toHex().toUpper();
}

}  // namespace modemsim::pdu
