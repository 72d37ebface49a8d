// The points-of-interest list in the user defaults, and the search field's deletion mark.
#include "qxgps/MyTableViewDataSource.h"
#include "qxgps/SearchField.h"

#include <corvilo/userdefaults.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the points-of-interest list model against the user defaults, then the change signal of
// the search field. For the list tests the fixture points CORVILO_ROOT at a temporary directory
// before the test body builds a source, so a list saved in one test is not found by the next.
// Edits go through the source, and the results are read from its strings, its modified flag, the
// stored value and the counts kept by the owner. The field test needs no defaults: it types keys
// and reads the recorded signals.
const QString kKey = QStringLiteral("UserSearchStrings");
// The order matters: the tests address rows by position in this list, such as 2 for "Hotel" and 5
// for "Train Station".
const QStringList kDefaults = {"Airport", "Auto Service", "Hotel", "Restaurant", "Subway Station", "Train Station"};

// Counts the callbacks from the source, so a test can tell a call that was ignored from one that
// changed the list.
struct CountingOwner : MyTableViewOwner {
    void dataSourceHasBeenModified(MyTableViewDataSource*) override { ++modified; }
    void updateSearchTermFramTable() override { ++fromTable; }
    void updateControlsWithLastState() override { ++controls; }
    int modified = 0, fromTable = 0, controls = 0;
};

class SearchList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // own directory.
        ASSERT_TRUE(m_root.isValid());
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("CORVILO_ROOT"); }

    QTemporaryDir m_root;
    CountingOwner m_owner;
};

}  // namespace

