// The command device end to end: scripts, queue, state machine and serial port against the modem
// simulator on a pseudo-terminal, the port claimed as the SMS engine.
#include "smskit/SXRCommDevice.h"

#include "QXGsmKit/SerialGsmKit.h"
#include "testsupport/application.h"
#include "testsupport/pump.h"

#include "testsupport/testdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <modemsim/fixture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace smskit;
using ::testing::Contains;
using ::testing::Not;

namespace {

// A reply of a real device from the shared test data (its first line).
QString realReplyLine(const char* command, const char* sourcePart)
{
    // A row matches when its command is equal and its source merely contains sourcePart, and the
    // first match wins, so the order of the rows matters. The reply is cut at its first CR LF,
    // which drops further lines and the final result code.
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    for (const QJsonValue& v : testdataRows) {
        const QJsonObject o = v.toObject();
        if (o.value("command").toString() == QLatin1String(command)
            && o.value("source").toString().contains(QLatin1String(sourcePart)))
            return o.value("reply").toString().section(QStringLiteral("\r\n"), 0, 0);
    }
    // Without a match the result is a null string, which the caller has to check before it serves
    // as a simulated reply.
    return {};
}

// Each test owns a temporary root, a simulator and a device. start() builds the scenario and the
// device, run() sends one script through the device and collects its reports, and value() and
// failed() judge them. Nothing runs before start() is called, so a test can still prepare the
// simulator.
class SmsModem : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication("qxsmskit_modem_tests");
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without its folder.
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // The device goes first, while the simulator, the folder and the variable it was started
        // with still exist.
        device.reset();
        ::unsetenv("CORVILO_ROOT");
    }

    // Starts the stick on ttyUSB0 with changes to its scenario, and a command device on it.
    void start(const QJsonObject& changes = {}, const QString& family = QStringLiteral("hv"))
    {
        // A change replaces a whole top-level entry of the stock scenario; nested objects are not
        // merged. Whoever changes "sms" must therefore supply the complete object, as withSms()
        // does.
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(modemsim::stickOnTtyUSB0())).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            o[it.key()] = it.value();
        // Tests that loop call start() again, so the device of the previous round is dropped
        // before a new simulator starts.
        device.reset();
        ASSERT_TRUE(sim.startJson(QJsonDocument(o).toJson().toStdString())) << sim.error();
        // The device comes after the simulator because its file name is the link that the running
        // simulator provides.
        device = std::make_unique<SXRCommDevice>();
        device->setType(2);
        device->setFamily(family);
        device->setFilename(QString::fromStdString(sim.link("modem")));
    }
    // Entries name the command without its AT; a reply is optional and, when present, is what the
    // modem answers instead of its usual text.
    static QJsonObject vendor(const QJsonArray& entries) { return {{"vendor", entries}}; }
    static QJsonObject withSms(QJsonObject sms)
    {
        // The caller's other keys survive, but the memories are fixed to SM with 30 and ME with
        // 100 places, with no preferred one.
        for (const char* k : {"storages", "preferred"})
            sms.remove(k);
        sms["storages"] = QJsonObject{{"SM", 30}, {"ME", 100}};
        return {{"sms", sms}};
    }

    // Runs a script and waits for its reports.
    std::vector<QXNotification> run(const std::function<void(const SmsInvocation&)>& script, size_t count = 1,
                                    int ms = 20000)
    {
        // The callback shares ownership of the list, so a report that arrives after run() has
        // returned still finds a live vector.
        auto reports = std::make_shared<std::vector<QXNotification>>();
        script(SXRCommDevice::getInvocation([reports](const QXNotification& n) { reports->push_back(n); }));
        // The result of the wait is not checked: after a time-out the list is simply shorter, and
        // the caller's check of its size shows it.
        testsupport::pumpUntil([&] { return reports->size() >= count; }, ms);
        testsupport::pumpUntil([] { return false; }, 50);  // a second report would show now
        return *reports;
    }
    static QVariant value(const std::vector<QXNotification>& r)
    {
        // Anything but exactly one report gives an invalid variant, so a missing or doubled report
        // fails the comparison of the value as well.
        return r.size() == 1 ? r[0].userInfo.value(commkey::ReturnValue) : QVariant();
    }
    static bool failed(const std::vector<QXNotification>& r)
    {
        // A lost connection uses another key and does not count as a failed command here.
        return r.size() == 1 && r[0].userInfo.contains(commkey::CommandReturnedError);
    }
    // True when ttyUSB0 is free: another holder (the kit) can take it now.
    static bool lockFree()
    {
        // A second kit object asks for the lock with no waiting time, and gives it back at once if
        // it gets it, so the probe itself never keeps the port from the device.
        qxgsm::SerialGsmKit probe;
        const bool got = probe.acquireExternalDeviceLockWithTimeout("ttyUSB0", 0.0);
        if (got)
            probe.unlockExternalDeviceLock("ttyUSB0");
        return got;
    }
    std::vector<std::string> received() { return sim.received("modem"); }

    // Members are destroyed in reverse order, so the folder outlives the simulator and the
    // simulator outlives the device.
    QTemporaryDir root;
    modemsim::Sim sim;
    std::unique_ptr<SXRCommDevice> device;
};

}  // namespace

