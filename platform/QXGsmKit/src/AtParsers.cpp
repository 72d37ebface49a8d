#include "QXGsmKit/AtParsers.h"

#include <QRegularExpression>

namespace qxgsm::at {

QStringList splitCommands(const QString& initString)
{
    // The configurator's modem-script notation: "\13" ends a command, "\34" is a double quote.
    QString text = initString;
    text.replace(QStringLiteral("\\13"), QStringLiteral("\r")).replace(QStringLiteral("\\34"), QStringLiteral("\""));
    QStringList out;
    for (const QString& piece : text.split(QStringLiteral("[CVL]"))) {
        for (const QString& line : piece.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
            const QString t = line.trimmed();
            if (!t.isEmpty())
                out << t;
        }
    }
    return out;
}

QString homeOperatorId(const QString& imsiText, const QString& currentOperatorId)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6,15}$"));
    if (!digits.match(imsiText).hasMatch())
        return {};
    if ((currentOperatorId.size() == 5 || currentOperatorId.size() == 6) && imsiText.startsWith(currentOperatorId))
        return currentOperatorId;
    const int mcc = imsiText.left(3).toInt();
    static const int threeDigitMnc[] = {302, 310, 311, 312, 313, 314, 315, 316, 334, 338, 342, 344, 346, 348,
                                        354, 356, 358, 360, 365, 366, 376, 405, 708, 722, 732, 750};
    for (int m : threeDigitMnc)
        if (m == mcc)
            return imsiText.left(6);
    return imsiText.left(5);
}

Bearer bearerForAct(int act)
{
    Bearer b;
    switch (act) {
    case 3: b.opt2GCellType = 1; break;            // EDGE
    case 2: case 5: case 7: b.beareType = 2; break; // UMTS, HSUPA, LTE
    case 4: case 6: b.beareType = 2; b.hsdpa = 1; break; // HSDPA, HSPA
    default: break;                                 // GSM, GSM compact, unknown
    }
    return b;
}

QString redactSecrets(const QString& line)
{
    static const QRegularExpression secret(QStringLiteral("(\\+(CPIN|CLCK|CPWD|CPIN2)\\s*=).*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    out.replace(secret, QStringLiteral("\\1****"));
    return out;
}

}  // namespace qxgsm::at
