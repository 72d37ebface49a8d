/*
 * Checks the SMS record and its list types as plain objects in memory, without a port or an event
 * loop. Text enters a record as UTF-8, as GSM septets or as UCS-2 units, and the tests follow it
 * through encoding, decoding and the copy kept for further recipients. Setters and cursors answer
 * with int codes, where 0 is success and other values name the refusal, so the tests compare the
 * code and then what the record holds afterwards. The list tests rest on a cursor that must be put
 * back with resetPos() before reading, and on nodes and records being moved between lists.
 */
#include "smskit/sms.h"

#include "testdata.h"

#include <gtest/gtest.h>

using namespace smskit;
using namespace smskit::test;

TEST(SmsRecord, Defaults)
{
    sms r;
    EXPECT_EQ(r.smsc, "00");
    EXPECT_EQ(r.smscType, 145);
    EXPECT_EQ(r.TP_VPF, 0x10);
    EXPECT_EQ(r.TP_VP, 0xAD);
    EXPECT_EQ(r.TP_MTI, 1);
    EXPECT_EQ(r.multiPartMR, 212);
    // The getter gives 0 on a fresh record although the field multiPartMR starts at 212, so the
    // two are not interchangeable.
    EXPECT_EQ(r.getMultiPartMR(), 0);
    EXPECT_EQ(r.getAddressList(), nullptr);
    std::string s;
    // The stored "00" means that no service centre is set; the getter succeeds and gives the word
    // "default" for it.
    EXPECT_EQ(r.getSmsc(s), 0);
    EXPECT_EQ(s, "default");

    r.setUtf8String("x");
    r.partCount = 3;
    r.init(false);
    EXPECT_EQ(r.getUtf8Length(), 0);
    EXPECT_EQ(r.partCount, 0);
}

// Only the digits are stored, and a leading plus becomes type 145, which puts it back on output:
// "+49 (171) 123-45" is kept as 4917112345 and shown as +4917112345. Without a plus the type is
// 129.
TEST(SmsRecord, Addresses)
{
    struct Case {
        const char* in;
        int result;
        uint8_t type;
        const char* digits;
        const char* shown;
    };
    const Case cases[] = {
        {"+49 (171) 123-45", 0, 145, "4917112345", "+4917112345"},
        {"0171 2345", 0, 129, "01712345", "01712345"},
        {"", 10, 0, "", ""},
        {"abc", 10, 0, "", ""},  // no digit at all: refused, nothing changes
    };
    for (const Case& c : cases) {
        sms r;
        EXPECT_EQ(r.setAddress(c.in), c.result) << c.in;
        EXPECT_EQ(r.address, c.digits) << c.in;
        std::string out;
        // Reading an address that was never set is an error of its own, 16, and leaves an empty
        // string.
        EXPECT_EQ(r.getAddress(out), c.result ? 16 : 0) << c.in;
        EXPECT_EQ(out, c.shown) << c.in;
        if (!c.result) {
            EXPECT_EQ(r.addressType, c.type) << c.in;
        }
    }
    sms r;
    r.setAddress("+4917");
    // A refused address leaves the earlier one in place; only unsetAddress() removes it, together
    // with its type.
    EXPECT_EQ(r.setAddress(""), 10);
    EXPECT_EQ(r.address, "4917");
    r.unsetAddress();
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(r.addressType, 0);
}

TEST(SmsRecord, ServiceCentre)
{
    sms r;
    std::string s;
    EXPECT_EQ(r.setSmsc("+49 171 0760000"), 0);
    EXPECT_EQ(r.getSmsc(s), 0);
    EXPECT_EQ(s, "+491710760000");
    r.setSmsc("0171");
    EXPECT_EQ(r.getSmsc(s), 0);
    EXPECT_EQ(s, "0171");
    // Unlike an address, an empty service centre is accepted and brings back the default.
    r.setSmsc("");
    EXPECT_EQ(r.smsc, "00");
    EXPECT_EQ(r.getSmsc(s), 0);
    EXPECT_EQ(s, "default");
    r.setSmsc("123");
    // Digits alone are not enough: with a type the getter does not know, it gives 15.
    r.smscType = 208;
    EXPECT_EQ(r.getSmsc(s), 15);
}

TEST(SmsRecord, StorageStatus)
{
    struct Case {
        const char* from;
        bool toRead;
        const char* to;
    };
    // Marking as unread appends to a sent message's status but swaps the word of a read one. A
    // status that already fits stays as it is, so the calls can be repeated.
    const Case cases[] = {
        {"REC READ", false, "REC UNREAD"}, {"STO SENT", false, "STO SENT UNREAD"}, {"REC UNREAD", false, "REC UNREAD"},
        {"REC UNREAD", true, "REC READ"},  {"REC READ", true, "REC READ"},
    };
    for (const Case& c : cases) {
        sms r;
        r.setSmsStatus(c.from);
        c.toRead ? r.setSmsStatusToRead() : r.setSmsStatusToUnread();
        EXPECT_EQ(r.getSmsStatus(), c.to) << c.from;
    }
}

