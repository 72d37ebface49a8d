// Moving a distributor's preferred operators to the front of their country's block.
#include "cvl/networkorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cvl::testing {
namespace {

QStringList ids(const QStringList& records)
{
    QStringList out;
    for (const QString& record : records)
        out.append(record.section(u';', 0, 0));
    return out;
}

QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromLatin1(item));
    return out;
}

bool isPermutation(QStringList a, QStringList b)
{
    a.sort();
    b.sort();
    return a == b;
}

TEST(NetworkOrderTest, PreferredOperatorsMoveToTheFrontOfTheirCountry)
{
    struct Case {
        const char* what;
        QStringList networks;
        QStringList preferences;
        QStringList expected;  // records afterwards
    };
    const Case cases[] = {
        {"the worked example", list({"23207;a", "23433;b", "26202;c", "26207;d"}), list({"26207", "23433"}),
         list({"23207;a", "23433;b", "26207;d", "26202;c"})},
        {"the last record keeps its place", list({"23207;a", "26202;b", "26203;c", "31001;d"}), list({"26203", "x"}),
         list({"23207;a", "26203;c", "26202;b", "31001;d"})},
        {"two records of the preferred ID move together, in order", list({"26201;a", "26207;b", "26201;c", "26207;d"}),
         list({"26207", ""}), list({"26207;b", "26207;d", "26201;a", "26201;c"})},
        {"of two preferred IDs of a country only the first after sorting moves",
         list({"26201;a", "26202;b", "26203;c"}), list({"26203", "26202"}), list({"26202;b", "26201;a", "26203;c"})},
        {"a preferred ID no record carries changes nothing", list({"26201;a", "26202;b"}), list({"26209", "26209"}),
         list({"26201;a", "26202;b"})},
        {"the same ID twice has no further effect", list({"26201;a", "26202;b", "26203;c"}), list({"26203", "26203"}),
         list({"26203;c", "26201;a", "26202;b"})},
        {"a blank before the ID finds the country but no record", list({"26201;a", "26202;b"}), list({" 26202", ""}),
         list({"26201;a", "26202;b"})},
        {"IDs differing in letter case are equal", list({"2620a;a", "2620B;b"}), list({"2620b", ""}), list({"2620B;b", "2620a;a"})},
        {"a record without fields is its own ID", list({"26201", "26202"}), list({"26202", ""}), list({"26202", "26201"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList networks = c.networks;
        QStringList preferences = c.preferences;
        ModulUtils::sortNetworkArrayByList(networks, preferences);
        EXPECT_EQ(networks, c.expected);
        QStringList sorted = c.preferences;
        sorted.sort();
        EXPECT_EQ(preferences, sorted) << "the preference list comes back sorted";
    }
}

TEST(NetworkOrderTest, AnEmptyOrUnorderedArrayStaysAPermutation)
{
    QStringList empty;
    QStringList preferences = list({"26202", "23201"});
    ModulUtils::sortNetworkArrayByList(empty, preferences);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(preferences, list({"23201", "26202"}));

    // Out of country order: a record of a passed country comes again.
    const QStringList unordered = list({"26207;a", "31001;b", "26207;c", "23201;d", "26201;e"});
    QStringList networks = unordered;
    preferences = list({"26207", "23201"});
    ModulUtils::sortNetworkArrayByList(networks, preferences);
    EXPECT_EQ(networks.size(), unordered.size());
    EXPECT_TRUE(isPermutation(networks, unordered)) << ids(networks).join(u' ').toStdString();
}

TEST(NetworkOrderTest, LookupsByIdReturnEveryOrTheFirstRecord)
{
    const QStringList networks = list({"26201;a", "26207;b", "26201;c"});
    QStringList out = list({"keep"});
    EXPECT_EQ(ModulUtils::getAllNetworksFromArrayByID(networks, QStringLiteral("26209"), out), 0);
    EXPECT_EQ(out, list({"keep"}));
    EXPECT_EQ(ModulUtils::getAllNetworksFromArrayByID(networks, QStringLiteral("26201"), out), 2);
    EXPECT_EQ(out, list({"26201;a", "26201;c"}));
    EXPECT_EQ(ModulUtils::getNetworkFromArrayByID(networks, QStringLiteral("26201")), QStringLiteral("26201;a"));
    EXPECT_EQ(ModulUtils::getNetworkFromArrayByID(networks, QStringLiteral("2620")), QString());
}

}  // namespace
}  // namespace cvl::testing
