/*
 * Checks how the tokenizer splits text at a separator and how its cursor moves. A table of cases
 * drives one parameterized test, which reads each text past its end; two plain tests cover
 * rewinding, replacing the text mid-walk and picking a field out of a record.
 */
#include "cvl/tokenizer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

using cvl::Tokenizer;

namespace {

struct TokenCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold no
    // spaces or punctuation.
    const char* name;
    const char* text;
    const char* separator;
    // Separators found plus one: ",26202," has two, so 3, and empty text still counts as 1.
    int count;
    QStringList fields;  // what getNextToken returns, in order, before it runs dry
};

class TokenizerCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerCases, WalksTheFieldsThenGivesEmptyText)
{
    const TokenCase& c = GetParam();
    Tokenizer t(QString::fromUtf8(c.text), QString::fromUtf8(c.separator));
    EXPECT_EQ(t.getTokenNum(), c.count);
    for (const QString& field : c.fields)
        EXPECT_EQ(t.getNextToken(), field);
    // The cursor is 1-based and names the next field, so after reading both fields of "1,26202" it
    // stands at 3.
    EXPECT_EQ(t.getCurrTokenIndex(), c.fields.size() + 1);
    // A null QString equals an empty one, so these reads look like empty fields; the count and
    // index checks tell the two apart.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.getNextToken(), QString());
    EXPECT_EQ(t.getTokenNum(), c.count) << "the count does not depend on the position";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TokenizerCases,
    ::testing::Values(TokenCase{"TwoValues", "1,26202", ",", 2, {"1", "26202"}},
                      TokenCase{"ValueBetweenSeparators", ",26202,", ",", 3, {"", "26202", ""}},
                      TokenCase{"NoSeparator", "26202", ",", 1, {"26202"}},
                      TokenCase{"EmptyText", "", ",", 1, {""}},
                      TokenCase{"EmptyMiddleField", "a,,b", ",", 3, {"a", "", "b"}},
                      // Occurrences do not overlap; a longer separator is one unit.
                      TokenCase{"LongSeparatorDoesNotOverlap", "a###b", "##", 2, {"a", "#b"}},
                      TokenCase{"RowWithEmptyTail", "1#Brennvik##", "#", 4, {"1", "Brennvik", "", ""}},
                      // An empty separator leaves the text whole.
                      TokenCase{"EmptySeparator", "a,b", "", 1, {"a,b"}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(Tokenizer, CursorStartsUnsetAndToFirstRewinds)
{
    Tokenizer t(QStringLiteral("1,26202,x"), QStringLiteral(","));
    EXPECT_EQ(t.getCurrTokenIndex(), -1);
    t.toFirst();
    EXPECT_EQ(t.getCurrTokenIndex(), 1);
    EXPECT_EQ(t.getNextToken(), QStringLiteral("1"));
    EXPECT_EQ(t.getCurrTokenIndex(), 2);
    EXPECT_EQ(t.getNextToken(), QStringLiteral("26202"));
    t.toFirst();
    EXPECT_EQ(t.getNextToken(), QStringLiteral("1"));

    // Changing the text does not move the cursor.
    t.str = QStringLiteral("a,b,c");
    // One read since the rewind left the cursor at 2, hence "b" and not "a".
    EXPECT_EQ(t.getNextToken(), QStringLiteral("b"));
}

TEST(Tokenizer, ReadsTheOperatorIdOfAStoredRecord)
{
    // The stored manual choice: "1," then the record; the second field is the operator ID.
    Tokenizer t(QStringLiteral("1,26202,1,real,1,gprs"), QStringLiteral(","));
    t.getNextToken();
    EXPECT_EQ(t.getNextToken(), QStringLiteral("26202"));
}

}  // namespace
