/*
 * Tests the message builders and readers against each other and against exact bytes. Requests are
 * built, taken apart by hand and then read through QXNetParamMap, while replies go through
 * replyRecord and readReplyParam. Tables of malformed records show where reading stops and what is
 * kept from before. The last tests feed QXNetMessageReader in pieces and with lengths around the
 * payload bound.
 */
#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include "corvilo/error.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace qxnetmgr_command;

namespace {

// A record in wire form with every field given, so that bad records can be made.
QByteArray rawRecord(std::uint32_t id, std::uint32_t dataLength, std::uint32_t number, std::uint32_t total,
                     const QByteArray& data = {})
{
    QByteArray r(16, '\0');
    QXNetParamHead{id, dataLength, number, total}.encode(reinterpret_cast<std::uint8_t*>(r.data()));
    // Data and trailer are added as given, whatever the head claims about them. A head can thus
    // announce 100 bytes of data while four follow.
    return r + data + QByteArray(4, '\0');
}

// The total is the text length plus 20 bytes for head and trailer, as packParams would write it:
// "ttyUSB0" gives 27.
QByteArray goodString(std::uint32_t id, const QByteArray& text)
{
    return rawRecord(id, static_cast<std::uint32_t>(text.size()), 0, static_cast<std::uint32_t>(text.size()) + 20, text);
}

// Holds bytes in a heap block of exactly their size, so that AddressSanitizer sees any read past it.
struct ExactBuffer {
    // For empty input one byte is allocated but size stays 0, so the code under test gets a valid
    // pointer together with length 0.
    explicit ExactBuffer(const QByteArray& b) : size(static_cast<std::size_t>(b.size())), bytes(new std::uint8_t[size ? size : 1])
    {
        std::memcpy(bytes.get(), b.constData(), size);
    }
    // Must be declared before bytes: members are initialised in declaration order, and the
    // allocation uses size.
    std::size_t size;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// Takes over ownership of p, so callers can pass a freshly made record straight in.
QXNetParamPtr param(std::uint32_t id, QXNetParam* p)
{
    setParamId(p, id);
    return QXNetParamPtr(p);
}

}  // namespace

TEST(Replies, ByteExactForms)
{
    struct Case {
        const char* name;
        QByteArray message;
        // Groups follow the header fields: properties, type, status, extended code, second value,
        // payload length. A record, if there is one, follows with its own fields.
        const char* hex;
    };
    // For service id "A" the payload length is 0x15 = 16 + 1 + 4 = 21, while the total size inside
    // the record stays 0. The "is-connected without session" case also has 15000000 as its status,
    // which there is the code 21.
    const Case cases[] = {
        {"status only", buildStatusReply(QXNetStatusCommandFailed),
         "0000" "0400" "0c000000" "00000000" "00000000" "00000000"},
        {"connection properties", buildStatusReply(0, 3),
         "0000" "0400" "00000000" "03000000" "00000000" "00000000"},
        {"status event", buildStatusEvent(QXNetConnectionInvalid, 8),
         "0000" "0500" "ffffffff" "08000000" "00000000" "00000000"},
        {"service id A", buildServiceIdReply("A"),
         "0000" "0400" "00000000" "00000000" "00000000" "15000000"
         "0b000000" "01000000" "00000000" "00000000" "41" "00000000"},
        {"is-connected without session", buildServiceIdReply("A", QXNetStatusNoInterfaceSession),
         "0000" "0400" "15000000" "00000000" "00000000" "15000000"
         "0b000000" "01000000" "00000000" "00000000" "41" "00000000"},
        {"session GUID", buildSessionGUIDReply("g"),
         "0000" "0400" "00000000" "00000000" "00000000" "15000000"
         "08000000" "01000000" "00000000" "00000000" "67" "00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message.toHex(), QByteArray(c.hex)) << c.name;
    // A bare status is the header alone, 20 bytes. One record with one byte of data adds 21.
    EXPECT_EQ(buildStatusReply(0).size(), 20);
    EXPECT_EQ(buildServiceIdReply("A").size(), 41);
}

TEST(Replies, StatisticsRowAndParamReplyLeaveTotalSizeZero)
{
    // The row has the size of a full session data row. The record adds 20 bytes around it, giving
    // a payload of 676.
    const QByteArray row(656, '\x5a');
    const QByteArray reply = buildRawDataReply(row);
    ASSERT_EQ(reply.size(), 20 + 20 + 656);
    const QXNetMsg h = QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(reply.constData()));
    EXPECT_EQ(h.type, QXNetMsgReturnStatus);
    EXPECT_EQ(h.payloadLength, 676u);
    const QByteArray payload = reply.mid(20);
    const QXNetParamHead head = QXNetParamHead::decode(reinterpret_cast<const std::uint8_t*>(payload.constData()));
    EXPECT_EQ(head.id, QXNetParamSessionData);
    // With a total size of 0 this payload would be a bad record to walk, so it is read with
    // readReplyParam.
    EXPECT_EQ(head.totalSize, 0u);
    const auto read = readReplyParam(payload);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, QXNetParamSessionData);
    EXPECT_EQ(read->data, row);

    // A record that arrives with a total size filled in keeps only its head, data and trailer.
    QXNetParamPtr p = param(QXNetParamServiceID, QXNetAbstractCommand::string2Param("sid"));
    // 23 is the correct total for "sid", 16 + 3 + 4. It still has to leave the builder as 0.
    setParamTotalSize(p.get(), 23);
    EXPECT_EQ(buildParamReply(0, 0, p.get()).mid(20), rawRecord(11, 3, 0, 0, "sid"));
}

// pppd's log: whole while it fits, else its last lines that fit, cut at a line start.
TEST(Replies, PppLogKeepsTheLastWholeLinesThatFit)
{
    // Each line is 100 bytes with its line end, so max / 100 lines fill the log bound exactly. The
    // cases rely on the bound being a multiple of 100.
    const QByteArray line = QByteArray(99, 'p') + '\n';
    const qsizetype max = qsizetype(kQXNetMaxPppLogLength);
    // With "old\n" in front the excess is 4 bytes, the byte before the cut is a line end and all
    // full lines stay. With "x" in front the excess is 1, the cut falls inside the first line, and
    // one line fewer is left.
    const struct {
        QByteArray lines;
        QByteArray expected;
    } cases[] = {
        {"Serial connection established.\n", "Serial connection established.\n"},
        {line.repeated(max / 100), line.repeated(max / 100)},
        // Over, the cut at a line start: the lines after it.
        {"old\n" + line.repeated(max / 100), line.repeated(max / 100)},
        // One byte over, the cut inside the first line: it goes.
        {"x" + line.repeated(max / 100), line.repeated(max / 100 - 1)},
        // Over by more than a line, the cut inside one.
        {line.repeated(max / 100 + 3).mid(50), line.repeated(max / 100)},
        // No line end in the tail: nothing.
        {QByteArray(max + 10, 'q'), {}},
    };
    for (const auto& c : cases) {
        const QByteArray reply = buildPppLogReply(c.lines);
        const QXNetMsg h = QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(reply.constData()));
        EXPECT_EQ(h.status, QXNetStatusSuccess);
        // The log bound has to leave room for the 20 bytes of head and trailer within the payload
        // bound.
        EXPECT_LE(h.payloadLength, kQXNetMaxPayloadLength);
        const auto read = readReplyParam(reply.mid(20));
        // Even an empty tail is sent as a record, so the reader finds one with no data.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->id, QXNetParamPppLog);
        EXPECT_EQ(read->data, c.expected) << c.lines.size();
    }
}

