// How much room an SMS text takes: its coding, its length in the coding's units and the parts and
// free characters it needs. One function for the text-entry view and the mailbox's part count.
#pragma once

#include <QString>

namespace smskit {

inline constexpr int kGsmSinglePart = 160;
inline constexpr int kGsmMaxLength = 1530;
inline constexpr int kGsmSplitPart = 153;
inline constexpr int kUcs2SinglePart = 70;
inline constexpr int kUcs2MaxLength = 670;
inline constexpr int kUcs2SplitPart = 67;

struct SmsTextCount {
    bool ucs2 = false;
    int length = 0;  // GSM septets (extension characters count twice) or UCS2 characters
    int parts = 1;
    int freeChars = kGsmSinglePart;
};

// True when a character is neither '?' nor in the GSM default alphabet or its extension table.
bool needsUcs2(const QString& text);
// The counters for a length in a coding.
SmsTextCount smsCounters(int length, bool ucs2);
// Coding, length and counters of a text.
SmsTextCount countSmsText(const QString& text);
// The most a text may take: one part, or the longest multipart message.
int smsLengthLimit(bool ucs2, bool singlePart);

}  // namespace smskit
