/*
 * Turns modem reply lines into entries of a device's value map, one line per call. The network
 * list and the operator names are merged into the map already stored, so several lines add up,
 * while the current operator and the memory usage replace their entry. A line without an operator
 * or without a usable memory leaves the old entry as it was.
 */
#include "DeviceReplyParsers.h"

#include "corvilo/at/replies.h"

#include <QStringList>

namespace cvl::replies {
namespace {

constexpr char kOperatorId[] = "profileDataOperatorId";
constexpr char kOperatorName[] = "profileDataOperatorName";
constexpr char kAvailableNetworks[] = "profileDataAvailableNetworks";
constexpr char kOperatorNames[] = "profileDataOperatorNames";
constexpr char kMemoryUsage[] = "profileDataMemoryUsage";

}  // namespace

void parseNetworks(QVariantMap& values, const QString& line)
{
    QVariantMap networks = values.value(QLatin1String(kAvailableNetworks)).toMap();
    // Groups of five fields; a shorter group (the ranges at the end) ends the list.
    for (const corvilo::at::Network& n : corvilo::at::networkList(line)) {
        // In a +COPS list 1 marks an available and 2 the current network; unknown (0) and
        // forbidden (3) ones are left out.
        if (n.status == 1 || n.status == 2)
            networks.insert(n.numeric, QVariantMap{{QStringLiteral("oper"), n.longName}, {QStringLiteral("act"), n.act}});
    }
    values.insert(QLatin1String(kAvailableNetworks), networks);
}

void parseNetStatus(QVariantMap& values, const QString& line, const NameLookup& name)
{
    const std::optional<corvilo::at::Operator> op = corvilo::at::operatorInLine(line, corvilo::at::OperatorReading::Plain);
    if (!op)
        return;
    values.insert(QLatin1String(kOperatorId), op->name);
    // Without a lookup the name is stored empty, so the name of an earlier operator does not stay
    // beside the new code.
    values.insert(QLatin1String(kOperatorName), name ? name(op->name) : QString());
}

void parseOperatorNames(QVariantMap& values, const QString& line)
{
    QVariantMap names = values.value(QLatin1String(kOperatorNames)).toMap();
    if (line.startsWith(QLatin1String("+COPN:"))) {
        QString rest = line;
        // For example +COPN: "00101","Test" loses its prefix and quotes, splits into 00101 and
        // Test, and is stored with 00101 as the key.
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
    const std::optional<corvilo::at::MemoryUsage> usage = corvilo::at::memoryUsage(line, corvilo::at::MemoryReading::Named);
    if (!usage || usage->memories.size() < 3)
        return;
    // The third memory of a +CPMS reply is the one for received messages; its usage is recorded
    // when it is ME.
    const corvilo::at::MemoryUse& third = usage->memories.at(2);
    if (third.memory == QLatin1String("ME"))
        values.insert(QLatin1String(kMemoryUsage), QVariantMap{{QStringLiteral("type"), third.memory},
                                                                 {QStringLiteral("used"), third.used},
                                                                 {QStringLiteral("max"), third.total}});
}

}  // namespace cvl::replies