TEST(Requests, FullStartRequestPacksInOrderAddedWithTotalSizes)
{
    // This vector owns the records. The pointers collected below only borrow them, so it must live
    // until the request is built.
    std::vector<QXNetParamPtr> params;
    params.push_back(param(QXNetParamProviderName, QXNetAbstractCommand::string2Param("Net One")));
    params.push_back(param(QXNetParamDeviceName, QXNetAbstractCommand::string2Param("ttyUSB0")));
    params.push_back(param(QXNetParamAuthName, QXNetAbstractCommand::string2Param("web")));
    params.push_back(param(QXNetParamAuthPassword, QXNetAbstractCommand::string2Param("secret")));
    params.push_back(param(QXNetParamDNSAddresses, QXNetAbstractCommand::stringArray2Param("10.0.0.1,10.0.0.2", 2)));
    params.push_back(param(QXNetParamBaudrate, QXNetAbstractCommand::number2Param(460800)));
    params.push_back(param(QXNetParamDialNumber, QXNetAbstractCommand::string2Param("*99#")));
    params.push_back(param(QXNetParamTimeLimit, QXNetAbstractCommand::number2Param(3600)));
    params.push_back(param(QXNetParamBytesLimit, QXNetAbstractCommand::number2Param(1000000)));
    params.push_back(param(QXNetParamIdleTime, QXNetAbstractCommand::number2Param(300)));
    params.push_back(param(QXNetParamConnectScript, QXNetAbstractCommand::string2Param("/home/ann/.local/share/corvilo/connect.chat")));
    params.push_back(param(QXNetParamAdditionalInfo, QXNetAbstractCommand::string2Param("tag")));
    params.push_back(param(QXNetParamIdleReminder, QXNetAbstractCommand::number2Param(60)));
    params.push_back(param(QXNetParamMTU, QXNetAbstractCommand::number2Param(1500)));
    params.push_back(param(QXNetParamDeviceDescription, QXNetAbstractCommand::string2Param("USB Modem")));
    params.push_back(param(QXNetParamLoginSessionID, QXNetAbstractCommand::number2Param(7)));
    params.push_back(param(QXNetParamUserID, QXNetAbstractCommand::number2Param(1000)));
    params.push_back(param(QXNetParamUserName, QXNetAbstractCommand::string2Param("ann")));
    std::vector<const QXNetParam*> records;
    std::size_t expectedPayload = 0;
    for (const auto& p : params) {
        records.push_back(p.get());
        // Computed from the data lengths and not with paramRecordSize, which packParams itself
        // uses, so the check does not depend on it.
        expectedPayload += paramDataLength(p.get()) + 20;
    }

    const QByteArray msg = buildRequest(QXNetMsgStartConnection, QXNetPropReplyWanted | QXNetPropWaitStatusEvent, records);
    ASSERT_EQ(static_cast<std::size_t>(msg.size()), 20 + expectedPayload);
    const QXNetMsg header = QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(msg.constData()));
    // Properties 3 joins the two flags 1 and 2, and the type is 1. Status, extended code and
    // second value stay 0.
    EXPECT_EQ(header, (QXNetMsg{3, 1, 0, 0, 0, static_cast<std::uint32_t>(expectedPayload)}));
    EXPECT_EQ(msg.left(4).toHex(), QByteArray("03000100"));
    // The first record, byte for byte: id 1, length 7, number 0, total 27, "Net One", trailer.
    EXPECT_EQ(msg.mid(20, 27), rawRecord(1, 7, 0, 27, "Net One"));

    // Walk the records by their total sizes: same order, total = data length + 20.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(msg.constData()) + 20;
    std::size_t pos = 0;
    for (const auto& p : params) {
        const QXNetParamHead head = QXNetParamHead::decode(bytes + pos);
        EXPECT_EQ(head.id, paramId(p.get()));
        EXPECT_EQ(head.totalSize, head.dataLength + 20);
        // The trailer sits right behind the data, at 16 plus the data length from the start of the
        // record.
        EXPECT_EQ(readLE32(bytes + pos + 16 + head.dataLength), 0u) << "trailer of id " << head.id;
        pos += head.totalSize;
    }
    // Ending exactly here shows that the records lie back to back, with no gap and nothing left
    // over.
    EXPECT_EQ(pos, expectedPayload);

    // What the daemon reads of it.
    const QByteArray payload = msg.mid(20);
    const QXNetParamMap map = QXNetParamMap::walk(payload);
    EXPECT_EQ(map.end(), QXNetParamMap::End::Complete);
    // Every id above is used once, so no record is lost as a duplicate.
    EXPECT_EQ(map.size(), params.size());
    EXPECT_EQ(map.string(QXNetParamDeviceName), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(map.stringArray(QXNetParamDNSAddresses), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(map.number(QXNetParamMTU), 1500);
    EXPECT_EQ(map.number(QXNetParamDeviceName), 0);  // a string record reads as number 0
    EXPECT_FALSE(map.string(QXNetParamSessionGUID));
}

TEST(Requests, ExtendedCodeAndEmptyPayload)
{
    // No records gives a payload length of 0. The property asked for travels in the extended code:
    // 0x18 is 24.
    const QByteArray msg = buildRequest(QXNetMsgGetProperty, QXNetPropReplyWanted, {}, QXNetPropertyConnectionProperties);
    EXPECT_EQ(msg.toHex(), QByteArray("0100" "0900" "00000000" "18000000" "00000000" "00000000"));
}

TEST(Requests, PayloadOverTheBoundIsRefused)
{
    // The data alone just reaches the bound; the 20 bytes of head and trailer push the record over
    // it, so packParams throws.
    const QByteArray big(static_cast<qsizetype>(kQXNetMaxPayloadLength), 'x');
    QXNetParamPtr p = param(QXNetParamAdditionalInfo, QXNetAbstractCommand::data2Param(big));
    const QXNetParam* records[] = {p.get()};
    EXPECT_THROW(buildRequest(QXNetMsgStartConnection, 1, records), corvilo::QXException);
}

TEST(ParamWalk, BadRecordsEndTheWalkKeepingEarlierOnes)
{
    // A sound record of 27 bytes that goes in front of most bad ones, to show that it can still be
    // read after the walk has stopped.
    const QByteArray first = goodString(2, "ttyUSB0");
    struct Case {
        const char* name;
        QByteArray payload;
        std::size_t records;
        QXNetParamMap::End end;
    };
    // For "data length overflows", 0xFFFFFFF0 + 20 would be 4 in 32 bits and look smaller than the
    // total of 20. "reaches past payload" claims 40 bytes where 24 are left. In "gap after data"
    // the record takes 21 bytes but claims 25; four filler bytes make that true, and the walk goes
    // on behind them.
    const Case cases[] = {
        {"empty payload", {}, 0, QXNetParamMap::End::Complete},
        {"all good", first + goodString(11, "sid"), 2, QXNetParamMap::End::Complete},
        {"total size 0", first + rawRecord(11, 0, 0, 0), 1, QXNetParamMap::End::BadRecord},
        {"total size 19", first + rawRecord(11, 0, 0, 19), 1, QXNetParamMap::End::BadRecord},
        {"data longer than total", first + rawRecord(11, 100, 0, 24, "abcd"), 1, QXNetParamMap::End::BadRecord},
        {"data length overflows", first + rawRecord(11, 0xFFFFFFF0u, 0, 20), 1, QXNetParamMap::End::BadRecord},
        {"reaches past payload", first + rawRecord(11, 4, 0, 40, "abcd"), 1, QXNetParamMap::End::BadRecord},
        {"total size huge", first + rawRecord(11, 0, 0, 0xFFFFFFFFu), 1, QXNetParamMap::End::BadRecord},
        {"short tail", first + QByteArray(10, '\x01'), 1, QXNetParamMap::End::BadRecord},
        {"bad first record", rawRecord(2, 0, 0, 3) + first, 0, QXNetParamMap::End::BadRecord},
        {"gap after data", rawRecord(2, 1, 0, 25, "x") + QByteArray(4, '\0') + goodString(11, "s"), 2,
         QXNetParamMap::End::Complete},
    };
    for (const Case& c : cases) {
        // The map built next points into this buffer, so both live for the same round.
        const ExactBuffer buf(c.payload);
        const QXNetParamMap map = QXNetParamMap::walk(buf.bytes.get(), buf.size);
        EXPECT_EQ(map.recordsRead(), c.records) << c.name;
        EXPECT_EQ(map.end(), c.end) << c.name;
        // Cases that do not begin with the sound record are left out, as id 2 then has other text
        // or was not read.
        if (c.records >= 1 && c.payload.startsWith(first)) {
            EXPECT_EQ(map.string(2), QStringLiteral("ttyUSB0")) << c.name;
        }
    }
}

TEST(ParamWalk, FirstRecordOfAnIdWins)
{
    // Id 11 comes twice with another id between, so the rule is shown not to depend on neighbours.
    // All three records are read, but the map holds two.
    const QByteArray payload = goodString(11, "first") + goodString(2, "dev") + goodString(11, "second");
    const QXNetParamMap map = QXNetParamMap::walk(payload);
    EXPECT_EQ(map.recordsRead(), 3u);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.string(11), QStringLiteral("first"));
}

