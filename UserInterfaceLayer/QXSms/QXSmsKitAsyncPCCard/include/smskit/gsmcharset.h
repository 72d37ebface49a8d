// GSM 7-bit alphabet tables (Unicode and Mac OS Roman forms) and the small string, hex and
// number helpers that the SMS engine shares. Stateless; the tables are constant data.
#pragma once

#include <cstdint>
#include <string>

namespace smskit {

// Septet value -> UTF-16 unit. Position 0x1B is the escape and is never read as a character.
extern const char16_t unicodeGsmAlphabet[128];
// Extension tables reached by escape + position; '?' marks a position without a character.
extern const char16_t unicodeGsmGlyphen[128];
extern const char16_t unicodeTurkGlyphen[128];

// The same alphabet as Mac OS Roman bytes (text-mode "GSM" character set); '?' where
// Mac OS Roman has no such character.
extern const unsigned char gsmAlphabet[128];
extern const unsigned char glyphen[128];

// Characters that cost two septets (escape and code).
constexpr int gsmGlyphCharSetLength = 9;
extern const char16_t gsmGlyphCharSet[gsmGlyphCharSetLength];
constexpr int turkGlyphCharSetLength = 16;
extern const char16_t turkGlyphCharSet[turkGlyphCharSetLength];

constexpr unsigned char kGsmEscape = 0x1B;

// Position of a UTF-16 unit in the default alphabet (highest match), 0x3F when absent.
// A no-break space is written as a space.
int gsmAlphabetPosition(char16_t c);
// Position in the default or Turkish extension table (highest match); 0x3F when absent or '?'.
int gsmGlyphPosition(char16_t c, bool turkish);

// Mac OS Roman <-> Unicode. unicodeToMacRoman answers -1 for a character it lacks.
char16_t macRomanToUnicode(unsigned char b);
int unicodeToMacRoman(char16_t c);

// Value of one upper-case hex digit; 0 for anything else.
int stringToHex(char c);
// The byte written by exactly two upper-case hex digits; 0 otherwise.
unsigned char convertHexOctetStringToChar(const std::string& s);
// Leading decimal number; a two-character text without one is read as a hex octet.
int convertStringToInt(const std::string& s);
// "%02u" below 100, "" from 100 on.
std::string convertIntToString(unsigned n);
std::string convertIntToString2(int n);
std::string convertIntToString3(unsigned n);
std::string convertSignedCharToString(signed char c);
std::string convertCharToHexString(unsigned char c);
// Semi-octets: "2143F5" <-> "12345".
std::string convertFlippedNibblesToString(const std::string& s);
std::string convertStringToFlippedNibbles(const std::string& s);
// The next two characters at pos (the caller makes sure they exist); pos moves past them.
std::string readHexByte(const std::string& s, size_t& pos);
// Up to two characters before end.
std::string readHexByte2(const std::string& s, size_t& pos, size_t end);
// Collects characters into line until it ends with the delimiter (removed): 0, or 56 when the
// text ends first (line then holds the rest).
int readLineFromStream(const std::string& text, size_t& pos, const std::string& delimiter, std::string& line);
std::string toUpper(const std::string& s);
// Splits at the first '='; 46 when there is none or it comes first.
int getKeyValuePair(const std::string& s, std::string& key, std::string& value);

// Mac OS Roman text <-> GSM code bytes (text mode).
std::string convertToGSMEncoding(const std::string& macRoman);
std::string convertToNokiaGSMEncoding(const std::string& macRoman);
std::string convertToSiemensGSMEncoding(const std::string& macRoman);
std::string convertFromGSMEncoding(const std::string& gsm);
std::string convertFromNokiaGSMEncoding(const std::string& gsm);
std::string convertFromSiemensGSMEncoding(const std::string& gsm);

}  // namespace smskit
