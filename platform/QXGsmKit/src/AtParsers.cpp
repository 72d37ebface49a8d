#include "QXGsmKit/AtParsers.h"

#include <QRegularExpression>

namespace qxgsm::at {

namespace {

// The text after "<prefix>:" when the line starts with it (case-insensitive), else none.
std::optional<QString> afterPrefix(const QString& line, const QString& prefix)
{
    const QString t = line.trimmed();
    if (!t.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = t.mid(prefix.size()).trimmed();
    if (!rest.startsWith(u':'))
        return std::nullopt;
    return rest.mid(1).trimmed();
}

std::optional<int> number(const QString& field, int min, int max)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok, 10);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

bool quoted(const QString& rawField)
{
    return rawField.trimmed().startsWith(u'"');
}

// Fields with their quotes kept, for telling quoted from plain values.
QStringList rawFields(const QString& text)
{
    QStringList out;
    QString cur;
    bool inQuote = false;
    for (QChar c : text) {
        if (c == u'"')
            inQuote = !inQuote;
        if (c == u',' && !inQuote) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

}  // namespace

Final finalResult(const QString& line)
{
    const QString t = line.trimmed();
    if (t == QLatin1String("OK"))
        return Final::Ok;
    if (t == QLatin1String("ERROR") || t.startsWith(QLatin1String("COMMAND NOT SUPPORT")))
        return Final::Error;
    if (t.startsWith(QLatin1String("+CME ERROR"), Qt::CaseInsensitive))
        return Final::CmeError;
    if (t.startsWith(QLatin1String("+CMS ERROR"), Qt::CaseInsensitive))
        return Final::CmsError;
    // A vendor error result; it only counts with a numeric code.
    if (const std::optional<QString> code = afterPrefix(t, QStringLiteral("MODEM ERROR"));
        code && !code->isEmpty() && number(*code, 0, 65535))
        return Final::Error;
    if (t == QLatin1String("NO CARRIER"))
        return Final::NoCarrier;
    if (t == QLatin1String("BUSY"))
        return Final::Busy;
    if (t == QLatin1String("NO ANSWER"))
        return Final::NoAnswer;
    if (t == QLatin1String("NO DIALTONE") || t == QLatin1String("NO DIAL TONE"))
        return Final::NoDialtone;
    if (t == QLatin1String("CONNECT") || t.startsWith(QLatin1String("CONNECT ")))
        return Final::Connect;
    return Final::None;
}

int cmeErrorCode(const QString& line)
{
    const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CME ERROR"));
    if (!rest)
        return -1;
    if (std::optional<int> n = number(*rest, 0, 65535))
        return *n;
    static const std::pair<const char*, int> texts[] = {
        {"phone failure", 0},      {"operation not allowed", 3}, {"operation not supported", 4},
        {"SIM not inserted", 10},  {"SIM PIN required", 11},     {"SIM PUK required", 12},
        {"SIM failure", 13},       {"SIM busy", 14},             {"SIM wrong", 15},
        {"incorrect password", 16}, {"no network service", 30},  {"network timeout", 31},
    };
    for (const auto& [text, code] : texts)
        if (rest->compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return code;
    return -1;
}

QStringList splitFields(const QString& text)
{
    QStringList out;
    for (QString f : rawFields(text)) {
        f = f.trimmed();
        if (f.size() >= 2 && f.startsWith(u'"') && f.endsWith(u'"'))
            f = f.mid(1, f.size() - 2);
        else
            f.remove(u'"');
        out << f;
    }
    return out;
}

std::optional<int> registrationStat(const QStringList& lines)
{
    std::optional<int> found;
    for (const QString& line : lines) {
        const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CREG"));
        if (!rest)
            continue;
        const QStringList raw = rawFields(*rest);
        if (raw.size() < 2 || quoted(raw[1]) || !number(raw[0], 0, 2))
            continue;  // not "<n>,<stat>...": an unsolicited line
        if (std::optional<int> stat = number(raw[1], 0, 11))
            found = stat;
    }
    return found;
}

std::optional<Operator> operatorInfo(const QStringList& lines)
{
    for (const QString& line : lines) {
        const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+COPS"));
        if (!rest || rest->startsWith(u'('))
            continue;  // a network list, not the current operator
        const QStringList f = splitFields(*rest);
        Operator op;
        std::optional<int> mode = number(f.value(0), 0, 4);
        if (!mode)
            continue;
        op.mode = *mode;
        if (f.size() >= 3) {
            std::optional<int> format = number(f[1], 0, 2);
            if (!format)
                continue;
            op.format = *format;
            op.name = f[2];
            if (f.size() >= 4)
                op.act = number(f[3], 0, 13).value_or(-1);
        }
        return op;
    }
    return std::nullopt;
}

std::optional<Signal> signalQuality(const QStringList& lines)
{
    for (const QString& line : lines) {
        const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CSQ"));
        if (!rest)
            continue;
        const QStringList f = splitFields(*rest);
        std::optional<int> rssi = number(f.value(0), 0, 99);
        if (!rssi)
            continue;
        Signal s;
        s.rssi = *rssi;
        s.ber = number(f.value(1), 0, 99).value_or(99);
        return s;
    }
    return std::nullopt;
}

int signalPercent(int rssi)
{
    if (rssi < 0 || rssi > 31)
        return 0;
    return (rssi * 100 + 15) / 31;
}

std::optional<QString> pinState(const QStringList& lines)
{
    static const QRegularExpression bare(QStringLiteral("^(READY|(PH-)?(SIM|NET|NETSUB|SP|CORP|FSIM)[ -]?(PIN|PUK)2?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : lines) {
        std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CPIN"));
        QString state = rest ? *rest : line.trimmed();
        state.remove(u'"');
        state = state.trimmed().toUpper();
        if (state.isEmpty())
            continue;
        if (rest || bare.match(state).hasMatch())
            return state;
    }
    return std::nullopt;
}

std::optional<QString> imsi(const QStringList& lines)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6,15}$"));
    for (const QString& line : lines) {
        std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CIMI"));
        QString v = (rest ? *rest : line.trimmed());
        v.remove(u'"');
        v = v.trimmed();
        if (digits.match(v).hasMatch())
            return v;
    }
    return std::nullopt;
}

QString identity(const QStringList& lines)
{
    static const QRegularExpression prefix(QStringLiteral("^\\+(C?G(MI|MM|MR|SN)|CIMI)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList parts;
    for (const QString& line : lines) {
        QString v = line.trimmed();
        v.remove(prefix);
        v.remove(u'"');
        v = v.trimmed();
        if (!v.isEmpty())
            parts << v;
    }
    return parts.join(u' ');
}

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