TEST(ParamWalk, NumberRecordTakesTwentyBytes)
{
    // With no data a record is just head and trailer, 16 + 4 = 20 bytes, which is the smallest
    // total the walk accepts.
    const QByteArray payload = rawRecord(9, 0, 3600, 20) + rawRecord(10, 0, 0xFFFFFFFFu, 20);
    const QXNetParamMap map = QXNetParamMap::walk(payload);
    EXPECT_EQ(map.end(), QXNetParamMap::End::Complete);
    EXPECT_EQ(map.number(9), 3600);
    EXPECT_EQ(map.number(10), -1);
    // The record exists, so the result is an empty value. Comparing with QByteArray() would fail
    // for nullopt.
    EXPECT_EQ(map.data(9), QByteArray());
}

TEST(ParamWalk, PayloadOverTheBoundIsRefusedUnread)
{
    QByteArray payload = goodString(2, "dev");
    // The payload starts with a sound record but is 23 bytes over the bound. The length is tested
    // before the first record, so that one is not in the map either.
    payload.append(QByteArray(static_cast<qsizetype>(kQXNetMaxPayloadLength), '\0'));
    const QXNetParamMap map = QXNetParamMap::walk(payload);
    EXPECT_EQ(map.end(), QXNetParamMap::End::PayloadTooLong);
    EXPECT_EQ(map.size(), 0u);
}

