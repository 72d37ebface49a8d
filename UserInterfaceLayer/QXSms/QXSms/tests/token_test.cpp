/*
 * Checks how a recipient token turns an address book person or typed text into display, editing
 * and number strings, and how it is found or rebuilt from them. A token carries state between
 * calls: its position in the walk through the person's numbers and the index of the chosen number,
 * with -1 for none, so the order of calls inside a test matters. The expected strings depend on
 * the address book entries berg, klein and acme, which are looked up here by uid or number and not
 * created.
 */
#include "qxsms/QXAdressToken.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

QXAdressTokenPtr personToken(const char* uid)
{
    corvilo::ABPerson p = QXAdressToken::findByUID(QLatin1String(uid));
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // a missing person is reported by uid and the code goes on.
    EXPECT_TRUE(p) << uid;
    return QXAdressToken::withPerson(p);
}

}  // namespace

TEST(AdressToken, PersonWithoutAChosenNumberWalksItsNumbersThenGivesNone)
{
    QXAdressTokenPtr t = personToken("berg");
    EXPECT_EQ(t->getDisplayString(), "Anna Berg");
    EXPECT_EQ(t->getEditingLastString(), "Berg Anna  <+49 170 1111111>");
    EXPECT_EQ(t->getEditingLastString(), "Berg Anna  <030 222>");
    EXPECT_EQ(t->getEditingLastString(), "Berg Anna  <0171 333333>");
    // Null, not merely empty, marks the end after the third number, so a caller can loop until
    // isNull.
    EXPECT_TRUE(t->getEditingLastString().isNull());
    // The walk starts again.
    EXPECT_EQ(t->getNumber(), "+49 170 1111111");
    EXPECT_EQ(t->getSelectedNumber(), "+49 170 1111111");  // the first when none is chosen
}

