// Speed masks (bit n: transmission mode n) and their ";"-separated list form, and the joining of
// AT commands after the V.250 command-line syntax.
#pragma once

#include <QString>

#include <cstdint>

namespace cvl {

namespace CONST_SPEED {

// The set bit numbers, ascending, each followed by ";".
QString ConvertToList(std::int32_t mask);
// The sum of 2^n over the fields up to the first empty one (wrapping at 32 bits); a field that is
// no number from 0 to 31 adds nothing.
std::int32_t ConvertFromList(const QString& list);

}  // namespace CONST_SPEED

class itu_t_v250 {
public:
    // The line with the command appended, with ";" between them unless the line is empty, ends
    // with ";" or ends with a basic command that has digits (E1, &D2, S0).
    QString addCmd(const QString& line, const QString& command) const;
};

}  // namespace cvl