TEST(StringArray, SplitsAtSeparatorsAndHonoursTheCount)
{
    struct Case {
        QByteArray data;
        std::uint32_t count;
        QStringList items;
    };
    // "a,,b" with count 2 shows that the empty item does not count, and ",a," that separators at
    // the ends add nothing. The data with a NUL has its length given as 7, so the bytes behind the
    // NUL do reach the function and must be ignored.
    const Case cases[] = {
        {"10.0.0.1,10.0.0.2", 2, {"10.0.0.1", "10.0.0.2"}},
        {"10.0.0.1", 0, {"10.0.0.1"}},
        {"a,,b", 2, {"a", "b"}},
        {"a;b:c", 0, {"a", "b", "c"}},
        {"a,b,c", 2, {"a", "b"}},
        {"a,b", 9, {"a", "b"}},
        {",a,", 0, {"a"}},
        {",,;:", 0, {}},
        {"", 3, {}},
        {QByteArray("a,b\0c,d", 7), 0, {"a", "b"}},
        {"\xc3\xa4,\xc3\xb6", 0, {QStringLiteral("ä"), QStringLiteral("ö")}},
    };
    for (const Case& c : cases) {
        // The bytes have no NUL behind them here, so the function must stop by the length it is
        // given.
        const ExactBuffer buf(c.data);
        EXPECT_EQ(unpackStringArray(buf.bytes.get(), buf.size, c.count), c.items) << c.data.constData();
    }
}

