/*
 * Checks how SystemAddressBook builds rows from contact files, searches and sorts them, matches
 * phone numbers and writes changes back. The fixture copies the contact files into a temporary
 * directory for each test, so a test may change or delete them. The model works on the AddressBook
 * held next to it, and its rows appear only after reload(). What was written is checked through
 * another AddressBook opened on the same directory, so the result does not depend on the first
 * one's memory.
 */
#include "smskit/SystemAddressBook.h"
#include "smskit/userdefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace smskit;

namespace {

class AddressBookModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Must come before the first use of UserDefaults, so that the setting below goes to the
        // temporary directory and not to the user's own configuration.
        qputenv("XDG_CONFIG_HOME", (m_tmp.path() + QStringLiteral("/config")).toUtf8());
        // The country code is what makes 0170... and +49170... comparable in the number search.
        ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("defaultCountryCode"), QStringLiteral("+49")));
        m_dir = m_tmp.path() + QStringLiteral("/contacts");
        QDir().mkpath(m_dir);
        const QDir src(QStringLiteral(CONTACTS_FIXTURES));
        for (const QString& n : src.entryList(QDir::Files))
            QFile::copy(src.filePath(n), m_dir + u'/' + n);
        m_book = std::make_unique<corvilo::AddressBook>(m_dir);
        m_model = std::make_unique<SystemAddressBook>(*m_book);
    }
    // The variable belongs to the whole process and would otherwise point later tests at a deleted
    // directory.
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Returns the names in row order, so one comparison checks both which rows exist and how they
    // are sorted.
    QStringList fullnames() const
    {
        QStringList out;
        for (const PhoneNumberPtr& r : m_model->dataArray())
            out << r->fullname();
        return out;
    }
    static QStringList numbers(const PhoneNumberPtr& row)
    {
        QStringList out;
        for (const PhoneNumberPtr& c : row->children())
            out << c->number();
        return out;
    }

    // The order matters: members are destroyed from last to first, so the model goes before the
    // book it refers to, and the directory goes last.
    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<corvilo::AddressBook> m_book;
    std::unique_ptr<SystemAddressBook> m_model;
};

}  // namespace

TEST_F(AddressBookModel, PersonRowsWithTheirNumbersAndMobileMode)
{
    ASSERT_TRUE(m_model->reload());
    // The person without a number is left out; sorted by last name (the organisation stands in).
    EXPECT_EQ(fullnames(), (QStringList{"Acme GmbH", "Berg, Anna", "Haus", "Klein, Karl"}));
    const PhoneNumberPtr berg = m_model->objectAtIndex(1);
    EXPECT_TRUE(berg->isTop());
    EXPECT_EQ(berg->name(), "Berg");
    EXPECT_EQ(berg->prename(), "Anna");
    // Rows show the number as stored, with its trailing #. It is removed only when recipients are
    // made from rows.
    EXPECT_EQ(numbers(berg), (QStringList{"+49 170 7654321", "030-123456#"}));
    EXPECT_EQ(berg->children().first()->numberOfChildren(), 0);
    EXPECT_EQ(m_model->objectAtIndex(0)->name(), "Acme GmbH");
    // There are four rows, so index 4 is just past the end and gives a null pointer.
    EXPECT_FALSE(m_model->objectAtIndex(4));

    // The mode takes effect with the next reload. It drops people without a mobile number, and
    // also the landline number of Berg.
    m_model->setMobileMode(true);
    ASSERT_TRUE(m_model->reload());
    EXPECT_EQ(fullnames(), (QStringList{"Berg, Anna", "Klein, Karl"}));
    EXPECT_EQ(numbers(m_model->objectAtIndex(0)), (QStringList{"+49 170 7654321"}));
}

TEST_F(AddressBookModel, SearchThatFindsNobodyKeepsThePreviousRows)
{
    // The upper case text finds Berg, so the search ignores case.
    m_model->setSearchName(QStringLiteral("BER"));
    ASSERT_TRUE(m_model->reload());
    EXPECT_EQ(fullnames(), (QStringList{"Berg, Anna"}));
    m_model->setSearchName(QStringLiteral("nobody"));
    EXPECT_FALSE(m_model->reload());
    EXPECT_EQ(fullnames(), (QStringList{"Berg, Anna"}));
    m_model->setSearchName(QStringLiteral("acme"));  // organisation
    ASSERT_TRUE(m_model->reload());
    EXPECT_EQ(fullnames(), (QStringList{"Acme GmbH"}));
}

TEST_F(AddressBookModel, SortingByFirstNameOrdersEmptyFirstNamesByLastName)
{
    m_model->setSortDescriptors({{QStringLiteral("prename"), true}});
    ASSERT_TRUE(m_model->reload());
    // People without a first name follow those who have one, and are sorted by last name among
    // themselves.
    EXPECT_EQ(fullnames(), (QStringList{"Berg, Anna", "Klein, Karl", "Acme GmbH", "Haus"}));
    // Descending keeps the empty ones last.
    m_model->sortedMembersUsingSortDescriptors({{QStringLiteral("prename"), false}});
    // The last name order of the nameless rows is reversed too: Haus now stands before Acme GmbH.
    EXPECT_EQ(fullnames(), (QStringList{"Klein, Karl", "Berg, Anna", "Haus", "Acme GmbH"}));
}

