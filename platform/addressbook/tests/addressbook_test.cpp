/*
 * Checks the vCard reader and writer and the folder-backed address book. The read-only test opens
 * the shared fixture folder directly, while tests that save or rewrite files work on a
 * ContactsCopy, so the fixtures stay the same from run to run. Changes are made through a record,
 * reported to the book and saved, then checked twice: in the raw bytes of the files and through a
 * second book that loads the folder afresh. The last tests cover reloading a watched folder and
 * choosing the default one from environment variables.
 */
#include "corvilo/AddressBook.h"

#include "testsupport/application.h"
#include "testsupport/pump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvilo;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fatal assertion needs a function returning void, and it leaves this helper alone: the
// calling test carries on after a failed open. The file is closed on return, so the data is
// flushed by then.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A copy of the fixture folder that a test may change.
struct ContactsCopy {
    // Deletes the folder when the struct goes out of scope, so declare the copy before the book
    // that uses it; the book is then destroyed first.
    QTemporaryDir tmp;
    QString dir;
    ContactsCopy()
    {
        dir = tmp.path() + QStringLiteral("/contacts");
        QDir().mkpath(dir);
        const QDir src(QStringLiteral(CONTACTS_FIXTURES));
        for (const QString& n : src.entryList(QDir::Files))
            QFile::copy(src.filePath(n), dir + u'/' + n);
    }
    QString file(const char* name) const { return dir + u'/' + QLatin1String(name); }
};

// A missing uid is recorded as a failure, yet the empty pointer is still returned. Callers
// dereference it at once, so ask for uids the folder is known to hold.
ABPerson byUid(const AddressBook& book, const char* uid)
{
    ABPerson p = book.recordForUid(QLatin1String(uid));
    EXPECT_TRUE(p) << uid;
    return p;
}

}  // namespace

TEST(VCardReader, ReadsThreeAndFourWithLabelsAndSkipsBrokenLines)
{
    testsupport::ensureCoreApplication("addressbook_test");
    AddressBook book(QStringLiteral(CONTACTS_FIXTURES));
    ASSERT_EQ(book.people().size(), 4);  // the note file is not a card
    ASSERT_EQ(book.groups().size(), 1);

    ABPerson anna = byUid(book, "anna");
    EXPECT_EQ(anna->lastName, "Berg");
    EXPECT_EQ(anna->firstName, "Anna");
    EXPECT_EQ(anna->phones, (QList<ABLabeledValue>{{"mobile", "+49 170 1234567"}, {"home", "030 123456"}}));
    EXPECT_EQ(anna->emails.value(0).value, "anna@example.org");

    ABPerson acme = byUid(book, "acme");  // stored as urn:uuid:acme
    EXPECT_EQ(acme->organization, "Acme GmbH");
    EXPECT_TRUE(acme->firstName.isEmpty() && acme->lastName.isEmpty());
    EXPECT_EQ(acme->phones, (QList<ABLabeledValue>{{"work", "+49-89-555"}}));

    ABPerson carl = byUid(book, "carl");
    EXPECT_EQ(carl->phones.size(), 3);
    EXPECT_EQ(carl->phones[1].label, "work");
    EXPECT_TRUE(carl->photo.isEmpty());  // undecodable picture

    const QList<ABPerson> members = book.membersOfGroup(book.groups().first());
    // The members come back in the order of the group, carl before anna, not in the order of their
    // names.
    ASSERT_EQ(members.size(), 2);  // the unknown member is left out
    EXPECT_EQ(members[0], carl);
    EXPECT_EQ(members[1], anna);
}

TEST(VCardReader, RoundTripsEscapesPictureAndUnknownProperties)
{
    ABRecord r;
    r.uid = "u1";
    // Semicolon, comma and line break all have a meaning of their own in a vCard, so these names
    // survive the round trip only when they are escaped on writing and restored on reading.
    r.lastName = "O;Neil, Jr";
    r.firstName = "Line\nTwo";
    r.phones = {{"mobile", "+491701"}, {"other", "030"}};
    r.photo = QByteArray("\x89PNG\r\n\x1a\n-data", 13);
    // Holds the raw property line with its backslash, which must come back unchanged and not be
    // unescaped on the way.
    r.otherLines = {"NOTE:kept\\, as read"};
    const QByteArray text = writeVCard(r);
    EXPECT_TRUE(text.contains("VERSION:4.0\r\n"));
    EXPECT_TRUE(text.contains("TEL;TYPE=cell:+491701\r\n"));
    EXPECT_TRUE(text.contains("PHOTO:data:image/png;base64,"));
    auto back = readVCard(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastName, r.lastName);
    EXPECT_EQ(back->firstName, r.firstName);
    EXPECT_EQ(back->phones, r.phones);
    EXPECT_EQ(back->photo, r.photo);
    EXPECT_EQ(back->otherLines, r.otherLines);

    // Text without a card around it gives no record, and neither does empty input.
    EXPECT_FALSE(readVCard("N:Nobody\r\n"));
    EXPECT_FALSE(readVCard(""));
    // Folded lines are joined.
    auto folded = readVCard("BEGIN:VCARD\r\nN:Long;Na\r\n me\r\nEND:VCARD\r\n");
    ASSERT_TRUE(folded);
    // The line break and the one blank after it vanish, so "Na" and "me" join without a gap.
    EXPECT_EQ(folded->firstName, "Name");
}

