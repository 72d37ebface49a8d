#include "smskit/smslog.h"

#include <cstdio>

namespace smskit {

void smsLog(const QString& line)
{
    // Modem replies carry line ends: one log line each, control characters written out.
    QByteArray text;
    for (const char c : line.toUtf8()) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            text += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            text += c;
    }
    std::fprintf(stderr, "SMSKit: %s\n", text.constData());
    std::fflush(stderr);
}

}  // namespace smskit