// Characters of the extension table take two septets, the escape 1B and a code, so the three
// characters "a€{" become five septets. A character without a code becomes 3F, the same as a real
// question mark.
TEST(SmsRecord, EncodeGsmString)
{
    struct Case {
        const char* utf8;
        bool turkish;
        std::vector<uint8_t> septets;
    };
    const Case cases[] = {
        {"a\xE2\x82\xAC{", false, {0x61, 0x1B, 0x65, 0x1B, 0x28}},
        {"@", false, {0x00}},
        {"\xC2\xA1", false, {0x40}},         // ¡
        {"\xC3\xA7", false, {0x3F}},         // ç has no code without the Turkish table
        {"\xC3\xA7", true, {0x1B, 0x63}},    // ... and one with it
        {"a\xC2\xA0" "b", false, {0x61, 0x20, 0x62}},  // no-break space -> space
        {"|", true, {0x1B, 0x40}},
        {"\xC5\x9F", true, {0x1B, 0x73}},    // ş
        {"?", false, {0x3F}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(septetsOf(c.utf8, c.turkish), c.septets) << c.utf8;

    sms empty;
    empty.encodeGSMString();
    EXPECT_EQ(empty.getGsmCodedLength(), 0);
}

TEST(SmsRecord, DecodeGsmToUtf8)
{
    struct Case {
        std::vector<uint8_t> septets;
        bool turkish;
        const char* utf8;
    };
    const Case cases[] = {
        {{0x1B, 0x65}, false, "\xE2\x82\xAC"},
        {{0x00}, false, "@"},
        {{0x40}, false, "\xC2\xA1"},
        {{0x1B, 0x73}, true, "\xC5\x9F"},
        {{0x1B, 0x40}, true, "|"},
        {{0x61, 0x1B}, false, "a?"},  // an escape at the very end
        {{0x1B, 0x41}, false, "A"},   // an empty extension position: the default table's character
        {{0x1B, 0x1B, 0x61}, false, " a"},  // escape twice: the default table's escape, a space
    };
    // The Turkish table has to be chosen before decoding, since the code after an escape is looked
    // up then: 1B 73 gives ş only with it. The code after an escape is used up even if it is
    // another escape, so the 61 in 1B 1B 61 is an ordinary "a".
    for (const Case& c : cases) {
        sms r;
        if (c.turkish)
            r.setTurkSingleShiftTable();
        r.setGsmCodedText(c.septets);
        r.decodeCodedString();
        EXPECT_EQ(r.getUtf8Bytes(), c.utf8);
    }
}

TEST(SmsRecord, BuffersRestoreForTheNextRecipient)
{
    sms r;
    r.setUtf8String("hello");
    r.encodeGSMString();
    // Three of the five septets are taken away and the UCS-2 text is emptied, as if a first
    // recipient had used them up. reloadCharBuffers() must bring both back in full.
    r.gsmCodedText.erase(r.gsmCodedText.begin(), r.gsmCodedText.begin() + 3);
    EXPECT_EQ(r.setUcs2Text(utf16("ab")), 2);
    r.ucs2Text.clear();
    EXPECT_EQ(r.reloadCharBuffers(), 2);
    EXPECT_EQ(r.getGsmCodedLength(), 5);
    EXPECT_EQ(r.ucs2Text, utf16("ab"));

    r.setGsmCodedText({0x41, 0x42});
    // The two codes 41 42 come out as two bytes, not as one 16-bit character, and the coded buffer
    // is empty afterwards.
    r.decodeUCS2String();
    EXPECT_EQ(r.getUtf8Bytes(), "\x41\x42");
    EXPECT_EQ(r.getGsmCodedLength(), 0);

    // The limit of 35700 bytes is inclusive. One byte more is refused with 17, and the earlier
    // text stays.
    EXPECT_EQ(r.setText(std::string(35700, 'x')), 0);
    EXPECT_EQ(r.setText(std::string(35701, 'x')), 17);
    std::string t;
    r.getText(t);
    EXPECT_EQ(t.size(), 35700u);
}

TEST(SmsRecord, Equality)
{
    sms a, b;
    a.setUtf8String("hi");
    b.setUtf8String("hi");
    a.setAddress("+49123");
    b.setAddress("+49123");
    // The remainder keeps the seconds within 0 to 59 and still different: 59 becomes 0.
    b.timestamp[5] = (a.timestamp[5] + 1) % 60;
    EXPECT_TRUE(a.isEqualToSms(b));  // SUBMIT: time stamps do not count
    // With type 0, a received message, the time stamp counts too. The memory index counts as well,
    // as the last check shows.
    a.TP_MTI = b.TP_MTI = 0;
    EXPECT_FALSE(a.isEqualToSms(b));
    b.timestamp = a.timestamp;
    EXPECT_TRUE(a.isEqualToSms(b));
    b.setSmsMemIndex("3");
    EXPECT_FALSE(a.isEqualToSms(b));
}

TEST(SmsRecord, TimeFields)
{
    sms r;
    // The fields are year without century, month, day, hour, minute, second and zone. The zone
    // counts quarter hours, so -20 is five hours behind UTC.
    r.timestamp = {11, 2, 28, 11, 50, 50, -20};
    int y, mo, d, h, mi, s, z;
    EXPECT_EQ(r.getValidity(y, mo, d, h, mi, s, z), 0);
    EXPECT_EQ(y, 11);
    EXPECT_EQ(z, -20);
    r.setAddress("+49123");
    // The name is made of the six time fields, two digits each, and the address digits without the
    // plus.
    EXPECT_EQ(r.createFilename(), "1102281150" "50" "" "49123");

    // Local time: the fixed zone of the tests is Europe/Berlin (UTC+1 in February).
    EXPECT_EQ(r.createTimeType(), std::time_t(1298890250));

    sms now;
    const std::time_t t = std::time(nullptr);
    // A fresh record carries the current time; the tolerance covers a second that passes between
    // the two readings of the clock.
    EXPECT_LE(std::llabs(now.createTimeType() - t), 2);
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(now.timestamp[6], int(tm.tm_gmtoff / 900));
}

TEST(SmsLists, CursorAndEnd)
{
    smsList list;
    // Despite its name, isEnd() is true while an item is left to read and false on an empty or
    // finished list. A loop over the list therefore runs while it is true.
    EXPECT_FALSE(list.isEnd());
    sms* out = nullptr;
    EXPECT_EQ(list.nextItemP(out), 23);
    auto* a = new sms;
    auto* b = new sms;
    list.appendItem(a);
    list.appendItem(b);
    list.resetPos();
    EXPECT_TRUE(list.isEnd());
    EXPECT_EQ(list.nextItemP(out), 0);
    EXPECT_EQ(out, a);
    EXPECT_EQ(list.nextItem(), b);
    EXPECT_FALSE(list.isEnd());
    EXPECT_EQ(list.nextItemP(out), 23);

    smsList::smsListItem* first = list.first();
    // The node is unlinked but not freed, since it is appended again below. Its record then comes
    // last, after b.
    list.removeListItem(first);
    EXPECT_EQ(list.count(), 1);
    list.appendListItem(first);
    list.resetPos();
    EXPECT_EQ(list.nextItem(), b);
    EXPECT_EQ(list.nextItem(), a);
}

TEST(SmsLists, AddressList)
{
    auto* al = new addressList;
    EXPECT_FALSE(al->isEnd());
    EXPECT_EQ(al->appendItem(""), 10);
    EXPECT_EQ(al->appendItem("+49 171 1"), 0);
    EXPECT_EQ(al->appendItem("0171-2"), 0);
    // Only an empty string is refused with 10. Text without digits is accepted and later comes out
    // as an empty entry, which is why isEnd() is still true after two reads.
    EXPECT_EQ(al->appendItem("abc"), 0);
    al->resetPos();
    EXPECT_EQ(al->nextItem(), "+491711");
    EXPECT_EQ(al->nextItem(), "01712");
    EXPECT_TRUE(al->isEnd());
    EXPECT_EQ(al->nextItem(), "");
    EXPECT_FALSE(al->isEnd());
    sms r;
    r.setAddressList(al);
    EXPECT_EQ(r.getAddressList(), al);
}

TEST(SmsLists, SyncKeepsKnownRecordsAndMarksNewOnesUnread)
{
    // The records are of type 0, whose time stamps count in isEqualToSms(), so both lists need the
    // same fixed time for "old" to be the same message.
    auto make = [](const char* text, const char* index) {
        auto* r = new sms;
        r->TP_MTI = 0;
        r->timestamp = {20, 1, 1, 0, 0, 0, 4};
        r->setUtf8String(text);
        r->setSmsMemIndex(index);
        r->setSmsStatus("REC READ");
        return r;
    };
    smsList stored;  // what the mailbox had
    stored.appendItem(make("old", "1"));
    stored.appendItem(make("gone", "2"));
    smsList device;  // what the device has now
    device.appendItem(make("old", "1"));
    device.appendItem(make("new", "3"));

    int count = 0;
    // The count gives the messages that were not known before, here "new". The merged list takes
    // over the device's records and the matched one from the stored list, so it must be deleted on
    // its own at the end.
    smsList* merged = device.syncListTo(stored, count);
    EXPECT_EQ(count, 1);
    merged->resetPos();
    sms* r = merged->nextItem();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getUtf8Bytes(), "old");
    EXPECT_EQ(r->getSmsStatus(), "REC READ");
    r = merged->nextItem();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getUtf8Bytes(), "new");
    EXPECT_EQ(r->getSmsStatus(), "REC UNREAD");
    EXPECT_EQ(merged->nextItem(), nullptr);
    EXPECT_EQ(device.count(), 0);
    EXPECT_EQ(stored.count(), 1);  // "gone" stays with the caller
    delete merged;
}
