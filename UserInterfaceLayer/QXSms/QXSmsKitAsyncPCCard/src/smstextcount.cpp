/*
 * Works out how many SMS parts a text needs: the characters decide the alphabet, the alphabet the
 * limits, and the length the parts and the room left.
 */
#include "smskit/smstextcount.h"

#include "smskit/Constants.h"

namespace smskit {

bool needsUcs2(const QString& text)
{
    for (QChar c : text) {
        // A real question mark has position 0x3F, the value that also means not found.
        if (c == u'?')
            continue;
        if (Constants::getUnicodePos(c) != 0x3F || Constants::getUnicodeGlyph(c) != 0x3F)
            continue;
        return true;
    }
    return false;
}

SmsTextCount smsCounters(int length, bool ucs2)
{
    const int single = ucs2 ? kUcs2SinglePart : kGsmSinglePart;
    const int split = ucs2 ? kUcs2SplitPart : kGsmSplitPart;
    SmsTextCount c;
    c.ucs2 = ucs2;
    c.length = length;
    if (length <= single) {
        c.parts = 1;
        c.freeChars = single - length;
    } else {
        // Rounds up: with 153 characters per part, 161 need 2 parts and leave 145 free.
        c.parts = (length + split - 1) / split;
        c.freeChars = c.parts * split - length;
    }
    return c;
}

SmsTextCount countSmsText(const QString& text)
{
    const bool ucs2 = needsUcs2(text);
    const int extra = ucs2 ? 0 : Constants::countGSMGlyphsInString(text);
    return smsCounters(int(text.size()) + extra, ucs2);
}

int smsLengthLimit(bool ucs2, bool singlePart)
{
    if (ucs2)
        return singlePart ? kUcs2SinglePart : kUcs2MaxLength;
    return singlePart ? kGsmSinglePart : kGsmMaxLength;
}

}  // namespace smskit