TEST(AddressBookStore, SaveRewritesOnlyChangedFilesAndRemovesFiles)
{
    testsupport::ensureCoreApplication("addressbook_test");
    ContactsCopy c;
    // Taken before the book is opened, so a rewrite during loading would show up as well as one
    // during saving.
    const QByteArray acmeBefore = readAll(c.file("acme.vcf"));
    const QByteArray notesBefore = readAll(c.file("notes.vcf"));
    AddressBook book(c.dir);
    EXPECT_FALSE(book.hasUnsavedChanges());

    ABPerson anna = byUid(book, "anna");
    anna->phones.append(ABLabeledValue{"mobile", "0171 999"});
    book.changed(anna);
    book.removeRecord(byUid(book, "nophone"));
    auto added = std::make_shared<ABRecord>();
    added->lastName = "New";
    book.addRecord(added);
    // The record was added without a uid; the book must give it one, which the second book is
    // asked for below.
    EXPECT_FALSE(added->uid.isEmpty());
    ASSERT_TRUE(book.hasUnsavedChanges());
    ASSERT_TRUE(book.save());
    EXPECT_FALSE(book.hasUnsavedChanges());

    EXPECT_TRUE(readAll(c.file("anna.vcf")).contains("VERSION:4.0"));
    EXPECT_EQ(readAll(c.file("acme.vcf")), acmeBefore);
    EXPECT_EQ(readAll(c.file("notes.vcf")), notesBefore);
    // The card with uid "nophone" lives in quinn.vcf, so removal has to go by the file the record
    // came from, not by its uid.
    EXPECT_FALSE(QFile::exists(c.file("quinn.vcf")));

    // A fresh book sees what reached the disk and nothing the first one still holds in memory.
    // Anna then has three phones: two from the fixture and the appended one.
    AddressBook again(c.dir);
    EXPECT_EQ(byUid(again, "anna")->phones.size(), 3);
    ASSERT_TRUE(again.recordForUid(added->uid));
    EXPECT_EQ(again.recordForUid(added->uid)->lastName, "New");
    EXPECT_FALSE(again.recordForUid(QStringLiteral("nophone")));

    // A changed card keeps the properties the book does not model.
    ABPerson acme = byUid(again, "acme");
    acme->organization = "Acme AG";
    again.changed(acme);
    ASSERT_TRUE(again.save());
    EXPECT_TRUE(readAll(c.file("acme.vcf")).contains("NOTE:keeps this\\, too"));
}

TEST(AddressBookStore, WatchedBookReloadsInPlaceWhenTheFolderChanges)
{
    testsupport::ensureCoreApplication("addressbook_test");
    ContactsCopy c;
    AddressBook book(c.dir, true);
    ABPerson anna = byUid(book, "anna");
    writeFile(c.file("anna.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:anna\r\nN:Berg;Anne;;;\r\nEND:VCARD\r\n");
    writeFile(c.file("zed.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:zed\r\nN:Zed;;;;\r\nEND:VCARD\r\n");
    // Both effects are awaited together because the two writes may be noticed at different times.
    // The old pointer is used for anna on purpose: it shows the new name only when the record is
    // updated in place.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return book.recordForUid(QStringLiteral("zed")) && anna->firstName == "Anne"; }));
    EXPECT_EQ(book.recordForUid(QStringLiteral("anna")), anna);  // the same object, updated
}

TEST(AddressBookStore, DefaultFolderFollowsTheSetting)
{
    qputenv("CORVILO_CONTACTS_DIR", "/tmp/some-contacts");
    EXPECT_EQ(AddressBook::defaultDirectory(), "/tmp/some-contacts");
    // Environment changes hold for the whole process, so this variable has to go before the folder
    // under XDG_DATA_HOME can be checked.
    qunsetenv("CORVILO_CONTACTS_DIR");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_TRUE(AddressBook::defaultDirectory().endsWith("/tmp/xdg-data/contacts"));
}
