/*
 * Translates between characters and the GSM 7-bit alphabet, for Unicode and for Mac OS Roman, and
 * supplies the small number, hex and line helpers that go with it. The tables are indexed by GSM
 * code, so decoding is a direct lookup while encoding scans for the character. Characters of the
 * extension table take two codes, an escape and a position, and '?' fills the positions that have
 * no such character. Codes are held one per byte, not packed into seven bits. The tables are
 * constant, and the reading helpers keep their place in the caller's pos.
 */
#include "smskit/gsmcharset.h"

#include <cctype>
#include <cstdio>
#include <climits>
#include <cstdlib>

namespace smskit {

// clang-format off
const char16_t unicodeGsmAlphabet[128] = {
    u'@',    0x00A3, u'$',   0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,
    0x00F2,  0x00C7, u'\n',  0x00D8, 0x00F8, u'\r',  0x00C5, 0x00E5,
    0x0394,  u'_',   0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,
    0x03A3,  0x0398, 0x039E, u' ',   0x00C6, 0x00E6, 0x00DF, 0x00C9,
    u' ',    u'!',   u'"',   u'#',   0x00A4, u'%',   u'&',   u'\'',
    u'(',    u')',   u'*',   u'+',   u',',   u'-',   u'.',   u'/',
    u'0',    u'1',   u'2',   u'3',   u'4',   u'5',   u'6',   u'7',
    u'8',    u'9',   u':',   u';',   u'<',   u'=',   u'>',   u'?',
    0x00A1,  u'A',   u'B',   u'C',   u'D',   u'E',   u'F',   u'G',
    u'H',    u'I',   u'J',   u'K',   u'L',   u'M',   u'N',   u'O',
    u'P',    u'Q',   u'R',   u'S',   u'T',   u'U',   u'V',   u'W',
    u'X',    u'Y',   u'Z',   0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,
    0x00BF,  u'a',   u'b',   u'c',   u'd',   u'e',   u'f',   u'g',
    u'h',    u'i',   u'j',   u'k',   u'l',   u'm',   u'n',   u'o',
    u'p',    u'q',   u'r',   u's',   u't',   u'u',   u'v',   u'w',
    u'x',    u'y',   u'z',   0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};
// clang-format on

namespace {

// One extension character: pos is the code that follows the escape.
struct GlyphEntry {
    int pos;
    char16_t c;
};

// Starts with '?' everywhere, so that positions without an entry are recognisable, then places the
// entries. The array sits in a struct because a function cannot return a plain array. As the
// tables are constexpr, a pos outside 0 to 127 fails to compile.
template <size_t N>
constexpr auto makeTable(const GlyphEntry (&entries)[N])
{
    struct T {
        char16_t v[128];
    } t{};
    for (auto& x : t.v)
        x = u'?';
    for (const auto& e : entries)
        t.v[e.pos] = e.c;
    return t;
}

constexpr GlyphEntry kDefaultGlyphs[] = {
    {0x0A, 0x000C}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},   {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, 0x20AC},
};
// Holds the ten default entries plus seven Turkish letters, each placed at the code of the plain
// letter it resembles: 0x011E is at 0x47, the code of G.
constexpr GlyphEntry kTurkGlyphs[] = {
    {0x0A, 0x000C}, {0x14, u'^'},   {0x28, u'{'},   {0x29, u'}'},   {0x2F, u'\\'},  {0x3C, u'['},
    {0x3D, u'~'},   {0x3E, u']'},   {0x40, u'|'},   {0x47, 0x011E}, {0x49, 0x0130}, {0x53, 0x015E},
    {0x63, 0x00E7}, {0x65, 0x20AC}, {0x67, 0x011F}, {0x69, 0x0131}, {0x73, 0x015F},
};
constexpr auto kDefaultGlyphTable = makeTable(kDefaultGlyphs);
constexpr auto kTurkGlyphTable = makeTable(kTurkGlyphs);

// Mac OS Roman 0x80..0xFF.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

// G8 writes out eight neighbouring entries, so sixteen uses fill the 128 positions.
const char16_t unicodeGsmGlyphen[128] = {
#define G(i) kDefaultGlyphTable.v[i]
#define G8(i) G(i), G(i + 1), G(i + 2), G(i + 3), G(i + 4), G(i + 5), G(i + 6), G(i + 7)
    G8(0), G8(8), G8(16), G8(24), G8(32), G8(40), G8(48), G8(56),
    G8(64), G8(72), G8(80), G8(88), G8(96), G8(104), G8(112), G8(120),
#undef G
};
// G8 is reused with a new G: macros expand where they are used, so it now reads the Turkish table.
const char16_t unicodeTurkGlyphen[128] = {
#define G(i) kTurkGlyphTable.v[i]
    G8(0), G8(8), G8(16), G8(24), G8(32), G8(40), G8(48), G8(56),
    G8(64), G8(72), G8(80), G8(88), G8(96), G8(104), G8(112), G8(120),
#undef G
#undef G8
};

// clang-format off
const unsigned char gsmAlphabet[128] = {
    0x40, 0xA3, 0x24, 0xB4, 0x8F, 0x8E, 0x9D, 0x93, 0x98, 0x82, 0x0A, 0xAF, 0xBF, 0x0D, 0x81, 0x8C,
    0xC6, 0x5F, 0x3F, 0x3F, 0x3F, 0xBD, 0xB8, 0x3F, 0xB7, 0x3F, 0x3F, 0x3F, 0xAE, 0xBE, 0xA7, 0x83,
    0x20, 0x21, 0x22, 0x23, 0x3F, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0xC1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x80, 0x85, 0x84, 0x86, 0xA4,
    0xC0, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x8A, 0x9A, 0x96, 0x9F, 0x88,
};
// clang-format on

const unsigned char glyphen[128] = {
#define Q 0x3F
#define Q8 Q, Q, Q, Q, Q, Q, Q, Q
    // 0x00
    Q, Q, Q, Q, Q, Q, Q, Q, Q, Q, 0x0C, Q, Q, Q, Q, Q,
    // 0x10
    Q, Q, Q, Q, 0x5E, Q, Q, Q, Q, Q, Q, Q, Q, Q, Q, Q,
    // 0x20
    Q, Q, Q, Q, Q, Q, Q, Q, 0x7B, 0x7D, Q, Q, Q, Q, Q, 0x5C,
    // 0x30
    Q, Q, Q, Q, Q, Q, Q, Q, Q, Q, Q, Q, 0x5B, 0x7E, 0x5D, Q,
    // 0x40
    0x7C, Q, Q, Q, Q, Q, Q, Q, Q8,
    // 0x50
    Q8, Q8,
    // 0x60
    Q, Q, Q, Q, Q, 0xDB, Q, Q, Q8,
    // 0x70
    Q8, Q8,
#undef Q8
#undef Q
};

const char16_t gsmGlyphCharSet[gsmGlyphCharSetLength] = {u'[', u'\\', u']', u'^', u'{', u'|', u'}', u'~', 0x20AC};
// The first nine characters repeat the default set and the other seven are the letters kTurkGlyphs
// adds. The form feed is in both glyph tables but in neither of these sets.
const char16_t turkGlyphCharSet[turkGlyphCharSetLength] = {
    u'[', u'\\', u']', u'^', u'{', u'|', u'}', u'~', 0x20AC, 0x015E, 0x015F, 0x00E7, 0x011E, 0x011F, 0x0130, 0x0131,
};

// A no-break space is treated as a space. Characters outside the alphabet give 0x3F, the position
// of '?', so the result alone does not tell them from a real question mark.
int gsmAlphabetPosition(char16_t c)
{
    if (c == 0x00A0)
        return 0x20;
    // The table has a space at 0x1B as well as at 0x20. Skipping the escape code keeps it from
    // being returned as a character.
    for (int i = 127; i >= 0; --i) {
        if (i != kGsmEscape && unicodeGsmAlphabet[i] == c)
            return i;
    }
    return 0x3F;
}

// Returns the code to send after the escape, or 0x3F if the character is not in the chosen
// extension table; neither table has an entry at 0x3F.
int gsmGlyphPosition(char16_t c, bool turkish)
{
    // Without this test a question mark would match the filler at position 127.
    if (c == u'?')
        return 0x3F;
    const char16_t* table = turkish ? unicodeTurkGlyphen : unicodeGsmGlyphen;
    for (int i = 127; i >= 0; --i) {
        if (table[i] == c)
            return i;
    }
    return 0x3F;
}

char16_t macRomanToUnicode(unsigned char b)
{
    return b < 0x80 ? char16_t(b) : kMacRomanHigh[b - 0x80];
}

// The lower half equals ASCII and maps to itself; -1 means Mac OS Roman has no such character.
int unicodeToMacRoman(char16_t c)
{
    if (c < 0x80)
        return c;
    for (int i = 0; i < 128; ++i) {
        if (kMacRomanHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

// Lower-case letters and other characters give 0, the same as '0', so callers that must tell them
// apart check with isUpperHex first.
int stringToHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

static bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "2F" gives 2 * 16 + 15 = 47. Wrong lengths and non-hex digits give 0, which is also the result
// for "00".
unsigned char convertHexOctetStringToChar(const std::string& s)
{
    if (s.size() != 2 || !isUpperHex(s[0]) || !isUpperHex(s[1]))
        return 0;
    return static_cast<unsigned char>(stringToHex(s[0]) * 16 + stringToHex(s[1]));
}

int convertStringToInt(const std::string& s)
{
    // Read as a stream would: blanks, a sign, then the leading digits.
    const char* begin = s.c_str();
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    if (end != begin && v >= INT_MIN && v <= INT_MAX)
        return int(v);
    // Hex is tried only when no decimal number could be read: "12" is 12 and "1F" stops at 1, but
    // "F1" has no leading digit and becomes 241.
    if (s.size() == 2)
        return convertHexOctetStringToChar(s);
    return 0;
}

// Pads to two digits, so 7 becomes "07". Numbers from 100 up do not fit the field and give an
// empty string.
std::string convertIntToString(unsigned n)
{
    if (n >= 100)
        return {};
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", n);
    return buf;
}

std::string convertIntToString2(int n)
{
    return std::to_string(n);
}

// Three digits is a minimum: 7 becomes "007", but 1000 keeps all four.
std::string convertIntToString3(unsigned n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03u", n);
    return buf;
}

// The sign counts towards the width of two: 5 becomes "05" and -5 stays "-5".
std::string convertSignedCharToString(signed char c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", int(c));
    return buf;
}

// Upper case is required, since convertHexOctetStringToChar accepts no other.
std::string convertCharToHexString(unsigned char c)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", unsigned(c));
    return buf;
}

// Swaps each pair of digits and drops an F in first place, which pads an odd count: "2143F5"
// becomes "12345". A last character without a partner is ignored.
std::string convertFlippedNibblesToString(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out += s[i + 1];
        if (s[i] != 'F')
            out += s[i];
    }
    return out;
}

// Inverse of convertFlippedNibblesToString: "12345" becomes "2143F5", the F making up the last
// pair.
std::string convertStringToFlippedNibbles(const std::string& s)
{
    std::string out;
    out.reserve(s.size() + 1);
    size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        out += s[i + 1];
        out += s[i];
    }
    if (i < s.size()) {
        out += 'F';
        out += s[i];
    }
    return out;
}

// pos may equal the size, which gives an empty string, but substr throws if it is larger. It moves
// on by two even when fewer characters were left.
std::string readHexByte(const std::string& s, size_t& pos)
{
    std::string r = s.substr(pos, 2);
    pos += 2;
    return r;
}

// Bounded form of readHexByte: it stops at end or at the end of the string, whichever comes first,
// and advances pos only by what it read.
std::string readHexByte2(const std::string& s, size_t& pos, size_t end)
{
    end = std::min(end, s.size());
    if (pos >= end)
        return {};
    size_t n = std::min<size_t>(2, end - pos);
    std::string r = s.substr(pos, n);
    pos += n;
    return r;
}

// Returns 0 when the delimiter was found, leaving it out of line and pos just after it. If the
// text ends first, the result is 56 and line holds the rest: "ab\r\ncd" gives "ab" with 0, then
// "cd" with 56. An empty delimiter reads to the end.
int readLineFromStream(const std::string& text, size_t& pos, const std::string& delimiter, std::string& line)
{
    line.clear();
    while (pos < text.size()) {
        line += text[pos++];
        if (!delimiter.empty() && line.size() >= delimiter.size()
            && line.compare(line.size() - delimiter.size(), delimiter.size(), delimiter) == 0) {
            line.resize(line.size() - delimiter.size());
            return 0;
        }
    }
    return 56;
}

std::string toUpper(const std::string& s)
{
    std::string r = s;
    // toupper is undefined for negative values other than EOF, hence the cast for bytes from 0x80
    // up.
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Splits at the first '=', so "a=b=c" gives "a" and "b=c"; the value may be empty. With no '=' or
// nothing before it, 46 is returned and both outputs keep their old contents.
int getKeyValuePair(const std::string& s, std::string& key, std::string& value)
{
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0)
        return 46;
    key = s.substr(0, eq);
    value = s.substr(eq + 1);
    return 0;
}

namespace {

int glyphenPosition(unsigned char b)
{
    // 0x3F is the filler of the glyph table and would match its first empty position.
    if (b == 0x3F)
        return -1;
    for (int i = 0; i < 128; ++i) {
        if (glyphen[i] == b)
            return i;
    }
    return -1;
}

int alphabetPosition(unsigned char b)
{
    for (int i = 0; i < 128; ++i) {
        // '?' stands in for characters that Mac OS Roman lacks; only the real one counts.
        if (gsmAlphabet[i] == b && (b != 0x3F || i == 0x3F))
            return i;
    }
    return -1;
}

// Looks in the extension table first, then in the basic alphabet, and writes '?' for what is in
// neither. '[' is found at extension position 0x3C and so takes two bytes, the escape and 0x3C.
std::string toGsm(const std::string& in, bool siemens)
{
    std::string out;
    out.reserve(in.size());
    for (unsigned char b : in) {
        int g = glyphenPosition(b);
        if (g >= 0) {
            out += char(kGsmEscape);
            out += char(g);
            continue;
        }
        int p = alphabetPosition(b);
        if (p < 0)
            p = 0x3F;
        // These codes are written as a backslash and two hex digits, so 0x22 becomes \22. As raw
        // bytes they would read as a backslash, a double quote and a NUL.
        if (siemens && (p == 0x5C || p == 0x22 || p == 0x00)) {
            out += '\\';
            out += convertCharToHexString(static_cast<unsigned char>(p));
            continue;
        }
        out += char(p);
    }
    return out;
}

}  // namespace

std::string convertToGSMEncoding(const std::string& macRoman)
{
    return toGsm(macRoman, false);
}

std::string convertToNokiaGSMEncoding(const std::string& macRoman)
{
    return toGsm(macRoman, false);
}

std::string convertToSiemensGSMEncoding(const std::string& macRoman)
{
    return toGsm(macRoman, true);
}

// Output is Mac OS Roman. An escape followed by a code without an extension character yields the
// basic character of that code, so escape and 0x41 give 'A'; an escape at the very end gives '?'.
std::string convertFromGSMEncoding(const std::string& gsm)
{
    std::string out;
    out.reserve(gsm.size());
    for (size_t i = 0; i < gsm.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(gsm[i]);
        if (b == kGsmEscape) {
            if (i + 1 < gsm.size()) {
                // The mask keeps the index within the 128 entries, whatever the top bit holds.
                const unsigned char c = static_cast<unsigned char>(gsm[++i]) & 0x7F;
                out += char(glyphen[c] != 0x3F ? glyphen[c] : gsmAlphabet[c]);
            } else {
                out += '?';
            }
            continue;
        }
        out += char(gsmAlphabet[b & 0x7F]);
    }
    return out;
}

std::string convertFromNokiaGSMEncoding(const std::string& gsm)
{
    return convertFromGSMEncoding(gsm);
}

std::string convertFromSiemensGSMEncoding(const std::string& gsm)
{
    return convertFromGSMEncoding(gsm);
}

}  // namespace smskit