TEST_F(SmsModem, OpensWithEchoOffAndReadsTheImsi)
{
    // The list of received lines is compared whole, so one extra or repeated command on opening
    // would fail the test, not just a missing one.
    start();
    const auto r = run([&](const SmsInvocation& i) { device->getImsi(i); });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, step::GetImsi);
    EXPECT_EQ(r[0].sender, device.get());
    EXPECT_EQ(value(r).toString(), "262021234567890");
    EXPECT_EQ(received(), (std::vector<std::string>{"ATE0", "AT+CIMI"}));
    EXPECT_TRUE(device->isConnected());
    EXPECT_FALSE(lockFree());  // held while the port is open
}

TEST_F(SmsModem, ImsiWithThePrefixOfSomeDevices)
{
    // The simulator puts its IMSI in place of {imsi}; the expected value has the digits alone, so
    // the device has to remove the "+CIMI: " in front.
    start(vendor({QJsonObject{{"command", "+CIMI"}, {"reply", "+CIMI: {imsi}"}}}));
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");
}

TEST_F(SmsModem, FamiliesOpenWithTheirOwnInit)
{
    // The extra init command travels in the same line as ATE0, not in a line of its own. The entry
    // without a reply lets the modem accept it.
    start(vendor({QJsonObject{{"command", "_OSSYS=0"}}}), "ardeno");
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");
    EXPECT_EQ(received(), (std::vector<std::string>{"ATE0_OSSYS=0", "AT+CIMI"}));
}

TEST_F(SmsModem, Lg2SendsNothingOnOpening)
{
    start({}, "lg2");
    // Only the traffic counts here: the first line the modem hears is already the command asked
    // for, with no ATE0 before it.
    run([&](const SmsInvocation& i) { device->getSmscAddress(i); });
    EXPECT_EQ(received(), (std::vector<std::string>{"AT+CSCA?"}));
}

TEST_F(SmsModem, ServiceCentreNumbers)
{
    struct Row {
        const char* smsc;
        int type;
        const char* reported;
    };
    // Type 145 marks an international number and gets a plus in front, type 129 is reported as it
    // stands, and a number that already carries a plus does not get a second one.
    for (const Row& row : {Row{"491722270333", 145, "+491722270333"}, Row{"01722270333", 129, "01722270333"},
                           Row{"+491722270333", 145, "+491722270333"}}) {
        SCOPED_TRACE(row.smsc);
        sim.stop();
        start(withSms(QJsonObject{{"smsc", row.smsc}, {"smscType", row.type}}));
        EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getSmscAddress(i); })).toString(), row.reported);
    }
}

TEST_F(SmsModem, ServiceCentreWithoutAQuotedNumberIsOneFailure)
{
    // The number is taken from between quotes, so this otherwise readable reply counts as a
    // failure and not as an empty address.
    start(vendor({QJsonObject{{"command", "+CSCA?"}, {"reply", "+CSCA: 491722270333,145"}}}));
    EXPECT_TRUE(failed(run([&](const SmsInvocation& i) { device->getSmscAddress(i); })));
}