TEST_F(AddressBookModel, NationalAndInternationalFormsFindTheSamePerson)
{
    ASSERT_TRUE(m_model->reload());
    // The stored number is 01701234567. The +49, 0 and 0049 forms all have to lead to it.
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("+491701234567")), "Klein, Karl");
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("01701234567")), "Klein, Karl");
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("00491701234567")), "Klein, Karl");
    ASSERT_TRUE(m_model->getAbPersonToNumber(QStringLiteral("01701234567")));
    EXPECT_EQ(m_model->getAbPersonToNumber(QStringLiteral("01701234567"))->uid, "klein");
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("0170 7654321")), "");  // blanks are kept
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("+49 170 7654321")), "Berg, Anna");
    EXPECT_EQ(m_model->getNameToNumber(QStringLiteral("0170 9999")), "");
    EXPECT_FALSE(m_model->getAbPersonToNumber(QStringLiteral("0170 9999")));
}

TEST_F(AddressBookModel, RecipientsFromRowsHaveStrippedNumbers)
{
    ASSERT_TRUE(m_model->reload());
    const PhoneNumberPtr berg = m_model->objectAtIndex(1);
    // The row of Berg contributes both its numbers and the child of Klein one, which makes three.
    // The child takes its name from the person it belongs to.
    const QVariantList list = m_model->getArrayFromItems({berg, m_model->objectAtIndex(3)->children().first()});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].toMap(), (QVariantMap{{"name", "Berg, Anna"}, {"number", "030-123456"}}));
    EXPECT_EQ(list[2].toMap(), (QVariantMap{{"name", "Klein, Karl"}, {"number", "01701234567"}}));
    EXPECT_TRUE(m_model->getArrayFromItems({}).isEmpty());
}

TEST_F(AddressBookModel, CopyingSimEntriesAddsPeopleOnceAndNumbersToAPerson)
{
    ASSERT_TRUE(m_model->reload());
    // The name is split at the first comma only: the last name is Doe and the first name "John,
    // Jr".
    const QVariantList doe{QVariantMap{{"name", "Doe, John, Jr"}, {"number", "+4917099"}}};
    ASSERT_TRUE(m_model->copyToSystem(doe, nullptr));
    corvilo::AddressBook onDisk(m_dir);
    const QList<corvilo::ABPerson> people = onDisk.people();
    const auto it = std::find_if(people.cbegin(), people.cend(),
                                 [](const corvilo::ABPerson& p) { return p->lastName == "Doe"; });
    ASSERT_NE(it, people.cend());
    EXPECT_EQ((*it)->firstName, "John, Jr");
    EXPECT_EQ((*it)->phones, (QList<corvilo::ABLabeledValue>{{"mobile", "+4917099"}}));
    EXPECT_EQ(m_model->count(), 5);  // reloaded

    EXPECT_FALSE(m_model->copyToSystem(doe, nullptr));  // already there
    // Six people but five rows, because the person without a number is in the book and not in the
    // model.
    EXPECT_EQ(m_book->people().size(), 6);

    // Doe was sorted in before Haus, which moved Haus from index 2 to 3.
    const PhoneNumberPtr haus = m_model->objectAtIndex(3);
    ASSERT_EQ(haus->name(), "Haus");
    // With a person given, the name SIM is not used; the number is added to that person as a
    // mobile number.
    ASSERT_TRUE(m_model->copyToSystem({QVariantMap{{"name", "SIM"}, {"number", "0171 1"}}}, haus));
    EXPECT_EQ(corvilo::AddressBook(m_dir).recordForUid("haus")->phones,
              (QList<corvilo::ABLabeledValue>{{"home", "040 777"}, {"mobile", "0171 1"}}));
}

TEST_F(AddressBookModel, RemovingAPersonOrOneNumberChangesTheFiles)
{
    ASSERT_TRUE(m_model->reload());
    const PhoneNumberPtr berg = m_model->objectAtIndex(1);
    m_model->onItemRemoveChildAtIndex(berg, 0);
    // The row object obtained before the removal is updated in place, and the file is checked
    // separately below.
    EXPECT_EQ(numbers(berg), (QStringList{"030-123456#"}));
    EXPECT_EQ(corvilo::AddressBook(m_dir).recordForUid("berg")->phones.size(), 1);

    // Berg still has one number and so keeps its row; index 3 is therefore still Klein.
    m_model->removeItem(m_model->objectAtIndex(3));
    EXPECT_FALSE(QFile::exists(m_dir + QStringLiteral("/klein.vcf")));
    EXPECT_TRUE(QFile::exists(m_dir + QStringLiteral("/berg.vcf")));
}
