/*
 * Turns a 32-bit mask into a list of its set bit numbers and back, and joins AT commands into one
 * command line.
 */
#include "cvl/constspeed.h"

#include "cvl/textutil.h"

#include <QRegularExpression>

namespace cvl {

QString CONST_SPEED::ConvertToList(std::int32_t mask)
{
    // Unsigned, so that a mask with bit 31 set shifts in zeros; mask 5 gives "0;2;".
    const auto bits = static_cast<std::uint32_t>(mask);
    QString list;
    for (int n = 0; n < 32 && (bits >> n) != 0; ++n)
        if (bits & (std::uint32_t{1} << n))
            list += QString::number(n) + u';';
    return list;
}

std::int32_t CONST_SPEED::ConvertFromList(const QString& list)
{
    std::uint32_t sum = 0;
    const QString sep = QStringLiteral(";");
    for (int field = 1;; ++field) {
        // The first blank field ends the list, even when more numbers follow it.
        const QString value = text::nthField(list, sep, field).trimmed();
        if (value.isEmpty())
            break;
        bool ok = false;
        const int n = value.toInt(&ok);
        if (ok && n >= 0 && n <= 31 && value.at(0).isDigit())
            sum += std::uint32_t{1} << n;
    }
    return static_cast<std::int32_t>(sum);
}

QString itu_t_v250::addCmd(const QString& line, const QString& command) const
{
    if (line.isEmpty())
        return command;
    // Basic commands with digits (E1, &D2, S0) at the end of the line need no separator.
    static const QRegularExpression basic(QStringLiteral("&*[A-Za-z]\\d+"), QRegularExpression::CaseInsensitiveOption);
    const QString marker = QStringLiteral("[XXX]");
    // Only a copy is marked: "ATE1" takes the next command directly, "AT+CSQ" gets a semicolon
    // first.
    QString marked = line;
    marked.replace(basic, marker);
    if (marked.endsWith(marker) || line.endsWith(u';'))
        return line + command;
    return line + u';' + command;
}

}  // namespace cvl
