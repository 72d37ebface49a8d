// A deciphered branding file: its entries read as numbers, flags and texts, and its preferred
// operators applied to operator records taken from the same data. The reordering must give back
// a permutation of the records, whatever their order.
#include "cvl/distributor.h"
#include "cvl/networkorder.h"
#include "cvl/preferences.h"
#include "cvl/session.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    GlobalsAndUtils::CR = QStringLiteral("\r");
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList records;
    QStringList preferences;
    for (const QString& line : text.split(u'\r')) {
        const PreferenceItem item(line);
        (void)Distri::number(item.Value);
        (void)Distri::flag(item.Value);
        (void)Distri::switchOn(item.Value);
        (void)Distri::prepare(item.Value, int(size % 9));
        if (item.Variablename.startsWith(QStringLiteral("Distri_NetworkPreferences")))
            preferences.append(item.Value);
        else
            records.append(line);
    }
    QStringList reordered = records;
    ModulUtils::sortNetworkArrayByList(reordered, preferences);
    QStringList a = records, b = reordered;
    a.sort();
    b.sort();
    if (a != b)
        std::abort();
    return 0;
}
