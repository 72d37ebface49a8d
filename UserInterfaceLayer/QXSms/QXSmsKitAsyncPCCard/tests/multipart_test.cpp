#include "smskit/multipart.h"

#include "testdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace smskit;
using namespace smskit::test;

namespace {

struct StoredPdu {
    std::string hex;
    int index;
    std::string memory = "SM";
};

std::unique_ptr<smsList> readMailbox(const std::vector<StoredPdu>& stored)
{
    pduList pdus;
    for (const StoredPdu& s : stored) {
        auto* p = new pdu;
        p->data = s.hex;
        p->index = s.index;
        p->memory = s.memory;
        pdus.appendItem(p);
    }
    auto list = std::make_unique<smsList>();
    createSmsListFromPduList(*list, pdus);
    EXPECT_EQ(pdus.length(), int(stored.size()));  // the PDUs stay in their list
    return list;
}

std::vector<sms*> records(smsList& list)
{
    std::vector<sms*> out;
    list.resetPos();
    while (sms* r = list.nextItem())
        out.push_back(r);
    return out;
}

const std::string kPart1 = "first part, ";
const std::string kPart2 = "second part, ";
const std::string kPart3 = "third part.";
// 2012-04-25 19:56:50 +02:00, and the same plus 99:59 and plus 100:00.
const std::string kTime = "21405291650580";
const std::string kTimeNear = "21405212639480";
const std::string kTimeFar = "21405212630580";

std::string part(int number, const std::string& text, const std::string& time = kTime, int ref = 17)
{
    return deliverPdu(septetsOf(text), time, ref, 3, number);
}

}  // namespace

TEST(Multipart, PartsReadOutOfOrderJoinInOrder)
{
    auto list = readMailbox({{part(2, kPart2, kTimeNear), 5}, {part(1, kPart1), 4}, {part(3, kPart3), 6}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), kPart1 + kPart2 + kPart3);
    EXPECT_EQ(all[0]->getSmsMemIndex(), "5,4,6");
    EXPECT_EQ(all[0]->partNumber, 1);
    EXPECT_EQ(all[0]->timestamp, (std::array<int, 7>{12, 4, 25, 19, 56, 50, 8}));
    EXPECT_EQ(all[0]->getSmsStatus(), "REC UNREAD");
}

TEST(Multipart, MissingPartShowsItsPlaceholder)
{
    auto list = readMailbox({{part(1, kPart1), 4}, {part(3, kPart3), 6}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), kPart1 + "<017-003-002>" + kPart3);
    EXPECT_EQ(all[0]->getSmsMemIndex(), "4,6");
}

TEST(Multipart, TimeAndMemoryKeepPartsApart)
{
    // 6000 s apart, or in another memory: separate records with placeholders.
    for (const auto& second : {StoredPdu{part(2, kPart2, kTimeFar), 5}, StoredPdu{part(2, kPart2), 5, "ME"}}) {
        auto list = readMailbox({{part(1, kPart1), 4}, second});
        auto all = records(*list);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]->getUtf8Bytes(), kPart1 + "<017-003-002><017-003-003>");
        EXPECT_EQ(all[1]->getUtf8Bytes(), "<017-003-001>" + kPart2 + "<017-003-003>");
    }
    // Another reference or another sender: separate too.
    auto other = readMailbox({{part(1, kPart1), 4}, {part(2, kPart2, kTime, 18), 5}});
    EXPECT_EQ(records(*other).size(), 2u);
}

TEST(Multipart, DuplicatePartKeepsTheFirst)
{
    auto list = readMailbox({{part(1, kPart1), 4}, {part(1, "other text"), 9}, {part(2, kPart2), 5}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), kPart1 + kPart2 + "<017-003-003>");
    EXPECT_EQ(all[0]->getSmsMemIndex(), "4,5");
}

TEST(Multipart, PlaceholderLookalikesInTheTextArePassedOver)
{
    const std::string tricky = "a <hello world> b <017-003-009> <017-003-0002> ";
    auto list = readMailbox({{part(1, tricky), 4}, {part(3, kPart3), 6}, {part(2, kPart2), 5}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), tricky + kPart2 + kPart3);
}

TEST(Multipart, EscapePairCutBetweenPartsIsWholeAfterJoining)
{
    std::vector<uint8_t> first = septetsOf("price: 5");
    first.push_back(0x1B);  // another sender's phone cut "€" in two
    std::vector<uint8_t> second = {0x65};
    const std::vector<uint8_t> rest = septetsOf(" only");
    second.insert(second.end(), rest.begin(), rest.end());
    auto list = readMailbox({{deliverPdu(first, kTime, 3, 2, 1), 1}, {deliverPdu(second, kTime, 3, 2, 2), 2}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), "price: 5\xE2\x82\xAC only");
}

TEST(Multipart, PartsInDifferentCodingsKeepBothTexts)
{
    auto list = readMailbox({{deliverPdu(septetsOf("plain "), kTime, 9, 2, 1), 1},
                             {deliverUcs2Pdu(utf16("\xE4\xB8\x96\xE7\x95\x8C"), kTime, 9, 2, 2), 2}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), "plain \xE4\xB8\x96\xE7\x95\x8C");

    auto reversed = readMailbox({{deliverUcs2Pdu(utf16("\xE4\xB8\x96 "), kTime, 9, 2, 1), 1},
                                 {deliverPdu(septetsOf("[x]"), kTime, 9, 2, 2), 2}});
    all = records(*reversed);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), "\xE4\xB8\x96 [x]");
}

TEST(Multipart, UndecodablePdusAreSkipped)
{
    auto list = readMailbox({{"ZZ", 1}, {deliverPdu(septetsOf("ok"), kTime), 2}, {"0004", 3}});
    auto all = records(*list);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUtf8Bytes(), "ok");
}