TEST_F(SmsModem, PreferredMemoryFromTheDevicesLists)
{
    struct Row {
        QString reply;
        const char* family;
        const char* command;  // nullptr: one failure report
    };
    // Each of the three lists is decided by itself, and ME wins over SM where both are offered. In
    // the third row the first list has only SM, the second has ME, and the missing third list
    // repeats the second choice, which gives SM, ME, ME.
    const Row rows[] = {
        {"+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")", "hv", "AT+CPMS=\"ME\",\"ME\",\"ME\""},
        {"+CPMS: (\"SM\"),(\"SM\"),(\"SM\")", "hv", "AT+CPMS=\"SM\",\"SM\",\"SM\""},
        {"+CPMS: (\"SM\"),(\"ME\",\"SM\")", "samsung", "AT+CPMS=\"SM\",\"ME\",\"ME\""},
        {realReplyLine("AT+CPMS=?", "HuaweiK3715"), "hv", "AT+CPMS=\"ME\",\"ME\",\"ME\""},
        {realReplyLine("AT+CPMS=?", "WavecomMultiband900E1800"), "hv", "AT+CPMS=\"SM\",\"SM\",\"SM\""},
        {realReplyLine("AT+CPMS=?", "huawei_mu609"), "hv", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        // An empty reply means that the shared test data has no such row; the test stops instead
        // of judging a modem that says nothing.
        ASSERT_FALSE(row.reply.isEmpty());
        sim.stop();
        start(vendor({QJsonObject{{"command", "+CPMS=?"}, {"reply", row.reply}}}), row.family);
        // The script takes two commands, the question for the lists and the selection, but it
        // makes one report. The name of the report tells which of the two ended it.
        const auto r = run([&](const SmsInvocation& i) { device->setPreferredSmsMemory(i); });
        ASSERT_EQ(r.size(), 1u);
        if (row.command) {
            EXPECT_EQ(r[0].name, step::SetPreferredSmsMemory2);
            EXPECT_EQ(value(r).toString(), "ok");
            // The question and the init line were received too, so only the presence of the
            // selection is checked.
            EXPECT_THAT(received(), Contains(std::string(row.command)));
        } else {
            EXPECT_EQ(r[0].name, step::SetPreferredSmsMemory);
            EXPECT_TRUE(failed(r));
            // The placeholder of the failed call does not hold up the queue.
            EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");
        }
    }
}

TEST_F(SmsModem, AFailedImsiIsOneFailureReport)
{
    start({{"faults", QJsonArray{QJsonObject{{"command", "+CIMI"}, {"kind", "cme"}, {"code", 10}}}}});
    // Two reports are awaited although one is right, so a correct run uses the full three seconds,
    // in which a second report would have time to appear.
    const auto r = run([&](const SmsInvocation& i) { device->getImsi(i); }, 2, 3000);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(failed(r));
    EXPECT_EQ(r[0].userInfo.value(commkey::CommandStep).toString(), step::GetImsi);
    // The port stays usable.
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getSmscAddress(i); })).toString(), "+491722270333");
}

TEST_F(SmsModem, ThePortClosesFiveSecondsAfterTheLastCommand)
{
    start();
    run([&](const SmsInvocation& i) { device->getImsi(i); });
    QElapsedTimer t;
    t.start();
    device->close(QVariant());
    // The close request is still among the entries, as the last check shows, yet isEmpty() does
    // not count it as work.
    EXPECT_TRUE(device->commandQueue().isEmpty());
    // Three seconds are well inside the delay, so the port must still be open and locked.
    testsupport::pumpUntil([] { return false; }, 3000);
    EXPECT_TRUE(device->isConnected());
    EXPECT_FALSE(lockFree());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !device->isConnected(); }, 15000));
    // The timer started just before close(), so the three seconds above are included; the limit
    // lies 100 ms under five seconds to allow for timer tolerance.
    EXPECT_GE(t.elapsed(), 4900);
    EXPECT_TRUE(lockFree());
    // The close report then removes the close request.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return device->commandQueue().entries().isEmpty(); }, 5000));
}

