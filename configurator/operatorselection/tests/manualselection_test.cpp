// The manual selection's filter, grouping of same-name operators and the SIM's group member.
#include "cvl/manualselection.h"

#include <gtest/gtest.h>

using namespace cvl;

namespace {

std::shared_ptr<Country> germany()
{
    return std::make_shared<Country>(276, QStringLiteral("DE"), QStringLiteral("Germany"), 2, QList<int>{262});
}

std::shared_ptr<REALNO> real(int id, int mcc, int mnc, const char* name, const char* group,
                             const std::shared_ptr<Country>& country)
{
    return std::make_shared<REALNO>(id, mcc, mnc, QString::fromLatin1(name), country, QString::fromLatin1(group));
}

TEST(ManualSelection, TheFilterLooksInBothNamesInAnyCase)
{
    const Country de = *germany();
    const struct {
        const char* filter;
        bool shown;
    } cases[] = {{"", true}, {"erm", true}, {"GERMANY", true}, {"de", true}, {"dE", true}, {"x", false},
                 {"Germany ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(countryMatchesFilter(de, QString::fromLatin1(c.filter)), c.shown) << c.filter;
}

TEST(ManualSelection, SameNameAndGroupBecomeOneEntryAtTheFirstMembersPlace)
{
    const auto de = germany();
    QList<std::shared_ptr<REALNO>> reals{
        real(1, 262, 1, "Alpha", "g1", de), real(2, 262, 2, "Alpha", "G1", de), real(3, 262, 3, "Alpha", "g2", de),
        real(4, 262, 4, "Beta", "", de),    real(5, 262, 5, "Beta", "", de),    real(6, 262, 6, "alpha", "g1", de),
        real(7, 262, 7, "Alpha", "g1", de),
    };
    const auto all = reals;
    const auto entries = combineGroupedNetworksWithSameNames(reals);
    ASSERT_EQ(entries.size(), 5);
    const auto group = std::dynamic_pointer_cast<GroupedREALNOs>(entries[0]);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getGroupedNetworks(), (QList<std::shared_ptr<REALNO>>{all[0], all[1], all[6]}));
    EXPECT_EQ(group->name(), QStringLiteral("Alpha"));
    // Another group id, an empty group id and a name in another case stay apart.
    EXPECT_EQ(entries[1], all[2]);
    EXPECT_EQ(entries[2], all[3]);
    EXPECT_EQ(entries[3], all[4]);
    EXPECT_EQ(entries[4], all[5]);
    // The absorbed members left the list.
    EXPECT_EQ(reals, (QList<std::shared_ptr<REALNO>>{all[0], all[2], all[3], all[4], all[5]}));
}

TEST(ManualSelection, TheSimPicksTheGroupMember)
{
    const auto de = germany();
    const auto other = std::make_shared<Country>(250, QStringLiteral("RU"), QStringLiteral("Russia"), 2,
                                                 QList<int>{250});
    const GroupedREALNOs group({real(1, 262, 1, "Alpha", "g", de), real(2, 262, 2, "Alpha", "g", de),
                                real(3, 262, 2, "Alpha", "g", de)});
    const auto& m = group.getGroupedNetworks();
    const struct {
        const char* what;
        std::shared_ptr<Country> country;
        const char* imsi;
        std::shared_ptr<REALNO> member;
    } cases[] = {
        {"IMSI of the first member", de, "262011234567890", m[0]},
        {"two match: the last", de, "262021234567890", m[2]},
        {"no match", de, "262091234567890", m[0]},
        {"too short", de, "26202", m[0]},
        {"six characters", de, "262020", m[2]},
        {"no country chosen", nullptr, "262021234567890", m[0]},
        {"country without the MCC", other, "262021234567890", m[0]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupMemberForSim(group, c.country, QString::fromLatin1(c.imsi)), c.member) << c.what;
    EXPECT_FALSE(groupMemberForSim(GroupedREALNOs(), de, QStringLiteral("262021234567890")));
}

}  // namespace