TEST(Multipart, RecordOperations)
{
    sms host;
    host.multiPartMR = 17;
    host.partCount = 3;
    host.partNumber = 2;
    host.multiPart = 1;
    host.setUtf8String("x");
    host.setTP_DCS(8);
    host.setMultiPartTags();
    EXPECT_EQ(host.getUtf8Bytes(), "<017-003-001>x<017-003-003>");

    int number = 0;
    const std::string ph = "<017-003-003>";
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_EQ(host.parsePartSetNr(bytes(ph), ph.size(), number), 0);
    EXPECT_EQ(number, 3);
    const std::string wrongRef = "<018-003-003>", wrongCount = "<017-004-003>", bad = "<017-003-03x";
    EXPECT_EQ(host.parsePartSetNr(bytes(wrongRef), 13, number), 38);
    EXPECT_EQ(host.parsePartSetNr(bytes(wrongCount), 13, number), 37);
    EXPECT_EQ(host.parsePartSetNr(bytes(bad), 13, number), 39);

    const std::string four = "1234", none = "x";
    const uint8_t* p = bytes(four);
    int v = 0;
    EXPECT_EQ(sms::parseTripleInt(p, p + 4, v), 39);
    p = bytes(none);
    EXPECT_EQ(sms::parseTripleInt(p, p + 1, v), 39);

    sms other;
    other.multiPartMR = 18;
    other.partCount = 3;
    EXPECT_EQ(host.insertMultiPart(other), 38);
    other.multiPartMR = 17;
    other.partCount = 2;
    EXPECT_EQ(host.insertMultiPart(other), 37);
    other.partCount = 3;
    other.partNumber = 1;
    other.setTP_DCS(8);
    other.setUtf8String("a");
    other.setSmsMemIndex("9");
    other.timestamp[0] = 5;
    host.setSmsMemIndex("8");
    EXPECT_EQ(host.insertMultiPart(other), 0);
    EXPECT_EQ(host.getUtf8Bytes(), "ax<017-003-003>");
    EXPECT_EQ(host.getSmsMemIndex(), "8,9");
    EXPECT_EQ(host.partNumber, 1);
    EXPECT_EQ(host.timestamp[0], 5);
    EXPECT_EQ(host.insertMultiPart(other), 39);  // read twice
    EXPECT_EQ(host.getSmsMemIndex(), "8,9");

    sms open;
    open.multiPartMR = 17;
    open.partCount = 3;
    open.setTP_DCS(8);
    open.setUtf8String("<017-003-001");
    EXPECT_EQ(open.insertMultiPart(other), 39);
    EXPECT_EQ(open.getUtf8Bytes(), "<017-003-001");
}

TEST(Multipart, OnePduListForAllRecipients)
{
    sms r;
    auto* recipients = new addressList;
    recipients->appendItem("+491711");
    recipients->appendItem("abc");  // no digits: skipped, not sent to the previous number
    recipients->appendItem("0172 2");
    r.setAddressList(recipients);
    r.setMR(0x33);
    r.setUtf8String(std::string(200, 'x'));
    std::unique_ptr<pduList> pdus(createPduListFromSms(r));
    ASSERT_EQ(pdus->length(), 4);
    const char* expectedNumbers[] = {"491711", "491711", "01722", "01722"};
    pdus->resetPos();
    int i = 0;
    while (pdu* p = pdus->nextItem()) {
        sms d;
        ASSERT_EQ(p->decodePdu(d), 0);
        EXPECT_EQ(d.address, expectedNumbers[i]);
        EXPECT_EQ(d.multiPartMR, 0x33);
        EXPECT_EQ(d.partCount, 2);
        EXPECT_EQ(d.partNumber, i % 2 + 1);
        ++i;
    }

    // A record that cannot be encoded gives no PDUs and ends.
    sms bad;
    auto* one = new addressList;
    one->appendItem("+4912");
    bad.setAddressList(one);
    bad.setTP_DCS(4);
    std::unique_ptr<pduList> none(createPduListFromSms(bad));
    EXPECT_EQ(none->length(), 0);
}

TEST(Multipart, SentTextsReadBackWhole)
{
    struct Case {
        std::string utf8;
        uint8_t dcs;
        bool turkish;
    };
    std::string mixed;
    for (int i = 0; i < 60; ++i)
        mixed += "ab{}\xE2\x82\xAC@";
    std::string chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "\xE4\xB8\x96\xF0\x9F\x98\x80";
    std::string turkish;
    for (int i = 0; i < 90; ++i)
        turkish += "\xC5\x9F\xC4\x9F|a";
    const Case cases[] = {{mixed, 0, false}, {chinese, 8, false}, {turkish, 0, true}};
    for (const Case& c : cases) {
        sms r;
        auto* to = new addressList;
        to->appendItem("+4912345");
        r.setAddressList(to);
        r.setMR(0x44);
        r.setTP_DCS(c.dcs);
        if (c.turkish)
            r.setTurkSingleShiftTable();
        if (c.dcs == 8)
            r.setUcs2Text(QString::fromStdString(c.utf8).toStdU16String());
        else
            r.setUtf8String(c.utf8);
        std::unique_ptr<pduList> pdus(createPduListFromSms(r));
        ASSERT_GT(pdus->length(), 1);
        std::vector<StoredPdu> stored;
        pdus->resetPos();
        int index = 1;
        while (pdu* p = pdus->nextItem())
            stored.push_back({p->data, index++});
        std::reverse(stored.begin(), stored.end());
        auto list = readMailbox(stored);
        auto all = records(*list);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->getUtf8Bytes(), c.utf8);
        EXPECT_EQ(all[0]->getTP_MTI(), 1);
    }
}