TEST_F(SmsModem, ALockHeldByAnotherProcessFailsTheOpen)
{
    start();
    QProcess holder;
    holder.start(QStringLiteral(LOCK_HOLDER), {"external", "ttyUSB0", "5"});
    // The device may only start once the helper has printed "held"; otherwise it could take the
    // lock first.
    ASSERT_TRUE(holder.waitForStarted() && holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    QElapsedTimer t;
    t.start();
    const auto r = run([&](const SmsInvocation& i) { device->getImsi(i); });
    ASSERT_EQ(r.size(), 1u);
    // The open does not give up at the first refusal but takes about two seconds, and the limit
    // leaves 100 ms of tolerance.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_TRUE(r[0].userInfo.contains(commkey::ConnectionError));
    EXPECT_EQ(device->commandQueue().machine().state(), 0);
    // The lock is needed before anything is written, so the modem has not heard even the init
    // line.
    EXPECT_TRUE(received().empty());
    // The helper's input is closed and its exit awaited, so that the next request does not compete
    // with it for the lock.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    // Free again: the next request works.
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");
}

TEST_F(SmsModem, ASilentModemOrADroppedPortEndsTheRequestAndTheNextOneWorks)
{
    // A count of 1 confines each fault to the first use of its command, so the same request
    // succeeds when it is repeated.
    start({{"faults", QJsonArray{QJsonObject{{"command", "+CIMI"}, {"kind", "silence"}, {"count", 1}},
                                 QJsonObject{{"command", "+CSCA?"}, {"kind", "drop"}, {"delayMs", 300},
                                             {"count", 1}}}}});
    QElapsedTimer t;
    t.start();
    auto r = run([&](const SmsInvocation& i) { device->getImsi(i); });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].userInfo.isEmpty());  // a time-out carries no outcome
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");

    r = run([&](const SmsInvocation& i) { device->getSmscAddress(i); });
    ASSERT_EQ(r.size(), 1u);
    // Both forms are accepted, because the port goes away while the reply is awaited and the
    // request may end as a lost connection or as a time-out.
    EXPECT_TRUE(r[0].userInfo.contains(commkey::ConnectionError) || r[0].userInfo.isEmpty());
    // The pause keeps the check below from passing on a link that has not disappeared yet.
    testsupport::pumpUntil([] { return false; }, 1000);
    const QString link = QString::fromStdString(sim.link("modem"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFileInfo::exists(link); }, 10000));  // the port is back
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getSmscAddress(i); })).toString(), "+491722270333");
}

namespace {

// What the process writes to standard error meanwhile (the engine's log).
class StderrCapture {
public:
    StderrCapture()
    {
        // The file has to be open before its handle can take the place of standard error. The
        // switch is made on the descriptor, so it catches output however it is written.
        m_file.open();
        // Text buffered so far belongs to the old target and is written there before the switch.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // If a failed assertion leaves the test early, standard error is still restored.
    ~StderrCapture() { text(); }
    QString text()
    {
        // The first call ends the capture and keeps the text; later calls return the same text.
        // The flush comes before the descriptor is put back, or the last lines would miss the
        // file.
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
            // Writing left the file position at the end, so it goes back to the start for reading.
            m_file.seek(0);
            m_text = QString::fromLocal8Bit(m_file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    // A value of -1 means there is nothing to restore, either not yet or no longer.
    int m_saved = -1;
    QString m_text;
};

}  // namespace

TEST_F(SmsModem, ThePortOfTheKitsGroundInitIsRefusedUntilTheKitLetsGo)
{
    ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
    // The folder for the links is set before start(), which creates the simulated port.
    sim.setLinkDir((root.path() + "/dev").toStdString());  // where the kit finds ttyUSB0
    start();
    ASSERT_TRUE(sim.setRegistration(2));  // the kit keeps searching, the port open
    qxgsm::SerialGsmKit kit(qxgsm::SerialGsmKitOptions{2000, 30000, 50, 10});
    // The value is atomic so that the test need not depend on the thread the kit calls back on.
    std::atomic<int> last{0};
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", "ATE0",
                                      [&](qxgsm::QXGsmStatusEvents e, void*, const QVariantList&) { last = int(e); },
                                      nullptr));
    // Four lines show that the kit has the port open and is working on it before the device tries
    // to claim it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return received().size() >= 4; }, 10000));

    StderrCapture log;
    QElapsedTimer t;
    t.start();
    auto r = run([&](const SmsInvocation& i) { device->getImsi(i); });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].userInfo.contains(commkey::ConnectionError));
    // The refusal has to come as an answer of its own, not after a long command time-out.
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_TRUE(log.text().contains("ttyUSB0 is in use by device kit")) << qPrintable(log.text());
    // The modem heard only the kit's whole command lines.
    for (const std::string& line : received())
        EXPECT_TRUE(line == "ATE0" || line == "AT+CPIN?" || line == "AT+CFUN=1" || line == "AT+CREG?") << line;

    // Registration 1 is the home network, which lets the kit finish. The finished event alone is
    // not enough: the device may ask again only when the kit has no port left.
    ASSERT_TRUE(sim.setRegistration(1));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return last == qxgsm::QXGsmEventFinished; }, 10000));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return kit.numberOfPorts() == 0; }, 5000));
    EXPECT_EQ(value(run([&](const SmsInvocation& i) { device->getImsi(i); })).toString(), "262021234567890");
}
