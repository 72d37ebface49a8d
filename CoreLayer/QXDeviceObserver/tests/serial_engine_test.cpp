/*
 * Drives the serial engine against a simulated modem on a pseudo terminal and checks what it
 * posts, when it closes the port and how it reports errors. A command goes out through attention;
 * the engine's reader takes the answer, parseBuffer cuts it into lines, and the notification
 * center hands them to Lines on the main thread while the test runs the event loop. isOK opens and
 * claims the port and comes before start; stop ends the reader and gives the port back.
 * CORVILO_ROOT points device nodes, lock files and logs into a temporary directory.
 */
#include "QXDevice.h"
#include "SerialIOEngine.h"

#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <modemsim/fixture.h>

#include <gtest/gtest.h>

#include <testsupport/application.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

namespace {

QCoreApplication* app()
{
    return testsupport::ensureCoreApplication("serial_engine_test");
}

corvilo::serial::PortOwner& detection()
{
    // One owner serves the engines built by engineFor, and being static it outlives them, so a
    // claim under another owner counts as foreign.
    static corvilo::serial::PortOwner owner(QStringLiteral("device detection"));
    return owner;
}

std::unique_ptr<SerialIOEngine> engineFor(const QString& name)
{
    return SerialIOEngine::engineForDeviceWithName(name, detection());
}

// Every posted line, as listeners of all engines see it, with the thread it arrived on.
class Lines : public QObject {
public:
    Lines()
    {
        // Listens to the center rather than to one engine, so lines of any engine in the process
        // land here. With this as context, the connection ends when the object does.
        connect(&SerialIOEngineNotificationCenter::defaultCenter(), &SerialIOEngineNotificationCenter::posted, this,
                [this](const QString& name, SerialIOEngine*, const QVariantMap& info) {
                    EXPECT_EQ(name, "SerialIOEngineData");
                    // Once false it stays false, so a single line delivered on another thread is
                    // still seen at the end of the test.
                    onMainThread = onMainThread && QThread::currentThread() == app()->thread();
                    lines << info.value("response").toString();
                });
    }
    // Runs the event loop until `last` has been posted (or the time is up).
    bool waitFor(const QString& last, int timeoutMs = 5000)
    {
        // Posted lines arrive while events are processed, so the wait has to pump them and must
        // not simply sleep. A line collected earlier counts too: with an old "ok" still in the
        // list the call returns at once, which is why the tests clear the list before the next
        // command.
        QElapsedTimer t;
        t.start();
        while (!lines.contains(last) && t.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return lines.contains(last);
    }
    QStringList lines;
    bool onMainThread = true;
};

// How many of this process's descriptors are open on the file.
int openDescriptors(const std::string& file)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links, and QDir lists those that lead to terminals, pipes or sockets under
    // the System filter; descriptors on ordinary files are therefore left out of the count.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        n += QFile::symLinkTarget(fds.filePath(fd)).toStdString() == file ? 1 : 0;
    return n;
}

QJsonObject scenarioObject(const char* file)
{
    QFile f(QString::fromStdString(modemsim::scenario(file)));
    // A function that returns a value can't use ASSERT, so a failed open is noted and an empty
    // object goes back.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

class SerialEngine : public modemsim::ModemSimTest {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
        // The simulator has to put its port links in the directory where the engine will look for
        // /dev names under the root.
        sim.setLinkDir((root.path() + "/dev").toStdString());
    }
    void TearDown() override
    {
        // The simulator stops before the root directory is deleted with the fixture, since its
        // links lie in there.
        sim.stop();
        ::unsetenv("CORVILO_ROOT");
    }
    void startWithFaults(const QJsonArray& faults)
    {
        // Keeps the rest of the scenario and replaces the whole fault list, so a test changes just
        // the commands it names.
        QJsonObject s = scenarioObject("roaming-sim.json");
        s["faults"] = faults;
        ASSERT_TRUE(sim.startJson(QJsonDocument(s).toJson().toStdString())) << sim.error();
    }
    QTemporaryDir root;
};

}  // namespace

