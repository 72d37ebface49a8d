// The error filter of every reply, the maker test of the identity reply and the generic command
// names.
#include "probe_fixture.h"

#include "cvl/communication.h"
#include "cvl/identification.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

using IdentificationTest = ProbeTest;

TEST_F(IdentificationTest, TheErrorFilter)
{
    struct Case {
        const char* what;
        const char* reply;
        const char* command;
        int modemTyp;
        bool acted;
        bool error;
        QString after;  // the reply after the filter
    };
    const QString ok = AOK;
    const Case cases[] = {
        {"radio on tolerates an error", "ERROR\r\n", "AT+CFUN=1\r", 0, true, false, ok},
        {"identity tolerates an error", "\r\nerror\r\n", "ati3+cgsn\r", 0, true, false, ok},
        {"X1 tolerates an error", "ERROR", "ATX1\r", 0, true, false, ok},
        {"an IMSI query keeps the lines before the error", "+COPS: 0,2,\"26202\"\r\nERROR\r\n", "AT+COPS?;+CIMI\r", 0, true,
         false, QStringLiteral("+COPS: 0,2,\"26202\"\r\n") + ok + QStringLiteral("\r\n")},
        {"family 4 turns every error into OK", "+CME ERROR: 10\r\n", "AT+CPIN?\r", 4, true, true, ok},
        {"other commands flag the error", "+CME ERROR: 3\r\n", "AT+CSQ\r", 0, true, true, QStringLiteral("+CME ERROR: 3\r\n")},
        {"the expected text wins", "OK\r\nERROR\r\n", "AT+CSQ\r", 0, false, false, QStringLiteral("OK\r\nERROR\r\n")},
        {"no error, no change", "NO CARRIER\r\n", "ATD*99#\r", 4, false, false, QStringLiteral("NO CARRIER\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ErrorCheck r = checkErrorReply(QString::fromLatin1(c.reply), AOK, QString::fromLatin1(c.command), c.modemTyp);
        EXPECT_EQ(r.acted, c.acted);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.reply, c.after);
    }

    // On the session record: the flag, the reply and the event word.
    SendeString = QStringLiteral("AT+CSQ\r");
    Communication::AntwortString = AOK;
    Communication::EmpfString = QStringLiteral("ERROR\r\n");
    Response = Communication::kSerialDataEmpty;
    ProbeModem::Check_ERROR();
    EXPECT_TRUE(M_ERROR);
    EXPECT_EQ(Response, Communication::kSerialData);
    M_ERROR = false;
    Response.clear();
    Communication::EmpfString = QStringLiteral("+CSQ: 18,99\r\nOK\r\n");
    ProbeModem::Check_ERROR();
    EXPECT_FALSE(M_ERROR);
    EXPECT_EQ(Response, QString());
}

TEST_F(IdentificationTest, TheMakerTestAsksTheModelWithGmm)
{
    struct Case {
        const char* reply;
        bool gmm;
    };
    const Case cases[] = {
        {"Halvik TR800i\r\n351234567890123\r\nOK", true},
        {"HALVIK usb wmc modem\r\nOK", true},
        {"Halvik Bluetooth Modem", true},
        {"Halvik TR610\r\n356006012345678\r\nOK", true},  // the serial number holds 600
        {"Halvik TR132 800\r\nOK", false},
        {"Halvik TR167 600", false},
        {"Halvik\r\n800", false},  // the maker word needs its blank
        {"SGH-D500\r\n354806001234560\r\nOK", false},
        {"800 Halvik TR310", false},  // only what follows the maker word counts
    };
    for (const Case& c : cases) {
        GMM = QStringLiteral("+CGMM");
        ProbeModem::applyMakerTest(QString::fromLatin1(c.reply));
        EXPECT_EQ(GMM, c.gmm ? QStringLiteral("+GMM") : QStringLiteral("+CGMM")) << c.reply;
    }
    EXPECT_EQ(GMR, QStringLiteral("+CGMR"));

    DialupNetwork::Make_xDMA();
    EXPECT_EQ(QStringList({GMR, GMI, GMM, GSN}), QStringList({"+GMR", "+GMI", "+GMM", "+GSN"}));
}

}  // namespace
}  // namespace cvl::testing
