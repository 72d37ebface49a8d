/*
 * Turns up to eight digits into a 14-byte record followed by an apostrophe and a decimal checksum,
 * and back again. Four bytes derive from the second, then come the length, eight digit or filler
 * bytes and a trailer. Decoding returns kLeer when the checksum, the length or a digit is out of
 * order.
 */
#include "cvl/cryptutils.h"

#include "cvl/macroman.h"

#include <QTime>

namespace cvl::CryptUtils {
namespace {

constexpr int kTimeOffset[4] = {3, 17, 41, 29};
constexpr int kLengthOffset = 161;
constexpr int kTrailerOffset = 150;
constexpr int kDigitAddend = 5;
constexpr int kFillerAddend = 11;
constexpr int kMask = 0x5A;

int digitOf(QChar c)
{
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
}

}  // namespace

QString F_CryptString(const QString& value)
{
    return F_CryptString(value, QTime::currentTime().second());
}

QString F_CryptString(const QString& value, int second)
{
    const int s = qBound(0, second, 59);
    const int n = static_cast<int>(qMin<qsizetype>(value.size(), 8));
    QByteArray b;
    for (int k = 0; k < 4; ++k)
        b += static_cast<char>(128 + s + kTimeOffset[k]);
    b += static_cast<char>(n + kLengthOffset);
    for (int i = 1; i <= n; ++i) {
        // Digit 7 in first place gives 1 + 7 + 5 = 13, XOR 0x5A = 87, stored as 215; decoding
        // turns 215 back into 87, 13 and 7.
        const int v = (i + digitOf(value[i - 1]) + kDigitAddend) ^ kMask;
        b += static_cast<char>(v + 128);
    }
    for (int i = 1; i <= 8 - n; ++i) {
        const int len = static_cast<int>(b.size());
        const int v = (len + i + n + kFillerAddend) ^ kMask;
        b += static_cast<char>(v + 128);
    }
    b += static_cast<char>(s + kTrailerOffset);
    int sum = 0;
    for (char c : b)
        sum += static_cast<unsigned char>(c);
    b += '\'';
    b += QByteArray::number(sum);
    return fromMacRoman(b);
}

QString F_DecryptString(const QString& stored)
{
    const QByteArray b = toMacRoman(stored);
    // Positions count from 1, and one past the end reads as 0, so short input reaches the checksum
    // test without an invalid access.
    auto code = [&](int pos) { return pos >= 1 && pos <= b.size() ? static_cast<unsigned char>(b[pos - 1]) : 0; };
    int sum = 0;
    for (int p = 1; p <= 14; ++p)
        sum += code(p);
    // The 14 bytes written above add up to between 2449 and 3000, so the checksum always has four
    // digits.
    if (b.size() < 4 || QByteArray::number(sum) != b.right(4))
        return kLeer;
    const int n = code(5) - kLengthOffset;
    if (n < 0 || n > 8)
        return kLeer;
    QString digits;
    for (int i = 1; i <= n; ++i) {
        const int v = (code(5 + i) - 128) ^ kMask;
        const int d = v - i - kDigitAddend;
        if (d < 0 || d > 9)
            return kLeer;
        digits += QChar(u'0' + d);
    }
    return digits;
}

}  // namespace cvl::CryptUtils