TEST_F(SearchList, EmptyDefaultsGiveTheSixCategoriesUnmodified)
{
    MyTableViewDataSource source(nullptr, &m_owner);
    EXPECT_EQ(source.strings(), kDefaults);
    EXPECT_FALSE(source.isModified());
    EXPECT_FALSE(corvilo::UserDefaults::value(kKey).isValid()) << "nothing stored until the user saves";
    // The constructor already notifies the owner; how often is left open.
    EXPECT_GE(m_owner.modified, 1);
    EXPECT_EQ(source.rowCount(), 6);
    EXPECT_EQ(source.data(source.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("Hotel"));
    EXPECT_FALSE(source.flags(source.index(2, 0)).testFlag(Qt::ItemIsEditable));
    // Valid rows are 0 to 5, so 6 is the first index past the end. Both bad rows give a null
    // value.
    EXPECT_TRUE(source.objectValueForRow(6).isNull());
    EXPECT_TRUE(source.objectValueForRow(-1).isNull());
}

TEST_F(SearchList, StoredListIsLoadedSortedIgnoringCase)
{
    // Stored out of order and in mixed case: a case-sensitive sort would put "Café" and "Museum"
    // before "bakery".
    ASSERT_TRUE(corvilo::UserDefaults::setValue(kKey, QStringList{"zoo", "Museum", "bakery", "Café"}));
    MyTableViewDataSource source(nullptr, &m_owner);
    EXPECT_EQ(source.strings(), (QStringList{"bakery", "Café", "Museum", "zoo"}));
    EXPECT_FALSE(source.isModified());
}

TEST_F(SearchList, AddingIsCaseSensitiveAndCompletionTakesTheFirst)
{
    MyTableViewDataSource source(nullptr, &m_owner);
    source.addObject(QStringLiteral("hotel"));
    EXPECT_EQ(source.strings(), (QStringList{"Airport", "Auto Service", "Hotel", "hotel", "Restaurant",
                                             "Subway Station", "Train Station"}));
    EXPECT_TRUE(source.isModified());
    EXPECT_EQ(source.indexOfItemWithStringValue(QStringLiteral("hotel")), 3);
    EXPECT_EQ(source.indexOfItemWithStringValue(QStringLiteral("HOTEL")), MyTableViewDataSource::kNotFound);

    // Taken after the first addition, so the comparison below shows that a refused duplicate does
    // not notify the owner either.
    const int before = m_owner.modified;
    source.addObject(QStringLiteral("Hotel"));
    EXPECT_EQ(source.numberOfRowsInTableView(), 7) << "a text already listed is not added again";
    EXPECT_EQ(m_owner.modified, before);

    // Matching is by prefix and ignores case. With "Hotel" at row 2 and "hotel" at row 3, "ho"
    // gives the earlier one; "a" fits two entries and gives "Airport". Empty text and text longer
    // than the entry, such as "Airports", give none.
    struct Row {
        const char* typed;
        const char* completion;  // null: none
    } rows[] = {
        {"ho", "Hotel"}, {"HOT", "Hotel"}, {"a", "Airport"}, {"au", "Auto Service"}, {"", nullptr},
        {"x", nullptr}, {"Airports", nullptr}, {"Train Station", "Train Station"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const QString c = source.completedString(QString::fromUtf8(row.typed));
        // No completion is a null string, which isNull() tells apart from an empty one.
        if (row.completion)
            EXPECT_EQ(c, QString::fromUtf8(row.completion));
        else
            EXPECT_TRUE(c.isNull());
    }
}

TEST_F(SearchList, ChangesAreStoredOnlyBySave)
{
    MyTableViewDataSource source(nullptr, &m_owner);
    // Four calls without effect: two rows outside the list, the first index past its end, and row
    // 2 set to the text it already holds.
    source.removeObjectAtIndex(42);
    source.removeObjectAtIndex(-1);
    source.setObjectValue(QStringLiteral("x"), 6);
    source.setObjectValue(QStringLiteral("Hotel"), 2);
    EXPECT_FALSE(source.isModified()) << "invalid rows and unchanged texts are ignored";
    EXPECT_EQ(m_owner.fromTable, 0);

    // Replaces "Train Station" in the last row; the new text is then sorted up to row 2. The owner
    // gets one table and one controls callback for it.
    source.setObjectValue(QStringLiteral("Bus Stop"), 5);
    EXPECT_EQ(source.strings(), (QStringList{"Airport", "Auto Service", "Bus Stop", "Hotel", "Restaurant",
                                             "Subway Station"}));
    EXPECT_EQ(m_owner.fromTable, 1);
    EXPECT_EQ(m_owner.controls, 1);
    source.removeObjectAtIndex(0);
    EXPECT_TRUE(source.isModified());
    EXPECT_FALSE(corvilo::UserDefaults::value(kKey).isValid());

    source.save();
    EXPECT_FALSE(source.isModified());
    EXPECT_EQ(corvilo::UserDefaults::value(kKey).toStringList(),
              (QStringList{"Auto Service", "Bus Stop", "Hotel", "Restaurant", "Subway Station"}));

    // Reset brings the defaults back but leaves the modified flag alone; reload drops changes.
    source.resetForTableView();
    // The flag was cleared by save(), and the reset does not set it, although the list now differs
    // from the five stored entries.
    EXPECT_EQ(source.strings(), kDefaults);
    EXPECT_FALSE(source.isModified());
    // Makes seven entries in memory; loading brings back the five that were saved.
    source.addObject(QStringLiteral("Pier"));
    source.loadForTableView();
    EXPECT_EQ(source.numberOfRowsInTableView(), 5);
    EXPECT_FALSE(source.isModified());
}

TEST(GpsSearchField, MarksDeletionsOnly)
{
    SearchField field;
    field.show();
    QSignalSpy spy(&field, &SearchField::textDidChange);
    QTest::keyClicks(&field, QStringLiteral("ho"));
    // One signal per key. The first argument of each is a map, empty for an insertion.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).at(0).toMap().isEmpty());
    EXPECT_TRUE(field.modified());

    QTest::keyClick(&field, Qt::Key_Backspace);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(0).toMap().value(QStringLiteral("Modification")).toString(), QStringLiteral("Delete"));
    // The field holds "h" with the cursor behind it, so the cursor must move in front for Delete
    // to have something to remove. The move itself sends no signal, hence a count of 4.
    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Delete);
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(3).at(0).toMap().value(QStringLiteral("Modification")).toString(), QStringLiteral("Delete"));
    QTest::keyClicks(&field, QStringLiteral("a"));
    EXPECT_TRUE(spy.at(4).at(0).toMap().isEmpty()) << "the mark is cleared after a deletion";

    // A programmatic change is no edit.
    field.setText(QStringLiteral("Hotel"));
    EXPECT_EQ(spy.count(), 5);
}
