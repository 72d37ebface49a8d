/*
 * Pins down the parts of the kit's interface that callers depend on by value: event numbers,
 * dictionary key strings, the PIN rule and the virtual methods a replacement kit overrides. No
 * modem or extra thread is involved. FakeKit calls its listener inside the start call, so the last
 * test can read the collected events, context and values as soon as that call returns.
 */
#include "QXGsmKit/QXGsmKit.h"
#include "testsupport/null_gsm_kit.h"

#include <gtest/gtest.h>

using namespace qxgsm;

namespace {

// A stand-in kit provides the operations its test needs over the do-nothing kit.
class FakeKit : public testsupport::NullGsmKit {
public:
    // Reports 16 with operation id 7 as its first value, then 10, both on the caller's thread
    // before returning. A listener may therefore capture the caller's locals by reference here.
    bool startGroundInitEx(int, const QString&, const QString&, QXGsmListener l, void* c) override
    {
        l(QXGsmEventOperationStarted, c, {QVariant::fromValue<QXGsmOperationId>(7)});
        l(QXGsmEventGroundInitFinished, c, {});
        return true;
    }
    bool continueGroundInit(const QString&) override { return true; }
    bool startConnectInitEx(int, const QString&, const QString&, const QMap<QString, QString>&, QXGsmListener,
                            void*, QString* path) override
    {
        *path = QStringLiteral("/tmp/x/connect.chat");
        return true;
    }
    bool startGetNetworkInfoEx(int, const QString&, QXGsmListener l, void* c) override
    {
        // The result is a list holding one map, so a reader takes value(0).toMap() first and looks
        // up keys in that.
        l(QXGsmEventFinished, c, {QVariantMap{{netinfo::HomeOperatorID, QStringLiteral("00101")}}});
        return true;
    }
    // No PIN at all is accepted; a PIN that is given must pass isValidPin.
    bool setPin(const std::optional<QString>& pin) override { return !pin || isValidPin(*pin); }
    bool isDeviceReady(const QString&) override { return true; }
    bool acquireDeviceLockEx(const QString&, double, bool) override { return true; }
    bool unlockDeviceLock(const QString&) override { return true; }
    bool acquireExternalDeviceLockWithTimeout(const QString&, double) override { return true; }
    bool unlockExternalDeviceLock(const QString&) override { return true; }
    int devicesIteration(QXGsmDeviceCallback cb, void* c) override
    {
        cb(c, {QStringLiteral("ttyUSB0")});
        return 1;
    }
};

}  // namespace

TEST(GsmKitHeader, EventNumbers)
{
    // Written as literals so that reordering or inserting enumerators fails here. The numbering
    // has gaps: 13, 15 and 17 are not in the table.
    const std::pair<QXGsmStatusEvents, int> numbers[] = {
        {QXGsmEventInitializing, 1}, {QXGsmEventAntennaOn, 2},        {QXGsmEventSearching, 3},
        {QXGsmEventRoaming, 4},      {QXGsmEventHome, 5},             {QXGsmEventCheckRegistration, 6},
        {QXGsmEventFinished, 7},     {QXGsmEventIntermediate, 8},     {QXGsmEventNetworkNotFound, 9},
        {QXGsmEventGroundInitFinished, 10}, {QXGsmEventTimeout, 11},  {QXGsmEventError, 12},
        {QXGsmEventAccessingSim, 14}, {QXGsmEventOperationStarted, 16}, {QXGsmEventSimNotFound, 18},
        {QXGsmEventDeviceBusy, 19},  {QXGsmEventMustQuit, 20},
    };
    for (const auto& [event, number] : numbers)
        EXPECT_EQ(static_cast<int>(event), number);
    // Operations end with 7 or 10, or an error; event 20 is never a routine end.
    for (int e : {7, 9, 10, 11, 12, 18, 19})
        EXPECT_TRUE(isOperationEndEvent(e)) << e;
    for (int e : {1, 2, 3, 4, 5, 6, 8, 14, 16, 20})
        EXPECT_FALSE(isOperationEndEvent(e)) << e;
}

TEST(GsmKitHeader, DictionaryKeysAndPin)
{
    // The spellings, BeareType included, are the values themselves; correcting one breaks whoever
    // looks an entry up by its string.
    EXPECT_STREQ(netinfo::HomeOperatorID, "HomeOperatorID");
    EXPECT_STREQ(netinfo::BeareType, "BeareType");
    EXPECT_STREQ(devinfo::FirmwareVersion, "SerDevArdenoOidFWV");
    EXPECT_STREQ(kApnLineLabel, "[LABEL_APN_LINE]");
    for (const char* pin : {"0123", "12345678"})
        EXPECT_TRUE(isValidPin(QString::fromLatin1(pin))) << pin;
    // Refused in turn: empty, three digits, nine digits, a letter, a leading space, and full-width
    // digits. The last are Unicode digits, so a check by QChar::isDigit alone would let them
    // through.
    for (const char* pin : {"", "123", "123456789", "12a4", " 1234", "１２３４"})
        EXPECT_FALSE(isValidPin(QString::fromUtf8(pin))) << pin;
}

TEST(GsmKitHeader, AFakeKitStandsIn)
{
    FakeKit kit;
    QXGsmKit& k = kit;
    QList<int> events;
    QXGsmOperationId op = 0;
    int ctx = 0;
    EXPECT_TRUE(k.startGroundInitEx(0, "ttyUSB0", "ATZ", [&](QXGsmStatusEvents e, void* c, const QVariantList& v) {
        EXPECT_EQ(c, &ctx);
        events << e;
        if (e == QXGsmEventOperationStarted)
            op = v.value(0).value<QXGsmOperationId>();
    }, &ctx));
    EXPECT_EQ(events, (QList<int>{16, 10}));
    EXPECT_EQ(op, 7u);
    QVariantMap info;
    k.startGetNetworkInfoEx(0, "ttyUSB0", [&](QXGsmStatusEvents, void*, const QVariantList& v) { info = v.value(0).toMap(); }, nullptr);
    EXPECT_EQ(info.value(netinfo::HomeOperatorID).toString(), "00101");
    EXPECT_FALSE(k.setPin(QStringLiteral("12")));
    EXPECT_TRUE(k.setPin(std::nullopt));
}
