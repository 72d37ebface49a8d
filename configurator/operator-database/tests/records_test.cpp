// Country and operator records, the sorts and the operator-ID helpers, without a database.
#include "cvl/constants.h"
#include "cvl/country.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/modulutils.h"
#include "cvl/networkoperator.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <gtest/gtest.h>

#include <random>

using namespace cvl;
namespace df = cvl::differFunktions;

namespace {

// The ISO number is 276 whatever the name, and the long name is the short one plus " long". Tests
// that use this helper can vary the short name, the MNC length and the MCCs.
std::shared_ptr<Country> country(const QString& shortName, int mncLength, QList<int> mccs = {262})
{
    return std::make_shared<Country>(276, shortName, shortName + QStringLiteral(" long"), mncLength, mccs);
}

// Takes the name before the codes, while the constructor takes it after them. The group ID stays
// empty.
std::shared_ptr<REALNO> network(int id, const QString& name, int mcc, int mnc, std::shared_ptr<Country> c)
{
    return std::make_shared<REALNO>(id, mcc, mnc, name, std::move(c), QString());
}

template <class T>
QStringList names(const QList<std::shared_ptr<T>>& list)
{
    QStringList out;
    for (const auto& e : list) {
        // A Country has a name() too, but that returns the long name. The sorts go by the short
        // one, so it has to be picked here.
        if constexpr (std::is_same_v<T, Country>)
            out << e->countryNameShort();
        else
            out << e->name();
    }
    return out;
}

TEST(CountryTest, KeepsACopyOfItsMccsAndFindsThem)
{
    QList<int> mccs{310, 311, 316};
    const Country usa(840, QStringLiteral("US"), QStringLiteral("United States"), 3, mccs);
    // The caller's list is changed after construction. The country must still hold 310, 311 and
    // 316, and must not know 999.
    mccs[0] = 999;
    mccs.append(262);
    EXPECT_EQ(usa.mccs(), (QList<int>{310, 311, 316}));
    for (int mcc : {310, 311, 316})
        EXPECT_TRUE(usa.hasMCC(mcc)) << mcc;
    EXPECT_FALSE(usa.hasMCC(999));
    EXPECT_EQ(usa.name(), usa.countryNameLong());
    EXPECT_EQ(usa.mnc_length(), 3);

    const Country empty;
    // A default country has an empty list of codes, so even 0 is not found, although its ISO
    // number is 0.
    EXPECT_FALSE(empty.hasMCC(0));
    EXPECT_EQ(empty.isoNumber(), 0);
    EXPECT_TRUE(empty.countryNameShort().isEmpty());
}

TEST(CountryTest, HasPartMccIsASubstringTestOfTheDecimalCodes)
{
    const Country germany(276, QStringLiteral("DE"), QStringLiteral("Germany"), 2, {262});
    // For the code 262, "62" matches inside it, while "2620" and "0262" are longer than the code
    // and cannot. An empty part matches nothing, which needs a case of its own because a plain
    // substring test finds empty text everywhere.
    const struct {
        const char* part;
        bool expected;
    } cases[] = {{"62", true}, {"262", true}, {"2", true}, {"2620", false}, {"0262", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(germany.hasPartMCC(QString::fromLatin1(c.part)), c.expected) << c.part;
}

TEST(OperatorRecordTest, FullMncPadsToTheCountryLengthAndNeverCuts)
{
    // The country's MNC length is a minimum width: 1 with length 3 gives "001", while 123 with
    // length 2 stays "123". Length 0 adds no zeros. The operator ID is the MCC followed by this
    // text, for example "310001".
    const struct {
        int mnc;
        int length;
        const char* full;
    } cases[] = {{1, 3, "001"}, {1, 2, "01"}, {12, 3, "012"}, {123, 2, "123"}, {5, 0, "5"}, {0, 2, "00"}};
    for (const auto& c : cases) {
        const auto op = network(1, QStringLiteral("X"), 310, c.mnc, country(QStringLiteral("US"), c.length));
        EXPECT_EQ(op->get_full_mnc(), QString::fromLatin1(c.full)) << c.mnc << "/" << c.length;
        EXPECT_EQ(op->getOpsIDStr(), QStringLiteral("310") + QString::fromLatin1(c.full));
    }
    // Without a country the width of the MNC is unknown, so the padded MNC is empty and the
    // operator ID shrinks to the bare MCC. The name also loses its country prefix, and none of
    // this raises an error.
    const auto stateless = network(1, QStringLiteral("X"), 262, 2, nullptr);
    EXPECT_EQ(stateless->get_full_mnc(), QString());
    EXPECT_EQ(stateless->getOpsIDStr(), QStringLiteral("262"));
    EXPECT_EQ(stateless->getNameWitnCountryShort(), QStringLiteral("X"));
}

TEST(OperatorRecordTest, TextsOfARealNetworkAndItsVirtualOperator)
{
    DialupNetwork::Make_Shortcuts();
    const auto de = country(QStringLiteral("DE"), 2);
    const auto alpha = std::make_shared<REALNO>(2, 262, 7, QStringLiteral("Alpha"), de, QStringLiteral("2"));
    EXPECT_EQ(alpha->networkType(), QStringLiteral("real"));
    EXPECT_EQ(alpha->groupID(), QStringLiteral("2"));
    // The MNC 7 is shown as 07 because the country asks for two digits. The list box text has the
    // same digits without the dash.
    EXPECT_EQ(alpha->getStringRepresentation(), QStringLiteral("Alpha (262-07)"));
    EXPECT_EQ(alpha->getNameWitnCountryShort(), QStringLiteral("DE Alpha"));
    EXPECT_EQ(alpha->getStringRepresentationForListBox(), QStringLiteral("DE Alpha * [ID: 26207]"));

    const auto parent = network(1, QStringLiteral("Brennvik"), 262, 3, de);
    // A virtual operator is given no codes of its own. MCC, MNC and country come from the parent,
    // so both share one operator ID, and a null parent is refused with an exception.
    const MVNO beta(100001, QStringLiteral("Beta"), parent);
    EXPECT_EQ(beta.mcc(), 262);
    EXPECT_EQ(beta.mnc(), 3);
    EXPECT_EQ(beta.country(), de);
    EXPECT_EQ(beta.parentNO(), parent);
    EXPECT_EQ(beta.networkType(), QStringLiteral("mvno"));
    EXPECT_EQ(beta.getOpsIDStr(), parent->getOpsIDStr());
    EXPECT_EQ(beta.getStringRepresentationForListBox(), QStringLiteral("DE Beta * [ID: 26203]"));
    EXPECT_THROW(MVNO(1, QStringLiteral("Orphan"), nullptr), NilObjectException);

    // The setters show in every holder's texts.
    alpha->mnc(9);
    alpha->name(QStringLiteral("Alpha 2"));
    EXPECT_EQ(alpha->getStringRepresentation(), QStringLiteral("Alpha 2 (262-09)"));
}

TEST(OperatorRecordTest, TheCustomPseudoOperator)
{
    DialupNetwork::Make_Shortcuts();
    const CustomSettingsOperator custom;
    EXPECT_EQ(custom.name(), GlobalsAndUtils::texte(358));
    // This ID is not put together from the codes: both are 0, and the country has length 0, which
    // is also why the text further down shows "0-0" without padding.
    EXPECT_EQ(custom.getOpsIDStr(), QStringLiteral("00001"));
    EXPECT_EQ(custom.networkType(), QStringLiteral("custom"));
    EXPECT_EQ(custom.id(), 0);
    EXPECT_EQ(custom.mcc(), 0);
    EXPECT_EQ(custom.mnc(), 0);
    ASSERT_TRUE(custom.country());
    EXPECT_EQ(custom.country()->isoNumber(), 0);
    EXPECT_EQ(custom.getStringRepresentation(), custom.name() + QStringLiteral(" (0-0)"));
    // The short country name is empty but the blank after it stays, so these texts begin with a
    // space.
    EXPECT_EQ(custom.getNameWitnCountryShort(), u' ' + custom.name());
    EXPECT_EQ(custom.getStringRepresentationForListBox(), u' ' + custom.name() + QStringLiteral(" * [ID: 00001]"));
}

TEST(OperatorRecordTest, GroupsKeepTheirMembersInOrder)
{
    const auto de = country(QStringLiteral("DE"), 2);
    const auto b = network(3, QStringLiteral("Beta"), 262, 9, de);
    const auto a = network(2, QStringLiteral("Alpha"), 262, 2, de);
    // The group is given Beta first and keeps that order. Its name is the first member's, and the
    // codes in its text follow the members, so 09 stands before 02.
    const GroupedREALNOs group({b, a});
    EXPECT_EQ(group.name(), QStringLiteral("Beta"));
    EXPECT_EQ(group.getStringRepresentation(), QStringLiteral("Beta (262-09, 262-02)"));
    EXPECT_EQ(group.getGroupedNetwork(0), b);
    EXPECT_EQ(group.getGroupedNetwork(1), a);
    // An index outside the group, negative or equal to the size, gives a null pointer and no
    // exception.
    EXPECT_FALSE(group.getGroupedNetwork(-1));
    EXPECT_FALSE(group.getGroupedNetwork(2));

    const GroupedREALNOs alpha({network(2, QStringLiteral("Alpha"), 262, 2, de), network(3, QStringLiteral("Alpha"), 262, 9, de)});
    EXPECT_EQ(alpha.getStringRepresentation(), QStringLiteral("Alpha (262-02, 262-09)"));

    const GroupedREALNOs empty;
    EXPECT_EQ(empty.name(), QString());
    // An empty name, the blank and an empty pair of brackets remain when there is no member.
    EXPECT_EQ(empty.getStringRepresentation(), QStringLiteral(" ()"));
    EXPECT_EQ(empty.getNumberOfConfigs(), 0);
}

TEST(OperatorRecordTest, CountingWithoutADatabaseObjectIsANilObjectError)
{
    // The query object is a global that an earlier test may have set, so it is cleared here to
    // make the case certain.
    GlobalDBProperties::dbComm.reset();
    EXPECT_THROW(network(1, QStringLiteral("X"), 262, 1, nullptr)->getNumberOfConfigs(), NilObjectException);
}

TEST(SortTest, CountriesByShortNameIgnoringCase)
{
    QList<std::shared_ptr<Country>> none;
    df::SortCountryArray(none);
    EXPECT_TRUE(none.isEmpty());

    QList<std::shared_ptr<Country>> one{country(QStringLiteral("b"), 2)};
    df::SortCountryArray(one);
    EXPECT_EQ(names(one), QStringList{"b"});

    QList<std::shared_ptr<Country>> four;
    for (const char* n : {"b", "A", "C", "a"})
        four << country(QString::fromLatin1(n), 2);
    df::SortCountryArray(four);
    const QStringList sorted = names(four);
    // "A" and "a" are equal to this sort, and the test does not fix which comes first. Upper case
    // on both sides hides that order.
    EXPECT_EQ(sorted.mid(0, 2).join(u',').toUpper(), QStringLiteral("A,A"));
    EXPECT_EQ(sorted.mid(2), (QStringList{"b", "C"}));

    // A longer list with many equal keys, as the shipped country list may hold.
    QList<std::shared_ptr<Country>> many;
    // 37 and 50 have no common factor, so i * 37 % 50 runs through all values from 0 to 49 before
    // it repeats. 200 entries therefore hold each key four times, in mixed order. Two digits with
    // a leading zero make text order equal to number order.
    for (int i = 0; i < 200; ++i)
        many << country(QString::number((i * 37) % 50).rightJustified(2, u'0'), 2);
    df::SortCountryArray(many);
    for (qsizetype i = 1; i < many.size(); ++i)
        ASSERT_LE(many[i - 1]->countryNameShort(), many[i]->countryNameShort()) << i;
}

TEST(SortTest, PartitionPlacesThePivotAndSwapExchanges)
{
    // The bounds given to the partition are both inclusive, and the result is the pivot's final
    // index. "E" is the largest of the five, so it moves from 2 to 4.
    QList<std::shared_ptr<Country>> list;
    for (const char* n : {"D", "B", "E", "A", "C"})
        list << country(QString::fromLatin1(n), 2);
    // Pivot "E" at index 2: everything goes before it.
    EXPECT_EQ(df::partitionCountry(list, 0, 4, 2), 4);
    EXPECT_EQ(list[4]->countryNameShort(), QStringLiteral("E"));
    // Swapping an element with itself must leave the list as it was; the next swap relies on "E"
    // still being at index 4.
    df::swapCountry(list, 0, 0);
    df::swapCountry(list, 0, 4);
    EXPECT_EQ(list[0]->countryNameShort(), QStringLiteral("E"));
}

TEST(SortTest, OperatorsByNameIgnoringCase)
{
    const auto de = country(QStringLiteral("DE"), 2);
    QList<std::shared_ptr<REALNO>> ops;
    for (const char* n : {"c", "b", "A"})
        ops << network(1, QString::fromLatin1(n), 262, 1, de);
    df::SortNetworksArray(ops);
    EXPECT_EQ(names(ops), (QStringList{"A", "b", "c"}));
    // A list of the base type can mix real and virtual operators. The record named "a" is placed
    // by its own name and not by that of its parent.
    QList<std::shared_ptr<NetworkOperator>> mixed{ops[2], std::make_shared<MVNO>(5, QStringLiteral("a"), ops[0])};
    df::SortNetworksArray(mixed);
    EXPECT_EQ(names(mixed), (QStringList{"a", "c"}));
}

// The list sorted once in the order of sorting it after each appended element: the same records
// in the same places, ties (names equal but for case, or equal) included, for lists up to the
// size of the largest country.
TEST(SortTest, SortingOnceGivesTheOrderOfSortingAfterEachAppend)
{
    const auto de = country(QStringLiteral("DE"), 2);
    const char* pool[] = {"Airtel", "AIRTEL", "airtel", "Vodafone", "BSNL", "bsnl", "Jio", "Idea", "aircel", "Aircel"};
    // The fixed seed gives the same lists in each run, so a failing size and round can be
    // repeated.
    std::mt19937 rng(7);
    for (const int size : {0, 1, 2, 3, 5, 8, 13, 40, 128}) {
        for (int round = 0; round < 20; ++round) {
            // From all names distinct to a few names only.
            const int names = 1 + round % static_cast<int>(std::size(pool));
            QList<std::shared_ptr<REALNO>> appended, once;
            QString name;
            for (int i = 0; i < size; ++i) {
                // Every fifth list has its names in runs, as the database lists a name once per
                // licence area.
                if (i == 0 || round % 5 != 3 || rng() % 8 == 0)
                    name = QString::fromLatin1(pool[rng() % static_cast<unsigned>(names)]);
                if (round % 5 == 4)
                    name += QString::number(i);  // all distinct
                const auto op = network(i, name, 262, i, de);
                // Both lists receive the same objects in the same order. One is sorted after each
                // append, the other just once at the end.
                appended << op;
                df::SortNetworksArray(appended);
                once << op;
            }
            df::SortNetworksArrayAsAfterEachAppend(once);
            // The lists compare pointers, not names. Two records named "Airtel" that changed
            // places would fail here, which is how the order of ties is checked.
            ASSERT_EQ(once, appended) << "size " << size << ", round " << round;
        }
    }
}

TEST(OperatorIdTest, SplitsIntoMccAndMnc)
{
    // The first three characters are the MCC and the rest is the MNC: "310410" gives 310 and 410.
    // Text of three digits or fewer has MNC 0, and empty text gives 0 for both. One character that
    // is not a digit makes both results -1, even when the MCC part alone would be readable, as in
    // "2620x".
    const struct {
        const char* id;
        int mcc;
        int mnc;
    } cases[] = {
        {"26202", 262, 2}, {"310410", 310, 410}, {"26", 26, 0}, {"262", 262, 0},
        {"", 0, 0},        {"abc", -1, -1},      {"2620x", -1, -1}, {" 26202", -1, -1},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(df::getMccFromOPSID(id), c.mcc) << c.id;
        EXPECT_EQ(df::getMncFromOPSID(id), c.mnc) << c.id;
    }
    // The second argument limits how many digits are taken after the MCC. "310410" with 2 gives
    // 41, while "23433" has just two digits left, so a limit of 3 still gives 33.
    EXPECT_EQ(df::getMncFromOPSID(QStringLiteral("23433"), 2), 33);
    EXPECT_EQ(df::getMncFromOPSID(QStringLiteral("23433"), 3), 33);
    EXPECT_EQ(df::getMncFromOPSID(QStringLiteral("310410"), 3), 410);
    EXPECT_EQ(df::getMncFromOPSID(QStringLiteral("310410"), 2), 41);
    EXPECT_EQ(df::getMncFromOPSID(QStringLiteral("3104x0"), 2), -1);
}

class HomeIdTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalDBProperties::dbComm = std::make_shared<Communicator>(); }
    // Both the query object and the country list are global, and countries left here would change
    // the MNC length found by later tests.
    void TearDown() override
    {
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
    }
    // A query object without a connection: the MCC lookup needs none.
    struct Communicator : DBCommunicator {};
};

TEST_F(HomeIdTest, TakesTheMncLengthOfTheFirstCountryOfTheMcc)
{
    // The ID is the three MCC digits plus as many digits as the country's MNC length: 262 and 02
    // for length 2, 262 and 021 for length 3. With no country known it takes five digits after the
    // MCC, which makes eight in all.
    const QString imsi = QStringLiteral("262021234567890");
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(imsi), QStringLiteral("26202123"));  // no country: 5 digits
    GlobalDBProperties::allCountries = {country(QStringLiteral("DE"), 2)};
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(imsi), QStringLiteral("26202"));
    GlobalDBProperties::allCountries = {country(QStringLiteral("DE"), 3)};
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(imsi), QStringLiteral("262021"));
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(QString()), QString());
    // The text is shorter than the six digits asked for at this point and is returned whole.
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(QStringLiteral("2620")), QStringLiteral("2620"));

    // Two countries of one MCC: the first of the sorted list decides.
    GlobalDBProperties::allCountries = {country(QStringLiteral("GB"), 2, {234}), country(QStringLiteral("AA"), 3, {234})};
    // Sorting puts AA with length 3 before GB with length 2, so the ID is 234150. In the unsorted
    // list GB would come first and give 23415.
    df::SortCountryArray(GlobalDBProperties::allCountries);
    EXPECT_EQ(df::retrieveOPSIDFromIMSI(QStringLiteral("234150123456789")), QStringLiteral("234150"));

    GlobalDBProperties::dbComm.reset();
    // The countries are still filled, yet the lookup goes through the query object and raises when
    // that is missing.
    EXPECT_THROW(df::retrieveOPSIDFromIMSI(imsi), NilObjectException);
}

}  // namespace
