#include "cvl/gsmnetworks.h"

#include "cvl/macroman.h"

namespace cvl::GSMNetworks {
namespace {

constexpr int kSeparator = 0x3B;

int wrap(int value) { return ((value % 256) + 256) % 256; }

// What a separator would scramble to at this position: the stand-in byte of the colliding character.
int standIn(int position) { return wrap(kSeparator + position + kScrambleAddend); }

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

}  // namespace

QString F_CVPN(const QString& plain)
{
    const QByteArray bytes = toMacRoman(plain);
    QString out;
    out.reserve(bytes.size() * 2);
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const int i = static_cast<int>((k + 1) % 256);
        const int c = static_cast<unsigned char>(bytes[k]);
        int v;
        if (c == kSeparator)
            v = kSeparator;
        else {
            v = wrap(c + i + kScrambleAddend);
            if (v == kSeparator)
                v = standIn(i);
        }
        out += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString F_DCVPN(const QString& stored)
{
    QByteArray bytes;
    bytes.reserve(stored.size() / 2);
    for (qsizetype h = 1; 2 * h <= stored.size(); ++h) {
        const int high = hexDigit(stored[2 * h - 2]);
        const int low = hexDigit(stored[2 * h - 1]);
        const int value = (high < 0 || low < 0) ? 0 : high * 16 + low;
        const int i = static_cast<int>(h % 256);
        int c;
        if (value == kSeparator)
            c = kSeparator;
        else if (value == standIn(i))
            c = wrap(kSeparator - i - kScrambleAddend);
        else
            c = wrap(value - i - kScrambleAddend);
        bytes.append(static_cast<char>(c));
    }
    return fromMacRoman(bytes);
}

}  // namespace cvl::GSMNetworks
