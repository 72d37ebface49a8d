// The stored form of the user's own setting record: position-dependent byte arithmetic on the
// Mac OS Roman bytes, written as upper-case hex digits, with the separator ";" kept as "3B".
#pragma once

#include <QString>

namespace cvl::GSMNetworks {

// The fixed byte added at scrambling and taken off at unscrambling.
inline constexpr int kScrambleAddend = 0x4D;

// At position i (from 1) the one character whose scrambled byte would be 3B is written as the
// byte a separator would scramble to, so every Mac OS Roman text reads back unchanged.
QString F_CVPN(const QString& plain);
// A trailing odd digit is ignored; a pair that is no hex number reads as byte 0.
QString F_DCVPN(const QString& stored);

}  // namespace cvl::GSMNetworks
