// The reply dispatch's error replacement and filters A to D, on the session record.
#include "engine_fixture.h"

#include "cvl/statedserial.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;
using Communication::EmpfString;

// Runs single replies through applyReplyFilters without a port and checks the globals it leaves
// behind. EngineTest supplies the engine that the filters need.
class DispatchTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Filters B and C call F_wait, with values up to 20, so engine time is scaled to a
        // thousandth.
        EngineClock::setTimeScale(0.001);
        // Filter A compares replies with this text, so by default a reply needs an OK to count as
        // expected.
        Communication::AntwortString = AOK;
    }
    // One reply through the filters, as the dispatch hands it on after its reads.
    void filter(int family, const QString& command, const QString& reply)
    {
        ModemTyp = family;
        SendeString = command;
        EmpfString = reply;
        // The error flag and Response start afresh for each reply. OPS_Count, OSBM_KV,
        // AntwortString and recvStrFilter are left alone, so they carry over between calls within
        // a test, and several tests build on that.
        M_ERROR = false;
        Response = Communication::kSerialData;
        applyReplyFilters();
    }
};

// With a limit of 3 the first two misses raise OPS_Count to 1 and 2 and look like missing replies.
// The third reaches the limit and comes through as data with the text "LEER".
TEST_F(DispatchTest, NoServiceRepliesCountAsMissingUntilTheLimit)
{
    OPS_Count_max = 3;
    const QString csq = QStringLiteral("\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
    const char* expected[][2] = {{"SERIALDATAEMPTY", ""}, {"SERIALDATAEMPTY", ""}, {"SERIALDATA", "LEER"}};
    for (const auto& e : expected) {
        filter(13, QStringLiteral("AT+CSQ\r"), csq);
        EXPECT_EQ(Response, QLatin1String(e[0]));
        EXPECT_EQ(EmpfString, QLatin1String(e[1]));
    }
    EXPECT_EQ(OPS_Count, 3);

    // "+COPS: 0" at the end of a line is no service too; a family 15 card also takes "limited service".
    OPS_Count = 0;
    // The CR directly after the 0 is what marks this reply as no service; the count goes to 1.
    filter(14, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 0\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    filter(15, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 0,0,\"limited service\"\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    // Not counted as a miss, so OPS_Count stays at 2 and the next call can be the third.
    filter(13, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 0,0,\"limited service\"\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA")) << "family 13 without the Ardeno word";
    // The model word makes "limited service" count for family 13 as well.
    Modem_Name = QStringLiteral("ARDENO ") + kArdenoModelWord + QStringLiteral(" MAX");
    filter(13, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 0,0,\"limited service\"\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA")) << "the third miss reaches the limit: LEER";
    EXPECT_EQ(EmpfString, QStringLiteral("LEER"));
}

// Covers filter A apart from the no-service count: the character after "OSBM: ", the removal of
// "+STC" notices, the passing of errors and the exchangeable garbage filter.
TEST_F(DispatchTest, FilterAKeepsTheBandDigitAndDropsUnexpectedReplies)
{
    filter(10, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 1,0,\"E-Plus\"\r\nOSBM: 3\r\nOK\r\n"));
    EXPECT_EQ(OSBM_KV, QStringLiteral("3"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA"));
    filter(10, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 1,0,\"E-Plus\"\r\nOK\r\n"));
    EXPECT_EQ(OSBM_KV, QStringLiteral(":")) << "without \"OSBM: \" the sixth character";

    // After the notice is removed a bare line end remains, with neither OK nor an error, so the
    // reply counts as missing.
    filter(20, QStringLiteral("AT+CGMI\r"), QStringLiteral("+STC: 81\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    EXPECT_EQ(EmpfString, QString());
    // Here the notices stand in front of real text; what is left contains the expected OK and
    // passes.
    filter(20, QStringLiteral("AT+CGMI\r"), QStringLiteral("+STC: 81Ardeno\r\n+STC: 25OK\r\n"));
    EXPECT_EQ(EmpfString, QStringLiteral("Ardeno\r\nOK\r\n"));
    filter(20, QStringLiteral("AT+CFOO\r"), QStringLiteral("\r\nERROR\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA")) << "errors pass";
    EXPECT_TRUE(M_ERROR);

    class DropGarbage : public ReceiveStrFilter {
    public:
        QString filterGarbage(const QString& t) override { return QString(t).remove(QStringLiteral("*EMWI: 1,1\r\n")); }
    };
    // Filter A is the place that consults recvStrFilter, and family 29 is not among its families,
    // so the last reply keeps its notice.
    recvStrFilter = std::make_shared<DropGarbage>();
    filter(13, QStringLiteral("AT+CGMM\r"), QStringLiteral("*EMWI: 1,1\r\nK750\r\nOK\r\n"));
    EXPECT_EQ(EmpfString, QStringLiteral("K750\r\nOK\r\n"));
    filter(29, QStringLiteral("AT+CGMM\r"), QStringLiteral("*EMWI: 1,1\r\nOK\r\n"));
    EXPECT_TRUE(EmpfString.contains(QStringLiteral("EMWI"))) << "other families are not filtered";
}

// Both the family and the command must match for an error to become OK: family 17 needs UARTOnly
// and family 29 needs ^SYSCFG. The last row has the right command but family 0, so its error
// stays.
TEST_F(DispatchTest, ErrorRepliesOfTwoFamiliesBecomeOk)
{
    struct Row {
        int family;
        const char* command;
        const char* passed;
    } rows[] = {
        {17, "AT!UARTOnly=1\r", "OK\r"},
        {17, "AT+CGMI\r", "\r\nERROR\r\n"},
        {29, "AT^SYSCFG=2,2,3fffffff,1,2\r", "OK\r"},
        {29, "AT+CGMI\r", "\r\nERROR\r\n"},
        {0, "AT^SYSCFG=2\r", "\r\nERROR\r\n"},
    };
    for (const Row& r : rows) {
        filter(r.family, QString::fromLatin1(r.command), QStringLiteral("\r\nERROR\r\n"));
        EXPECT_EQ(EmpfString, QLatin1String(r.passed)) << r.family << " " << r.command;
        // The replacement changes just the text; later code can still tell from M_ERROR that the
        // modem reported an error.
        EXPECT_TRUE(M_ERROR) << "the flag stays";
        EXPECT_EQ(Response, QStringLiteral("SERIALDATA"));
    }
    // Commands whose failure is tolerated become OK without the flag.
    filter(0, QStringLiteral("AT+CIMI\r"), QStringLiteral("\r\nERROR\r\n"));
    EXPECT_FALSE(M_ERROR);
    // The word ERROR was replaced by OK with its own CR, and the old line end follows, hence the
    // two CRs. Check_ERROR does this, as no filter applies to family 0 here.
    EXPECT_EQ(EmpfString, QStringLiteral("\r\nOK\r\r\n"));
}

// With a limit of 2, the first reply is held back at count 1. The good reply passes but also
// counts, so the third query finds the limit reached and its reply passes although it names no
// operator.
TEST_F(DispatchTest, FilterBHoldsBackARegistrationReplyWithoutOperator)
{
    OPS_Count_max = 2;
    filter(30, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 2\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    EXPECT_EQ(OPS_Count, 1);
    filter(30, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 0,0,\"E-Plus\"\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA"));
    EXPECT_EQ(OPS_Count, 2);
    filter(30, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 2\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA")) << "at the limit the reply passes";

    // The same for the one device of the device table, whatever its family.
    OPS_Count = 0;
    // The number has to equal the value the device table gives for the name used in isAircard875.
    // Family 0 shows that the device alone switches filter B on.
    Devices().mPhone->cvlDev->DeviceId = 5059;
    filter(0, QStringLiteral("AT+COPS?\r"), QStringLiteral("+COPS: 2\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
}

TEST_F(DispatchTest, FilterCSwitchesToManualSelectionOnAnErrorToTheOperatorQuery)
{
    // Family 14 passes filter A first, which lets the reply through because it is an error; family
    // 17 goes straight to filter C.
    for (int family : {14, 17}) {
        OPS_Manually = false;
        MainWindow().CheckBoxOPS_Manually().setValue(0);
        filter(family, QStringLiteral("AT+COPS?\r"), QStringLiteral("\r\n+CME ERROR: 30\r\n"));
        // Empty, not "SERIALDATAEMPTY": the answer is neither data nor a missing reply.
        EXPECT_EQ(Response, QString()) << family;
        EXPECT_EQ(EmpfString, QString());
        EXPECT_TRUE(OPS_Manually);
        EXPECT_EQ(MainWindow().CheckBoxOPS_Manually().Value(), 1);
    }
    // An operator is named, so filter A lets the reply pass; the "+CREG: 0,4" behind it makes
    // filter C drop it.
    filter(14, QStringLiteral("AT+COPS?;+CREG?\r"), QStringLiteral("+COPS: 0,0,\"x\"\r\n+CREG: 0,4\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    filter(14, QStringLiteral("AT+CIND?\r"), QStringLiteral("+CIND: 5,0,1\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    // The same reply as before, but the indicator check is limited to family 14.
    filter(17, QStringLiteral("AT+CIND?\r"), QStringLiteral("+CIND: 5,0,1\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA"));
}

// The first reply merely shows the echo, so it is dropped and the expected text changes to OK. The
// command does not contain that text, so the second call passes filter D untouched and the
// sequence does not wait again.
TEST_F(DispatchTest, FilterDExpectsOkOnceTheCommandHeldItsExpectedReply)
{
    const QString pin = QStringLiteral("AT+CPIN=\"1234\"");
    // Set after SetUp, replacing the default OK, so that the command contains its own expected
    // reply.
    Communication::AntwortString = pin + CR;
    filter(16, pin + CR, pin + QStringLiteral("\r\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATAEMPTY"));
    EXPECT_EQ(Communication::AntwortString, AOK);
    filter(16, pin + CR, QStringLiteral("\r\nOK\r\n"));
    EXPECT_EQ(Response, QStringLiteral("SERIALDATA"));
}

}  // namespace
}  // namespace cvl::testing
