// The SMS engine's log: nothing in the system provides a named log, so every line goes to the
// console with the prefix "SMSKit: ", one line each (CR, LF and other control characters written out).
#pragma once

#include <QString>

namespace smskit {

void smsLog(const QString& line);

}  // namespace smskit