TEST(StringArray, LogsItsSteps)
{
    QStringList log;
    // The count of 2 is stored in the record's number field, and the first log line reports it
    // from there.
    QXNetParamPtr p(QXNetAbstractCommand::stringArray2Param("1.2.3.4;5.6.7.8", 2));
    EXPECT_EQ(unpackStringArray(p.get(), [&](const QString& line) { log << line; }).size(), 2);
    // The second line shows the data as received, before it is split, with its separator in place.
    EXPECT_EQ(log, (QStringList{"Param array size: 2", "Param array data: 1.2.3.4;5.6.7.8",
                                "Param array unpacked successfully"}));
}

TEST(ReplyReader, TakesTheOneRecordAtTheStartWhenItFits)
{
    struct Case {
        const char* name;
        QByteArray payload;
        bool found;
    };
    // "shorter than a record" has 19 bytes, one less than head and trailer need. "data past
    // payload" cuts a 23-byte record to 22. In "data length overflows" the sum 0xFFFFFFFF + 20
    // would wrap to 19 in 32 bits and seem to fit.
    const Case cases[] = {
        {"no payload", {}, false},
        {"shorter than a record", QByteArray(19, '\0'), false},
        {"total size 0", rawRecord(11, 3, 0, 0, "sid"), true},
        {"data past payload", rawRecord(11, 3, 0, 0, "sid").left(22), false},
        {"data length overflows", rawRecord(11, 0xFFFFFFFFu, 0, 0), false},
        {"number only", rawRecord(24, 0, 5, 0), true},
        {"extra bytes after it", rawRecord(8, 1, 0, 0, "g") + "junk", true},
    };
    for (const Case& c : cases) {
        const ExactBuffer buf(c.payload);
        const QXNetParam* p = replyRecord(buf.bytes.get(), buf.size);
        EXPECT_EQ(p != nullptr, c.found) << c.name;
        // Both entry points must agree, since readReplyParam leaves the decision to replyRecord.
        EXPECT_EQ(readReplyParam(c.payload).has_value(), c.found) << c.name;
    }
    const auto sid = readReplyParam(rawRecord(11, 3, 0, 0, "sid"));
    ASSERT_TRUE(sid);
    EXPECT_EQ(sid->id, 11u);
    EXPECT_EQ(sid->string(), QStringLiteral("sid"));
}

