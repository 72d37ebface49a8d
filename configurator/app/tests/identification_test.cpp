// The identification in "CVL Configurator" against the modem simulator, time-scaled: the port
// binding, the commands of phase 1 and their retries, the window's device lines, and the ends of
// the run for a control port, an unknown device and failed steps.
#include "app_fixture.h"

#include "cvl/devicepicture.h"
#include "cvl/hostwindow.h"
#include "cvl/identification.h"
#include "cvl/resourcemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Each test takes the phone's scenario as a JSON object, changes the part it is about, starts the
// simulator with it and compares the commands received, in their order, with the expected ones.
class IdentificationRun : public AppTest {
protected:
    // Parsed anew on each call, so one test's edits cannot reach the next.
    static QJsonObject samsung()
    {
        QFile f(QString::fromStdString(modemsim::scenario("samsung-d500.json")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Replaces the whole "info" object by one entry under "3", the number in the ATI3 query.
    // QJsonObject hands out values, not references, so the changed identity has to be stored back
    // into the scenario.
    static void setIdentityInfo(QJsonObject& o, const QString& line)
    {
        QJsonObject identity = o[QStringLiteral("identity")].toObject();
        identity[QStringLiteral("info")] = QJsonObject{{QStringLiteral("3"), QJsonArray{line}}};
        o[QStringLiteral("identity")] = identity;
    }
    // Put at the front, so the new entry stands before any that the scenario already holds for the
    // same command.
    static void addVendor(QJsonObject& o, const QJsonObject& entry)
    {
        QJsonArray vendor = o[QStringLiteral("vendor")].toArray();
        vendor.prepend(entry);
        o[QStringLiteral("vendor")] = vendor;
    }

    // The simulator on $CORVILO_ROOT/dev/ttyUSB0, named `portName` in the port list.
    void startScenario(const QJsonObject& scenario, const QByteArray& portName = "QX-USB-MODEM")
    {
        sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
        ASSERT_TRUE(sim.startJson(QJsonDocument(scenario).toJson().toStdString())) << sim.error();
        // The entry pairs the name in the port list with the device node: the default gives
        // "QX-USB-MODEM=ttyUSB0". It has to be set before the run starts looking for ports.
        qputenv("CVL_SERIAL_PORTS", portName + "=ttyUSB0");
    }

    QStringList received() const
    {
        QStringList out;
        for (const std::string& line : sim.received("modem"))
            out.append(QString::fromStdString(line));
        return out;
    }
    // The message boxes as the log holds them.
    static QString boxes(std::initializer_list<QString> texts)
    {
        QString out;
        // Taken by value because replace() changes the string in place and the list's elements are
        // const. Two texts a and b become "a", a blank line, "b" and another blank line.
        for (QString t : texts)
            out += t.replace(u'\r', u'\n') + QStringLiteral("\n\n");
        return out;
    }
    QString settingsCopy() const { return copy() + QStringLiteral("/Specific/Talvera.ini"); }
    // An earlier run left the general settings (LF line ends: a rewrite would make them CR).
    void earlierRun() { writeFile(settingsCopy(), kEarlierSettings); }
    static constexpr const char* kEarlierSettings = "EnableTerminalLog=false\nManualRoaming=true\n";
};

TEST_F(IdentificationRun, ASamsungPhoneIsIdentifiedAndHandedToThePinPhase)
{
    // The shipped settings with an empty transmission mode of the last run.
    const QString settings = shipped() + QStringLiteral("/Specific/HSCSD Info.txt");
    QByteArray content = readFile(settings);
    // Makes sure that the replacement below hits something; otherwise the run would start with
    // mode 17 and test the wrong case.
    ASSERT_TRUE(content.contains("Status2=17\r"));
    writeFile(settings, content.replace("Status2=17\r", "Status2=\r"));
    startScenario(samsung());
    // AT+CPIN? opens the PIN phase, so the run is stopped as soon as the identification has handed
    // over.
    EXPECT_EQ(runFromStart([&] { return received().contains(QStringLiteral("AT+CPIN?")); }), 98) << sim.transcript();

    // Compares the first five commands alone, since the run may have sent more before the
    // condition stopped it.
    EXPECT_EQ(received().mid(0, 5), QStringList({"AT+CFUN=1", "ATI3+CGSN", "AT+CGMR;+CGMI;+CGMM", "AT", "AT+CPIN?"}));
    EXPECT_EQ(messages(), QString());
    EXPECT_EQ(Port_Name, QStringLiteral("QX-USB-MODEM"));
    EXPECT_EQ(Port_activated, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(SchnittstellenGeraet, 2);
    EXPECT_EQ(Modem_Name, QStringLiteral("Samsung SGH-D500"));
    EXPECT_EQ(Devices().mPhone->mStrImeiValue, QStringLiteral("354806001234560"));
    // A lower bound, because the run may already have moved past the hand-over.
    EXPECT_GE(Status, 3);
    // The run may go on into the transmission-mode phase (its builder sets the caption), whose first
    // run makes an empty Status2 mode 17.
    if (Anzeige.isEmpty()) {
        EXPECT_EQ(UebertragungsparameterIndex, 0) << "an empty Status2 is mode 0";
    } else {
        EXPECT_EQ(UebertragungsparameterIndex, 17);
    }

    MainWindow6& window = mainWindow6();
    EXPECT_EQ(window.control(QStringLiteral("StaticTextModemstatus")).Text(), QStringLiteral("Samsung SGH-D500"));
    // The three replies to AT+CGMR;+CGMI;+CGMM in the order asked, firmware, maker and model,
    // joined by " * ".
    EXPECT_EQ(window.control(QStringLiteral("StaticTextFirmwareversion")).Text(), QStringLiteral("D500XXEC1 * SAMSUNG * SGH-D500"));
    // The support tab names the port as the system does, not by its naming-table key.
    EXPECT_EQ(window.control(QStringLiteral("StaticTextPort")).Text(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(window.control(QStringLiteral("CanvasMainLogo")).Backdrop(), devicePicture(DeviceKind::Phone))
        << "the logo canvas shows a phone";

    // The port runs at the phone's speed.
    const int fd = ::open(sim.path("modem").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t {};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    // Line settings belong to the terminal and not to a descriptor, so this second open sees the
    // speed the program set.
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B57600));
    ::close(fd);

    window.setVisible(true);
    screenshot(*window.widget(), QStringLiteral("Fenster6-identified"));
}

// ERROR is a final result, so the step counts as done: AT+CFUN=1 appears once and the sequence
// equals that of the undisturbed run.
TEST_F(IdentificationRun, AnErrorToRadioOnPassesAndTheSavedModeIsRestored)
{
    QJsonObject o = samsung();
    addVendor(o, {{"command", "+CFUN=1"}, {"result", "ERROR"}});
    startScenario(o);
    EXPECT_EQ(runFromStart([&] { return received().contains(QStringLiteral("AT+CPIN?")); }), 98) << sim.transcript();
    EXPECT_EQ(received().mid(0, 5), QStringList({"AT+CFUN=1", "ATI3+CGSN", "AT+CGMR;+CGMI;+CGMM", "AT", "AT+CPIN?"}));
    // Comes from Status2=17 in the shipped settings, which this test leaves as they are.
    EXPECT_EQ(UebertragungsparameterIndex, 17);
    EXPECT_EQ(messages(), QString());
}

TEST_F(IdentificationRun, RadioOnWithoutAFinalResultIsRetriedFourteenTimesThenEnds)
{
    QJsonObject o = samsung();
    // The empty result leaves the reply "+CFUN: 0" without a closing OK or ERROR, so the step
    // never completes.
    addVendor(o, {{"command", "+CFUN=1"}, {"reply", "+CFUN: 0"}, {"result", ""}});
    startScenario(o);
    EXPECT_EQ(runFromStart(), 1) << sim.transcript();  // a failed run
    // One first attempt and fourteen retries make fifteen; the total below is fifteen too, so no
    // other command was sent.
    EXPECT_EQ(received().count(QStringLiteral("AT+CFUN=1")), 15) << "the binding counted one try";
    EXPECT_EQ(received().size(), 15);
    EXPECT_EQ(CountTries, 15);
    EXPECT_EQ(ErrorCode, QStringLiteral("1,-1"));
    EXPECT_EQ(messages(), boxes({texte(38), texte(35)}));
}

TEST_F(IdentificationRun, AMotorolaIdentityIsAskedAgainOnce)
{
    QJsonObject o = samsung();
    setIdentityInfo(o, QStringLiteral("MOTOROLA C650"));
    startScenario(o);
    // Four commands are needed to see what follows the repeated identity query.
    const int code = runFromStart([&] { return received().size() >= 4; });
    EXPECT_TRUE(code == 98 || code == 1) << code;  // an unknown Motorola model ends the run
    // A run that ended by itself may return before the simulator has recorded the fourth line, so
    // it gets up to five seconds more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received().size() >= 4; }, 5000)) << sim.transcript();
    const QStringList sent = received();
    EXPECT_EQ(sent.mid(0, 3), QStringList({"AT+CFUN=1", "ATI3+CGSN", "ATI3+CGSN"}));
    // value() gives an empty string past the end, which would pass here; the wait for four lines
    // above gives the check its meaning.
    EXPECT_NE(sent.value(3), QStringLiteral("ATI3+CGSN"));
    EXPECT_EQ(CountTries, 2);
}

struct QueryCase {
    const char* identity;
    const char* query;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueryCase. Failures then show the identity instead of raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.identity; }

class IdentityQuery : public IdentificationRun, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(IdentityQuery, TheIdentityChoosesTheFirmwareMakerAndModelQuery)
{
    QJsonObject o = samsung();
    setIdentityInfo(o, QString::fromLatin1(GetParam().identity));
    startScenario(o);
    // The run may also end by itself once the device turns out unknown.
    const int code = runFromStart([&] { return received().size() >= 3; });
    EXPECT_TRUE(code == 98 || code == 1) << code;
    EXPECT_TRUE(QTest::qWaitFor([&] { return received().size() >= 3; }, 5000)) << sim.transcript();
    // Index 2 is the command right after AT+CFUN=1 and ATI3+CGSN.
    EXPECT_EQ(received().value(2), QString::fromLatin1(GetParam().query));
}

// Each row departs from the usual AT+CGMR;+CGMI;+CGMM: the first asks the model with +GMM, the
// second drops the C from all three, the third takes ATI2 in place of +CGMR.
INSTANTIATE_TEST_SUITE_P(Identities, IdentityQuery,
                         ::testing::Values(QueryCase {"Halvik TR800", "AT+CGMR;+CGMI;+GMM"},
                                           QueryCase {"CDMA 1X phone", "AT+GMR;+GMI;+GMM"},
                                           QueryCase {"NOKIA 9300", "ATI2+CGMI;+CGMM"}));

TEST_F(IdentificationRun, SilenceToTheModelQueryEndsWithTheUnknownDeviceMessages)
{
    QJsonObject o = samsung();
    o[QStringLiteral("faults")] = QJsonArray{QJsonObject{{"command", "+CGMR"}, {"kind", "silence"}}};
    startScenario(o);
    EXPECT_EQ(runFromStart(), 1) << sim.transcript();  // a failed run
    // Three commands and no repeat: unlike the radio command, the model query is not retried after
    // silence.
    EXPECT_EQ(received(), QStringList({"AT+CFUN=1", "ATI3+CGSN", "AT+CGMR;+CGMI;+CGMM"}));
    EXPECT_EQ(mainWindow6().control(QStringLiteral("StaticTextModemstatus")).Text(), texte(33));
    // The error code "1,-3" is appended to text 34 here; an unknown model that did answer gets the
    // bare text.
    EXPECT_EQ(messages(), boxes({texte(34) + QStringLiteral("1,-3"), texte(35)}));
}

TEST_F(IdentificationRun, AnUnknownModelEndsWithItsMessages)
{
    QJsonObject o = samsung();
    QJsonObject identity = o[QStringLiteral("identity")].toObject();
    // Maker and model are replaced while the rest of the phone answers as usual, so the run fails
    // on the identity and not on a missing reply.
    identity[QStringLiteral("manufacturer")] = QStringLiteral("ACME");
    identity[QStringLiteral("model")] = QStringLiteral("Z1");
    o[QStringLiteral("identity")] = identity;
    startScenario(o);
    EXPECT_EQ(runFromStart(), 1) << sim.transcript();  // a failed run
    EXPECT_EQ(received(), QStringList({"AT+CFUN=1", "ATI3+CGSN", "AT+CGMR;+CGMI;+CGMM"}));
    EXPECT_EQ(mainWindow6().control(QStringLiteral("StaticTextModemstatus")).Text(), texte(33));
    EXPECT_EQ(messages(), boxes({texte(34), texte(35)}));
}

TEST_F(IdentificationRun, TheControlPortOfACardIsResetAndTheRunEndsWithoutSaving)
{
    startScenario(samsung(), "KV HSDPA Control");
    // Written before the run, so that there is a file whose bytes can be compared afterwards.
    earlierRun();
    EXPECT_EQ(runFromStart(), 0) << sim.transcript();
    // Closing is called explicitly so that the check of the file covers the end of the program as
    // well as the run.
    ConfiguratorApp::Event_Close();
    EXPECT_EQ(received(), QStringList({"AT_OIFC=3,,,;_ORESET"}));
    EXPECT_EQ(messages(), boxes({texte(1011)}));
    // With this value the window's activation opens no port, as the main window tests show.
    EXPECT_EQ(App().quit_immediately, -100);
    EXPECT_EQ(SchnittstellenGeraet, 6);
    EXPECT_EQ(readFile(settingsCopy()), QByteArray(kEarlierSettings));
}

}  // namespace
}  // namespace cvl::testing
