// The stored-value scrambler for short digit strings (the PIN in "HSCSD Info.txt").
// It hides a value from a casual reader; it is no cipher and has no key.
#pragma once

#include <QString>

namespace cvl::CryptUtils {

// The marker for "no value stored".
inline const QString kLeer = QStringLiteral("LEER");

// 19 characters: four time characters, the length, up to eight digit characters, fillers,
// the trailer, "'" and a four-digit check sum. Positions 1-14 are Mac OS Roman characters
// from byte 128 up. Only the first eight characters of `value` count; a non-digit counts as 0.
QString F_CryptString(const QString& value);
// The same with the clock's second given (0-59).
QString F_CryptString(const QString& value, int second);

// The digits, or "LEER" unless the check sum matches, the length is 0 to 8 and every
// digit is 0 to 9.
QString F_DecryptString(const QString& stored);

}  // namespace cvl::CryptUtils