TEST(MessageReader, AssemblesAMessageSplitAcrossReads)
{
    // The message has 20 + 20 + 9 = 49 bytes. The four bytes of "next" stand for the start of a
    // following message.
    const QByteArray msg = buildServiceIdReply("service-1") + "next";
    QXNetMessageReader reader;
    std::size_t used = 0;
    // One byte per call makes the reader stop and resume at each position in header and payload.
    // The loop ends at Complete, so "next" is not offered.
    for (qsizetype i = 0; i < msg.size() && reader.state() != QXNetMessageReader::State::Complete; ++i)
        used += reader.feed(msg.mid(i, 1));
    ASSERT_EQ(reader.state(), QXNetMessageReader::State::Complete);
    EXPECT_EQ(used, static_cast<std::size_t>(msg.size() - 4));
    EXPECT_EQ(reader.header().type, QXNetMsgReturnStatus);
    EXPECT_EQ(readReplyParam(reader.payload())->string(), QStringLiteral("service-1"));

    // A whole buffer with more behind it: only the first message is taken.
    reader.reset();
    // The return value tells the caller where the next message starts in its buffer.
    EXPECT_EQ(reader.feed(msg), static_cast<std::size_t>(msg.size() - 4));
    EXPECT_EQ(reader.state(), QXNetMessageReader::State::Complete);

    // Header only.
    reader.reset();
    // 19 of the 20 header bytes: the header is not decoded yet and one byte is still needed. The
    // last byte then completes the message at once, as its payload length is 0.
    reader.feed(buildStatusReply(13).left(19));
    EXPECT_EQ(reader.state(), QXNetMessageReader::State::NeedHeader);
    EXPECT_EQ(reader.bytesNeeded(), 1u);
    reader.feed(buildStatusReply(13).mid(19));
    EXPECT_EQ(reader.state(), QXNetMessageReader::State::Complete);
    EXPECT_EQ(reader.header().status, 13u);
}

TEST(MessageReader, RefusesAnnouncedPayloadOverTheBound)
{
    // The bound itself is still accepted, one more is refused, and the largest 32-bit value must
    // not wrap into something that passes.
    for (std::uint32_t length : {kQXNetMaxPayloadLength, kQXNetMaxPayloadLength + 1, 0xFFFFFFFFu}) {
        QXNetMsg h;
        h.type = QXNetMsgStartConnection;
        h.payloadLength = length;
        std::uint8_t bytes[kQXNetMsgSize];
        h.encode(bytes);
        QXNetMessageReader reader;
        // The header is taken in full even when its length is refused; the verdict shows in the
        // state, not in the count.
        EXPECT_EQ(reader.feed(bytes, sizeof bytes), kQXNetMsgSize);
        EXPECT_EQ(reader.state(), length <= kQXNetMaxPayloadLength ? QXNetMessageReader::State::NeedPayload
                                                                   : QXNetMessageReader::State::Refused)
            << length;
        // The same 20 bytes again serve as payload where one is expected. A refused reader takes
        // none of them.
        EXPECT_EQ(reader.feed(bytes, sizeof bytes), length <= kQXNetMaxPayloadLength ? sizeof bytes : 0u);
    }
}