// The line splitter alone, chunk by chunk (no port needed).
TEST(SerialEngineParser, SplitsHoldsAndMaps)
{
    app();
    struct Row {
        const char* what;
        QStringList chunks;
        QStringList posted;
    };
    // Worked through for the first row: AT ends at the first CR, the next CR and the LF close
    // empty lines that post nothing, and OK ends at its CR and is posted as "ok". In the sixth row
    // "+CO" is held until the next chunk completes it to "+COPS: 0".
    const Row rows[] = {
        {"echo and OK in one chunk", {"AT\r\r\nOK\r\n"}, {"AT", "ok"}},
        {"OK split over two chunks", {"AT\r\r\nO", "K\r\n"}, {"AT", "ok"}},
        {"CR LF at the end holds nothing", {"+CSQ: 1,2\r\n", "\r\nOK\r\n"}, {"+CSQ: 1,2", "ok"}},
        {"leading blanks go, a lone blank stays", {"  +CREG: 1\r \r"}, {"+CREG: 1", " "}},
        {"only exact OK and ERROR are mapped", {"ok\rError\rERROR\rOK \r"}, {"ok", "Error", "error", "OK "}},
        {"line feeds end lines as carriage returns do", {"+CO", "PS: 0\n", "\nOK\n"}, {"+COPS: 0", "ok"}},
        {"empty chunk", {"", "\r"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new engine per row, since an unfinished line held from one row would run into the
        // first chunk of the next.
        auto engine = engineFor("ttyX");
        QStringList got;
        // The connection is direct and parseBuffer is called on this thread, so the lines are in
        // the list when it returns and no event loop is needed.
        QObject::connect(engine.get(), &SerialIOEngine::notification,
                         [&](const QString&, const QVariantMap& info) { got << info.value("response").toString(); });
        for (const QString& c : r.chunks)
            engine->parseBuffer(c);
        EXPECT_EQ(got, r.posted);
    }
    // The parts of an answer split before "OK": the complete lines come at once, "ok" only later.
    auto engine = engineFor("ttyX");
    QStringList got;
    QObject::connect(engine.get(), &SerialIOEngine::notification,
                     [&](const QString&, const QVariantMap& info) { got << info.value("response").toString(); });
    engine->parseBuffer("AT\r\r\nO");
    EXPECT_EQ(got, QStringList{"AT"});
    engine->parseBuffer("K\r\n");
    EXPECT_EQ(got, (QStringList{"AT", "ok"}));
}

TEST(SerialEngineNames, BareNameAndPathGiveOneNode)
{
    QTemporaryDir root;
    ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    // No node exists under this root: the name is worked out without opening the port, and a
    // leading /dev/ is not doubled.
    EXPECT_EQ(engineFor("ttyUSB0")->fileName(), root.path() + "/dev/ttyUSB0");
    EXPECT_EQ(engineFor("/dev/ttyUSB0")->fileName(), root.path() + "/dev/ttyUSB0");
    ::unsetenv("CORVILO_ROOT");
}

TEST_F(SerialEngine, RepliesAndUnsolicitedLinesInOrderOnTheMainThread)
{
    // The fault puts an unsolicited +CREG line between the reply and its final OK; the engine has
    // to pass it on in that place.
    startWithFaults({QJsonObject{{"command", "+CSQ"}, {"kind", "urc"}, {"lines", QJsonArray{"+CREG: 5"}}}});
    auto engine = engineFor("ttyUSB0");
    ASSERT_TRUE(engine->isOK()) << engine->lastError();
    ASSERT_TRUE(engine->start());
    // A second start is refused and leaves the running reader alone.
    EXPECT_FALSE(engine->start());
    EXPECT_FALSE(engine->finished());
    Lines lines;
    ASSERT_TRUE(engine->attention("AT+CSQ"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CSQ", "+CSQ: 11,99", "+CREG: 5", "ok"}));
    EXPECT_TRUE(lines.onMainThread);
    lines.lines.clear();
    ASSERT_TRUE(engine->attention("AT+CGMM"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CGMM", "E220", "ok"}));
    EXPECT_TRUE(engine->stop());
    EXPECT_FALSE(engine->stop());
    EXPECT_TRUE(engine->finished());
    // After stop the port opens and reads again.
    ASSERT_TRUE(engine->isOK());
    ASSERT_TRUE(engine->start());
    lines.lines.clear();
    // The modem turns this value down, so the last line is "error"; waiting for "ok" would run
    // into the time limit.
    ASSERT_TRUE(engine->attention("AT+CFUN=9"));
    ASSERT_TRUE(lines.waitFor("error"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CFUN=9", "error"}));
    engine->stop();
    engine->finit();
}

TEST_F(SerialEngine, ManySmallWritesAndCarriageReturnsOnly)
{
    // The first answer comes in 25 pieces, 2 ms apart, so a line is spread over several reads and
    // has to be put together again. The second has no line feeds, and its lines must still end.
    startWithFaults({QJsonObject{{"command", "+CGMR"}, {"kind", "split"}, {"pieces", 25}, {"delayMs", 2}},
                     QJsonObject{{"command", "+CGSN"}, {"kind", "cr-only"}}});
    auto engine = engineFor("ttyUSB0");
    ASSERT_TRUE(engine->isOK());
    ASSERT_TRUE(engine->start());
    Lines lines;
    ASSERT_TRUE(engine->attention("AT+CGMR"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CGMR", "11.117.10.02.00", "ok"}));
    lines.lines.clear();
    ASSERT_TRUE(engine->attention("AT+CGSN"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CGSN", "354496029988773", "ok"}));
    EXPECT_TRUE(lines.onMainThread);
    engine->stop();
}

TEST_F(SerialEngine, InputWaitingBeforeStartIsDiscarded)
{
    ASSERT_TRUE(sim.start(modemsim::scenario("roaming-sim.json"))) << sim.error();
    auto engine = engineFor("ttyUSB0");
    // Opening alone is enough to write; the reader begins with start, so the answer below piles up
    // unread.
    ASSERT_TRUE(engine->isOK());
    // An answer arrives while nobody reads.
    ASSERT_TRUE(engine->attention("AT+CGMI"));
    // The simulator has written the whole answer once its transcript shows the final OK (bounded
    // for a hang only).
    const auto answered = [&] {
        // Goes through the transcript afresh on each call and looks for a line that comes from the
        // modem and contains OK.
        std::istringstream transcript(sim.transcript());
        for (std::string line; std::getline(transcript, line);)
            if (line.find(" modem > ") != std::string::npos && line.find("OK") != std::string::npos)
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!answered() && waited.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(answered()) << sim.transcript();
    Lines lines;
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(engine->attention("AT+CGMM"));
    ASSERT_TRUE(lines.waitFor("ok"));
    // Nothing of AT+CGMI may show up here. Had start kept the old input, waitFor could have ended
    // on its "ok" before the new answer was in.
    EXPECT_EQ(lines.lines, (QStringList{"AT+CGMM", "E220", "ok"}));
    engine->stop();
}

TEST_F(SerialEngine, VanishedPortIsReportedOnceFailsWritesAndStopStillReturns)
{
    ASSERT_TRUE(sim.start(modemsim::scenario("roaming-sim.json"))) << sim.error();
    auto engine = engineFor("ttyUSB0");
    ASSERT_TRUE(engine->isOK());
    ASSERT_TRUE(engine->start());
    EXPECT_TRUE(QFile::exists(root.path() + "/run/lock/LCK..ttyUSB0"));
    int gone = 0;
    QObject::connect(engine.get(), &SerialIOEngine::gone, [&] { ++gone; });
    // Asked for while the port is still there, to look for descriptors on it after it has gone.
    const std::string pty = sim.path("modem");
    ASSERT_TRUE(sim.dropPort("modem"));
    QElapsedTimer waited;
    waited.start();
    while (gone == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(gone, 1);  // at once, not when a reply is overdue
    // The engine has closed the port by itself when gone is signalled, before anyone calls stop.
    EXPECT_EQ(openDescriptors(pty), 0);
    EXPECT_FALSE(engine->attention("AT"));
    EXPECT_NE(engine->lastError(), 0);
    // Another round of events gives a second signal the chance to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(gone, 1);
    QElapsedTimer t;
    t.start();
    // The engine was started and not yet stopped, so stop returns true although the port has gone,
    // and it must not hang waiting for input that can't come.
    EXPECT_TRUE(engine->stop());
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(QFile::exists(root.path() + "/run/lock/LCK..ttyUSB0"));  // let go
    EXPECT_FALSE(engine->isOK());  // the port is gone: opening fails and is logged
    // Dropping the port took its link away, hence ENOENT from the open.
    EXPECT_EQ(engine->lastError(), ENOENT);
    EXPECT_FALSE(engine->attention("AT"));  // nothing written is never reported as sent

    // The port comes back: the engine opens it again and talks.
    ASSERT_TRUE(sim.returnPort("modem"));
    Lines lines;
    // The same engine object is used again; a lost port does not spoil it for good.
    ASSERT_TRUE(engine->isOK());
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(engine->attention("AT"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT", "ok"}));
    engine->stop();
}

TEST_F(SerialEngine, ADeviceTalksThroughTheEngineOfItsFirstPortAndEndsIt)
{
    ASSERT_TRUE(sim.start(modemsim::scenario("roaming-sim.json"))) << sim.error();
    const std::string pty = sim.path("modem");
    auto device = std::make_shared<QXUSBDevice>();
    EXPECT_EQ(device->engine(), nullptr);   // no interfaces, no engine
    device->addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyUSB0"));
    device->addInterface(QXSerialInterface::portWithCapabilities({"NetworkQuery"}, "/dev/ttyUSB1"));
    // The device owns the engine and builds it on request, once it has an interface; this plain
    // pointer is dead after device.reset().
    SerialIOEngine* engine = device->engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(device->engine(), engine);
    EXPECT_EQ(engine->fileName(), root.path() + "/dev/ttyUSB0");
    EXPECT_EQ(openDescriptors(pty), 0);   // made, not opened
    ASSERT_TRUE(engine->isOK()) << engine->lastError();
    ASSERT_TRUE(engine->start());
    Lines lines;
    ASSERT_TRUE(engine->attention("AT+CGMM"));
    ASSERT_TRUE(lines.waitFor("ok"));
    EXPECT_EQ(lines.lines, (QStringList{"AT+CGMM", "E220", "ok"}));
    EXPECT_EQ(openDescriptors(pty), 1);
    auto copy = std::static_pointer_cast<QXUSBDevice>(device->copy());
    ASSERT_NE(copy->engine(), nullptr);
    EXPECT_NE(copy->engine(), engine);   // a copy makes its own
    // Destroying the copy and its engine must leave the first device's descriptor open.
    copy.reset();
    EXPECT_EQ(openDescriptors(pty), 1);
    // The device goes while its reader runs: the engine ends with it and the port is closed.
    device.reset();
    EXPECT_EQ(openDescriptors(pty), 0);
    QCoreApplication::processEvents();   // nothing posted by the ended engine is delivered

    // A network interface first: no AT channel.
    QXUSBDevice ethernetFirst;
    // The first interface decides, so the serial port added after it is not tried.
    ethernetFirst.addInterface(QXEthernetInterface::ethernetInterfaceWithCapabilities({"DataTransport"}, "wwan0"));
    ethernetFirst.addInterface(QXSerialInterface::portWithCapabilities({"NetworkQuery"}, "/dev/ttyUSB0"));
    EXPECT_EQ(ethernetFirst.engine(), nullptr);
}

TEST_F(SerialEngine, APortClaimedByAnotherOwnerIsNotOpened)
{
    ASSERT_TRUE(sim.start(modemsim::scenario("roaming-sim.json"))) << sim.error();
    corvilo::serial::PortOwner sms(QStringLiteral("SMS engine"));
    corvilo::serial::PortClaim held = corvilo::serial::PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms);
    ASSERT_TRUE(held);
    // Building the engine does not fail on the foreign claim; the conflict shows up when isOK
    // tries to open the port.
    auto engine = engineFor("ttyUSB0");
    EXPECT_FALSE(engine->isOK());
    EXPECT_EQ(engine->lastError(), EBUSY);
    EXPECT_FALSE(engine->attention("AT"));
    EXPECT_TRUE(sim.received("modem").empty());
    // The refusal is not kept: once the claim is given up, the same engine gets the port.
    held.release();
    EXPECT_TRUE(engine->isOK());
}

// Logs one line as a program of its own and ends with 0 when it is in the user's log folder.
[[noreturn]] static void logAndCheckTheLogFile()
{
    // The environment has to be in place before the first log call, which settles where the log
    // goes.
    QTemporaryDir root;
    ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    ::setenv("HOME", "/home/tester", 1);
    ::unsetenv("XDG_DATA_HOME");
    // The log file takes its name from the last part of this path: corvilo-serial-test.log.
    char prog[] = "/usr/bin/corvilo-serial-test";
    char* argv[] = {prog, nullptr};
    LogInit(1, argv);
    logoutput("ERR", "SerialIOEngine.cpp", 42, "failed to open %s, cause %s", "/dev/ttyUSB9", "No such file");
    const QString path = serialLogFileName();
    QFile f(path);
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const bool ok = path.startsWith(root.path()) && path == corvilo::paths::userLogDir() + "/corvilo-serial-test.log"
                    && text.contains(":ERR:SerialIOEngine.cpp.42: failed to open /dev/ttyUSB9, cause No such file\n");
    // Goes to stderr because the death test shows the child's stderr when the check fails.
    std::fprintf(stderr, "log %s:\n%s\n", qPrintable(path), text.constData());
    // _Exit runs no destructors, so the directory has to be removed by hand.
    root.remove();
    std::_Exit(ok ? 0 : 1);
}

// The log is set up once per process, by whatever logs first: the check runs in a fresh one.
TEST(SerialEngineLogDeathTest, GoesToTheUserLogFolder)
{
    // The threadsafe style starts the test program anew for the child instead of just forking, so
    // a log set up earlier in this process is not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logAndCheckTheLogFile(), ::testing::ExitedWithCode(0), "");
}
