#include "cvl/networkorder.h"

#include <vector>

namespace cvl {
namespace {

QString operatorId(const QString& record)
{
    const qsizetype semicolon = record.indexOf(u';');
    return semicolon < 0 ? record : record.left(semicolon);
}

// The number of the leading digits of the first three characters (0 without one).
int countryCode(const QString& id)
{
    int value = 0;
    for (QChar c : id.left(3)) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool sameId(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

int ModulUtils::getAllNetworksFromArrayByID(const QStringList& networks, const QString& id, QStringList& out)
{
    int count = 0;
    for (const QString& record : networks) {
        if (!sameId(operatorId(record), id))
            continue;
        if (out.size() < count + 1)
            out.resize(count + 1);
        out[count++] = record;
    }
    return count;
}

QString ModulUtils::getNetworkFromArrayByID(const QStringList& networks, const QString& id)
{
    for (const QString& record : networks)
        if (sameId(operatorId(record), id))
            return record;
    return {};
}

void ModulUtils::sortNetworkArrayByList(QStringList& networks, QStringList& preferences)
{
    preferences.sort();
    if (networks.isEmpty())
        return;
    const qsizetype size = networks.size();
    QStringList result;
    result.reserve(size);
    // A record already in the result is never copied again, so that an array out of country
    // order still comes back as a permutation.
    std::vector<bool> taken(size_t(size), false);
    auto copy = [&](qsizetype j) {
        if (!taken[size_t(j)]) {
            taken[size_t(j)] = true;
            result.append(networks[j]);
        }
    };

    qsizetype n = 0;
    for (const QString& p : preferences) {
        if (p.isEmpty())
            continue;
        const int country = countryCode(p.trimmed());
        bool placed = false;
        while (n < size && countryCode(operatorId(networks[n])) <= country) {
            const int current = countryCode(operatorId(networks[n]));
            if (current < country) {
                copy(n++);
            } else if (!placed) {
                for (qsizetype j = 0; j < size; ++j)
                    if (sameId(operatorId(networks[j]), p))
                        copy(j);
                placed = true;
            } else {
                if (!sameId(operatorId(networks[n]), p))
                    copy(n);
                ++n;
            }
        }
    }
    for (; n < size; ++n)
        copy(n);
    networks = result;
}

}  // namespace cvl