TEST(AdressToken, EditingFormsFollowTheTypedText)
{
    // The typed text picks the form, ignoring case: "be" fits Berg and puts the last name first,
    // "AN" fits Anna and puts the first name first, "nord" fits the organization and puts that in
    // front. No fit, or no text, falls back to last name first.
    struct Case {
        const char* uid;
        const char* typed;
        const char* expected;
    } cases[] = {
        {"berg", "be", "Berg Anna  <+49 170 1111111>"},
        {"berg", "AN", "Anna Berg  <+49 170 1111111>"},
        {"berg", "nord", "Nordlicht KG - Anna Berg  <+49 170 1111111>"},
        {"berg", "xyz", "Berg Anna  <+49 170 1111111>"},
        {"berg", "", "Berg Anna  <+49 170 1111111>"},
        {"acme", "", "Acme GmbH <+49 89 555>"},  // no name part: no hyphen
        {"acme", "ac", "Acme GmbH <+49 89 555>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " / " + c.typed);
        // A new token per case, so that each starts at the first number.
        EXPECT_EQ(personToken(c.uid)->getEditingString(QLatin1String(c.typed)), QLatin1String(c.expected));
    }
    EXPECT_TRUE(QXAdressToken::withString("0170")->getEditingString("0").isNull());
}

TEST(AdressToken, TypedRecipientIsDisplayStringAndNumber)
{
    QXAdressTokenPtr t = QXAdressToken::withString(QStringLiteral("0170 123"));
    EXPECT_EQ(t->getDisplayString(), "0170 123");
    EXPECT_EQ(t->getNumber(), "0170 123");
    EXPECT_EQ(t->getSelectedNumber(), "0170 123");
    EXPECT_FALSE(t->hasMenu());
    EXPECT_TRUE(t->peopleUID().isNull());
    EXPECT_EQ(t->getReciver(), (QVariantMap{{"LastName", "0170 123"}, {"Phone", "0170 123"}}));
}

TEST(AdressToken, RecipientDictionaryRoundTripAndStaleIndex)
{
    QXAdressTokenPtr t = personToken("berg");
    t->selectNumber(1);
    const QVariantMap d = t->getReciver();
    EXPECT_EQ(d, (QVariantMap{{"UID", "berg"}, {"LastName", "Anna Berg"}, {"Phone", "030 222"},
                              {"IndexPhoneProperty", 1}}));
    EXPECT_EQ(QXAdressToken::withReciver(d)->selectedNumber(), 1);

    QVariantMap stale = d;
    stale["Phone"] = "030 999";  // the index no longer names this number
    // Index 1 still names 030 222, so the mismatch with Phone drops the choice but keeps the
    // person.
    QXAdressTokenPtr s = QXAdressToken::withReciver(stale);
    ASSERT_TRUE(s->person());
    EXPECT_EQ(s->selectedNumber(), -1);

    EXPECT_FALSE(QXAdressToken::withReciver({}));
    // An unknown UID gives a typed token showing Phone instead of no token.
    QXAdressTokenPtr unknown = QXAdressToken::withReciver({{"UID", "gone"}, {"Phone", "0171 5"}});
    EXPECT_FALSE(unknown->person());
    EXPECT_EQ(unknown->getDisplayString(), "0171 5");
}

TEST(AdressToken, PurePhoneNumbers)
{
    // Digits are kept and leading zeros stripped: 00490 becomes 490, and 00 leaves nothing. Zeros
    // further in stay, as in 490170123.
    const std::pair<const char*, const char*> cases[] = {
        {"+49 (0)170-123", "490170123"}, {"00", ""}, {"0170 123", "170123"}, {"", ""}, {"abc", ""},
        {"0049 0", "490"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QXAdressToken::purePhoneNumber(QLatin1String(in)), QLatin1String(out)) << in;
}

TEST(AdressToken, NumberMatchingFindsNationalFormFromInternational)
{
    for (const char* n : {"+491701234567", "01701234567", "0049 170 1234567"}) {
        corvilo::ABPerson p = QXAdressToken::findBestPersonForNumber(QLatin1String(n));
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(p->uid, "klein");
    }
    // Reduces to an empty string, which must not match anyone.
    EXPECT_FALSE(QXAdressToken::findBestPersonForNumber(QStringLiteral("00")));
    EXPECT_FALSE(QXAdressToken::findBestPersonForNumber(QStringLiteral("0170 7777777")));

    QXAdressTokenPtr t = personToken("berg");
    // Reduces to 4930222 while the stored 030 222 reduces to 30222; the match has to bridge the
    // country code.
    EXPECT_TRUE(t->selectNamedNumber(QStringLiteral("+49 30 222")));
    EXPECT_EQ(t->selectedNumber(), 1);
    EXPECT_EQ(t->getSelectedNumber(), "030 222");
    EXPECT_FALSE(t->selectNamedNumber(QStringLiteral("0")));
    EXPECT_FALSE(QXAdressToken::withString("030 222")->selectNamedNumber(QStringLiteral("030 222")));
}

TEST(AdressToken, MatchingAnEditingTextChoosesItsNumber)
{
    QXAdressTokenPtr t = personToken("berg");
    EXPECT_FALSE(t->matchesDisplayString(QStringLiteral("Berg Anna  <0000>"), true));
    // With false the text is matched without choosing a number; with true, as below, a match also
    // sets the selection.
    EXPECT_TRUE(t->matchesDisplayString(QStringLiteral("Anna Berg  <0171 333333>"), false));
    EXPECT_EQ(t->selectedNumber(), -1);
    EXPECT_TRUE(t->matchesDisplayString(QStringLiteral("Nordlicht KG - Anna Berg  <030 222>"), true));
    EXPECT_EQ(t->selectedNumber(), 1);
    // Chosen: only that number's forms match.
    EXPECT_TRUE(t->matchesDisplayString(QStringLiteral("Berg Anna  <030 222>"), true));
    EXPECT_FALSE(t->matchesDisplayString(QStringLiteral("Berg Anna  <0171 333333>"), true));
}

TEST(AdressToken, LookupsByUidEmailAndPicture)
{
    EXPECT_FALSE(QXAdressToken::findByUID(QString()));
    // A partial uid in another case is enough to find berg.
    ASSERT_TRUE(QXAdressToken::findByUID(QStringLiteral("BER")));
    EXPECT_EQ(QXAdressToken::findByUID(QStringLiteral("BER"))->uid, "berg");
    EXPECT_EQ(personToken("berg")->getEmailAddr(), "anna@example.org");
    EXPECT_EQ(personToken("klein")->getEmailAddr(), "");

    auto person = std::make_shared<corvilo::ABRecord>();
    EXPECT_TRUE(QXAdressToken::getImageOfPerson(person).isNull());
    person->photo = "not an image";
    EXPECT_TRUE(QXAdressToken::getImageOfPerson(person).isNull());
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    person->photo.clear();
    // The buffer writes straight into photo, so the encoded PNG needs no copying back.
    QBuffer buf(&person->photo);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    EXPECT_EQ(QXAdressToken::getImageOfPerson(person).size(), QSize(20, 10));
}
