#include "DeviceReplyParsers.h"

#include <QStringList>

namespace cvl::replies {
namespace {

constexpr char kOperatorId[] = "profileDataOperatorId";
constexpr char kOperatorName[] = "profileDataOperatorName";
constexpr char kAvailableNetworks[] = "profileDataAvailableNetworks";
constexpr char kOperatorNames[] = "profileDataOperatorNames";
constexpr char kMemoryUsage[] = "profileDataMemoryUsage";

// The fields of a reply line without the prefix and the characters given, split at commas.
QStringList fields(QString line, const QString& prefix, const QString& remove)
{
    line.remove(prefix);
    for (QChar c : remove)
        line.remove(c);
    QStringList out = line.split(u',');
    for (QString& f : out)
        f = f.trimmed();
    return out;
}

}  // namespace

void parseNetworks(QVariantMap& values, const QString& line)
{
    QVariantMap networks = values.value(QLatin1String(kAvailableNetworks)).toMap();
    if (line.startsWith(QLatin1String("+COPS:"))) {
        const QStringList f = fields(line, QStringLiteral("+COPS:"), QStringLiteral("()\""));
        // Groups of five fields; a shorter group (the ranges at the end) ends the list.
        for (int i = 0; i + 5 <= f.size(); i += 5) {
            const int status = f.at(i).toInt();
            if (status == 1 || status == 2)
                networks.insert(f.at(i + 3), QVariantMap{{QStringLiteral("oper"), f.at(i + 1)},
                                                         {QStringLiteral("act"), f.at(i + 4)}});
        }
    }
    values.insert(QLatin1String(kAvailableNetworks), networks);
}

void parseNetStatus(QVariantMap& values, const QString& line, const NameLookup& name)
{
    if (!line.startsWith(QLatin1String("+COPS:")))
        return;
    const QStringList f = fields(line, QStringLiteral("+COPS:"), QStringLiteral("\""));
    if (f.size() < 3)
        return;
    values.insert(QLatin1String(kOperatorId), f.at(2));
    values.insert(QLatin1String(kOperatorName), name ? name(f.at(2)) : QString());
}

void parseOperatorNames(QVariantMap& values, const QString& line)
{
    QVariantMap names = values.value(QLatin1String(kOperatorNames)).toMap();
    if (line.startsWith(QLatin1String("+COPN:"))) {
        QString rest = line;
        rest.remove(QStringLiteral("+COPN: "));
        rest.remove(u'"');
        const QStringList f = rest.split(u',');
        if (f.size() >= 2)
            names.insert(f.at(0), f.at(1));
    }
    values.insert(QLatin1String(kOperatorNames), names);
}

void parseMemoryUsage(QVariantMap& values, const QString& line)
{
    if (!line.startsWith(QLatin1String("+CPMS:")))
        return;
    const QStringList f = fields(line, QStringLiteral("+CPMS:"), QStringLiteral("\""));
    if (f.size() >= 9 && f.at(6) == QLatin1String("ME"))
        values.insert(QLatin1String(kMemoryUsage), QVariantMap{{QStringLiteral("type"), f.at(6)},
                                                                 {QStringLiteral("used"), f.at(7)},
                                                                 {QStringLiteral("max"), f.at(8)}});
}

}  // namespace cvl::replies
