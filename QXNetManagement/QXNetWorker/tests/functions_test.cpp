/*
 * Exercises the flat function layer over connection commands: packing text parameters, switching
 * property bits, looking up parameter titles, and starting a connection. The command tests get a
 * handle, inspect the command behind it through commandOf, and release the handle at the end. The
 * start test goes over a socket instead, so a fake daemon has to be serving before the call, and
 * the bytes it received are then split into a header and records.
 */
#include "fake_daemon.h"

#include "QXNetWorker/QXNetCommandClient.h"
#include "QXNetWorker/QXNetWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qxnetmgr_command;
using namespace qxnetworker;
using testing_support::FakeDaemon;
using testing_support::headerOf;
using testing_support::Record;
using testing_support::recordsOf;
using testing_support::TempRoot;

TEST(Functions, AddStringParamSendsArraysWhenTheTextHasSeparators)
{
    struct Case {
        const char* text;
        std::uint32_t count;  // 0: a plain string
        QStringList items;    // as the daemon unpacks them
    };
    // The count includes empty pieces but the unpacked list drops them: ";" splits into two empty
    // pieces, giving count 2 and no items.
    const Case cases[] = {
        {"10.0.0.1", 0, {"10.0.0.1"}},
        {"10.0.0.1;10.0.0.2", 2, {"10.0.0.1", "10.0.0.2"}},
        {";", 2, {}},
        {"imsi=001010123456789;", 2, {"imsi=001010123456789"}},
        {"a,b:c", 3, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        QXNetCommandRef h = getConnectCommand();
        addStringParam(h, QXNetParamDNSAddresses, c.text);
        const auto& params = commandOf(h)->params();
        ASSERT_EQ(params.size(), 1u);
        const QXNetParam* p = params.front().get();
        EXPECT_EQ(paramId(p), 5u);
        EXPECT_EQ(paramNumber(p), c.count) << c.text;
        // Read back as data, the text still has its separators, even where unpacking yields
        // nothing.
        EXPECT_EQ(QXNetAbstractCommand::param2Data(p), QByteArray(c.text)) << c.text;
        EXPECT_EQ(unpackStringArray(p), c.items) << c.text;
        releaseCommand(h);
    }
}

TEST(Functions, SetPropertyOrsOrToggles)
{
    QXNetCommandRef h = getConnectCommand();
    auto* command = commandOf(h);
    EXPECT_EQ(setProperty(h, 1, 0), h);  // a clear bit becomes set
    EXPECT_EQ(command->getCommandProps(), 1u);
    setProperty(h, 1, 0);                 // and a set bit clear
    EXPECT_EQ(command->getCommandProps(), 0u);
    // With a non-zero third argument the bit is ORed in, so setting 2 twice keeps it; adding 1
    // gives 2 | 1 = 3.
    setProperty(h, 2, 1);
    setProperty(h, 2, 1);
    setProperty(h, 1, 7);
    EXPECT_EQ(command->getCommandProps(), 3u);
    releaseCommand(h);
    releaseCommand(nullptr);
}

TEST(Functions, ParameterTitlesAndTypes)
{
    EXPECT_EQ(getParamsCount(), 12);
    struct Case {
        std::uint32_t id;
        const char* title;
        int type;
    };
    const Case cases[] = {
        {0, "PList File Name", 1}, {5, "DNS Addresses", 1},      {6, "Baudrate", 2},
        {9, "Connection time limit", 2}, {11, "Service ID", 1},  {12, "Connection Idle time", 2},
        {13, nullptr, 0},          {31, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getParamType(c.id), c.type) << c.id;
        char* title = getParamTitle(c.id);
        // 99 is a marker: for an unknown id the length must be left untouched.
        size_t length = 99;
        uint16_t* wide = getParamTitleUnicode(c.id, &length);
        if (c.title) {
            EXPECT_STREQ(title, c.title);
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(wide), static_cast<qsizetype>(length)),
                      QString::fromLatin1(c.title));
            EXPECT_EQ(wide[length], 0);
        } else {
            EXPECT_EQ(title, nullptr);
            EXPECT_EQ(wide, nullptr);
            EXPECT_EQ(length, 99u);
        }
        // Both titles belong to the caller and come from malloc; free accepts the null ones of
        // unknown ids.
        std::free(title);
        std::free(wide);
    }
}

TEST(Functions, DirectStartOnlySends)
{
    TempRoot root;
    FakeDaemon daemon(root.socketPath());
    daemon.serve({});
    EXPECT_EQ(qxStartConnection("Net", "ttyUSB0", "web", "pw", 5, 6, 460800, "*99#"), 0);
    const QByteArray request = daemon.request();
    EXPECT_EQ(headerOf(request).properties, 0u);
    EXPECT_EQ(headerOf(request).type, QXNetMsgStartConnection);
    // Order counts in this comparison. Text records have number 0, numeric ones no text, and the
    // call's 5 and 6 appear as no record's value.
    const std::vector<Record> expected = {{1, 0, "Net"},    {2, 0, "ttyUSB0"}, {3, 0, "web"},     {4, 0, "pw"},
                                          {6, 460800, {}}, {7, 0, "*99#"},    {16, 42, {}}, {18, 1000, {}},
                                          {17, 0, "ann"}};
    EXPECT_EQ(recordsOf(request), expected);
    EXPECT_EQ(qxStopConnection(), 0);
}
