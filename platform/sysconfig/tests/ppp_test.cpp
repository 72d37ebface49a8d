// The PPP controller without a modem: the connect script, the dialogue, the pppd command and
// secrets file, and the pppd backend driven by recorded ip-up/ip-down events with a stand-in
// pppd program under a temporary root.
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/pppcontroller.h"
#include "corvilo/sysconfig/pppd.h"
#include "corvilo/sysconfig/pppscript.h"
#include "corvilo/sysconfig/resolver.h"

#include "testroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <testsupport/application.h>
#include <testsupport/pump.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>

using namespace corvilo::sysconfig;

namespace {

using testsupport::pumpUntil;

// QProcess and the sockets that carry events work through Qt's event machinery, so the launch test
// calls this before it starts anything. The parsing and command tests do without it.
void ensureApp()
{
    testsupport::ensureCoreApplication("corvilo_ppp_tests");
}

// An empty user or password leaves its key out of the PPP dictionary, so a call with just a device
// and a number describes a service without an account instead of one with empty credentials.
QVariantMap serviceOptions(const QString& device, const QString& number, const QString& user = {},
                           const QByteArray& password = {})
{
    QVariantMap ppp{{"CommRemoteAddress", number}};
    if (!user.isEmpty())
        ppp.insert("AuthName", user);
    if (!password.isEmpty())
        ppp.insert("AuthPassword", password);
    return {{"Interface", QVariantMap{{"DeviceName", device}, {"Type", "PPP"}}}, {"PPP", ppp}};
}

}  // namespace

TEST(ModemScriptTest, ParsesOnlyWellFormedDialogues)
{
    // The first row is a complete script, and the rows after it spoil one thing each, so a failure
    // names the rule that slipped. The NUL row passes the length 8 to keep the zero byte, since a
    // QByteArray made from the bare literal would end before it. The "too large" row pads with
    // '#', which starts a comment, so its size is wrong and not its directives.
    struct Case {
        const char* what;
        QByteArray text;
        bool ok;
    };
    const Case cases[] = {
        {"full", "# init\ntimeout 10\nabort BUSY\nsend AT+CGDCONT=1,\"IP\",\"internet\"\r\nexpect OK\nsend ATD\\T\nexpect CONNECT\n", true},
        {"unknown directive", "send AT\nexec /bin/sh\n", false},
        {"control character", QByteArray("send AT\x1b\n"), false},
        {"NUL", QByteArray("send AT\0\n", 8), false},
        {"timeout out of range", "timeout 0\nsend AT\n", false},
        {"nothing sent", "expect OK\n", false},
        {"missing text", "send\n", false},
        {"too large", "send AT\n" + QByteArray(ModemScript::kMaxSize, '#'), false},
        {"too many steps", QByteArray("send AT\n").repeated(ModemScript::kMaxSteps + 1), false},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(ModemScript::parse(c.text, &error).has_value(), c.ok) << c.what << ": " << error.toStdString();
    }
    auto s = ModemScript::parse(cases[0].text);
    ASSERT_TRUE(s);
    // The comment line makes no step: timeout, abort, send, expect, send and expect give six.
    // Index 2 is therefore the first send, and its text must come back without the carriage return
    // that ended the line.
    EXPECT_EQ(s->steps().size(), 6u);
    EXPECT_EQ(s->steps()[2].text, QByteArray("AT+CGDCONT=1,\"IP\",\"internet\""));
}

TEST(ModemScriptTest, DialogueOutcomes)
{
    // The field tickAt is the clock value for one later tick, with 0 meaning no tick. Dialogue and
    // replies both start at time 0, so 19999 and 20001 lie on either side of a limit of 20000: the
    // first is still running, the second has timed out.
    struct Case {
        const char* what;
        QByteArray replies;
        qint64 tickAt;
        ModemDialogue::Result result;
        PppCause cause;
    };
    const Case cases[] = {
        {"connect", "\r\nOK\r\n\r\nCONNECT 7200000\r\n", 0, ModemDialogue::Result::Connected, PppCause::None},
        {"echo is no reply", "AT\r\r\nOK\r\nATD*99***1#\r\r\nCONNECT\r\n", 0, ModemDialogue::Result::Connected,
         PppCause::None},
        {"error", "\r\nOK\r\n\r\nERROR\r\n", 0, ModemDialogue::Result::Failed, PppCause::ModemError},
        {"cme error", "\r\n+CME ERROR: 30\r\n", 0, ModemDialogue::Result::Failed, PppCause::ModemError},
        {"no carrier", "\r\nOK\r\n\r\nNO CARRIER\r\n", 0, ModemDialogue::Result::Failed, PppCause::NoCarrier},
        {"silence", "\r\nOK\r\n", 20001, ModemDialogue::Result::Failed, PppCause::Timeout},
        {"still waiting", "\r\nOK\r\n", 19999, ModemDialogue::Result::Running, PppCause::None},
    };
    for (const Case& c : cases) {
        ModemDialogue d(ModemScript::defaultScript(), "*99***1#");
        // The dialogue speaks first: begin() returns the bytes to send, and feed() returns
        // whatever the reply releases. The caller does the writing, which is why no modem or port
        // is needed here.
        EXPECT_EQ(d.begin(0), QByteArray("AT\r")) << c.what;
        // The reply arrives in two pieces; the dial follows the OK.
        QByteArray out = d.feed(c.replies.left(3), 0);
        // In the rows that open with a bare OK the first three bytes are "\r\nO", so the cut falls
        // inside the word. A dialogue that judged each piece by itself would miss the reply.
        out += d.feed(c.replies.mid(3), 0);
        // The +CME ERROR row has no OK and fails before the dial. For the others, out joins both
        // feeds, so equality also shows that the dial string was sent exactly once.
        if (c.replies.contains("OK")) {
            EXPECT_EQ(out, QByteArray("ATD*99***1#\r")) << c.what;
        }
        if (c.tickAt)
            d.tick(c.tickAt);
        EXPECT_EQ(d.result(), c.result) << c.what;
        EXPECT_EQ(d.cause(), c.cause) << c.what;
    }
}

// The expected list is compared as a whole, so a new, lost or moved argument fails here. The bad
// requests at the end each spoil one field: a device that climbs out of its folder, a number with
// a shell separator, a script with an unknown directive, and a service id with a space.
TEST(PppdBackendTest, CommandHasTheFixedArgumentsAndKeepsThePasswordInTheFile)
{
    // The password holds a double quote, a backslash followed by t, and a newline, which would end
    // or alter a quoted word in the options file if they were written as they are.
    PppStartRequest r{"5F2A-77", serviceOptions("ttyUSB0", "*99#", "web", "s3\"cr\\t\n"), "send AT\nexpect OK\n"};
    QString error;
    auto c = buildPppdCommand(r, "/run/corvilo/ppp/5F2A-77.options", &error);
    ASSERT_TRUE(c) << error.toStdString();
    const QStringList expected{"/dev/ttyUSB0", "460800", "nolock", "usepeerdns", "noipdefault", "defaultroute",
                               "noauth", "ipparam", "5F2A-77", "nodetach", "connect", pppDialerProgram(),
                               "ip-up-script", pppUpProgram(), "ip-down-script", pppDownProgram(), "ifname",
                               "cvlttyUSB0", "file", "/run/corvilo/ppp/5F2A-77.options"};
    EXPECT_EQ(c->arguments, expected);
    // pppd's idle option hangs up a quiet link, so it must not slip in for a request that doesn't
    // ask for it.
    EXPECT_FALSE(c->arguments.contains("idle"));
    // Neither the password nor the account name is on the command line that `ps` shows.
    for (const QString& a : c->arguments)
        EXPECT_FALSE(a.contains("s3") || a.contains("web")) << a.toStdString();
    EXPECT_TRUE(c->secretsFile.contains("user \"web\"\n")) << c->secretsFile.toStdString();
    // Traced through the escaping: the quote becomes \", the single backslash becomes two, and the
    // newline becomes the octal form \012, so the entry stays on one line of the file.
    EXPECT_TRUE(c->secretsFile.contains("password \"s3\\\"cr\\\\t\\012\"\n")) << c->secretsFile.toStdString();
    // The connect option is fixed text: nothing of the request reaches the shell pppd runs it with.
    EXPECT_FALSE(pppDialerProgram().contains(QRegularExpression("[^A-Za-z0-9/._-]")));
    // The number and the script reach the dialer through the environment, which lets the connect
    // option stay the same text for each request.
    EXPECT_TRUE(c->environment.contains("CORVILO_DIAL_NUMBER=*99#"));
    EXPECT_TRUE(c->environment.contains("CORVILO_CONNECT_SCRIPT=send AT\nexpect OK\n"));
    // A log file given: pppd writes there too, after the fixed arguments.
    r.logFile = "/var/lib/qxnetmgr/ppp/ppp-1000.log";
    auto logged = buildPppdCommand(r, "/run/corvilo/ppp/5F2A-77.options", &error);
    ASSERT_TRUE(logged) << error.toStdString();
    EXPECT_EQ(logged->arguments, (expected + QStringList{"logfile", "/var/lib/qxnetmgr/ppp/ppp-1000.log"}));

    // A hostile device name, dial number or script never makes a command.
    for (const PppStartRequest& bad :
         {PppStartRequest{"5F2A-77", serviceOptions("../../etc/passwd", "*99#"), {}},
          PppStartRequest{"5F2A-77", serviceOptions("ttyUSB0", "*99#; reboot"), {}},
          PppStartRequest{"5F2A-77", serviceOptions("ttyUSB0", "*99#"), "send AT\nrun rm -rf /\n"},
          PppStartRequest{"x y", serviceOptions("ttyUSB0", "*99#"), {}}})
        EXPECT_FALSE(buildPppdCommand(bad, "/x", &error)) << bad.serviceId.toStdString();
}

TEST(PppdBackendTest, RecordedEventsParseAndBadOnesAreRefused)
{
    const QByteArray up = "event=ip-up\ninterface=ppp0\ntty=/dev/ttyUSB0\nlocal=10.1.2.3\nremote=10.64.64.64\n"
                          "ipparam=5F2A-77\ndns1=193.189.244.225\ndns2=193.189.244.206\n";
    auto e = parsePppdEvent(up);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->up);
    EXPECT_EQ(e->interfaceName, "ppp0");
    EXPECT_EQ(e->serviceId, "5F2A-77");
    EXPECT_EQ(e->dns, QStringList({"193.189.244.225", "193.189.244.206"}));
    // Formatting the parsed event and parsing it again must keep the server list and its order,
    // because the helper and the controller use the two halves of this format.
    EXPECT_EQ(parsePppdEvent(formatPppdEvent(*e))->dns, e->dns);
    // In turn: an unknown event, an interface name with a path in it, a server that is more than
    // an address, and text without any key. One bad field refuses the whole event.
    for (const QByteArray& bad : {QByteArray("event=ip-sideways\ninterface=ppp0\nipparam=a\n"),
                                  QByteArray("event=ip-up\ninterface=ppp0/../x\nipparam=a\n"),
                                  QByteArray("event=ip-up\ninterface=ppp0\nipparam=a\ndns1=1.2.3.4; rm\n"),
                                  QByteArray("garbage")})
        EXPECT_FALSE(parsePppdEvent(bad)) << bad.toStdString();
}

// pppd itself is replaced by a script under the root that records how it was started.
TEST(PppdBackendTest, LaunchEventsAndExitDriveTheStatus)
{
    ensureApp();
    TestRoot root;
    auto resolver = std::make_shared<RecordedResolver>();
    // The live store is one object for the whole process, so values left by an earlier test are
    // cleared before the recording resolver is put in.
    LiveStore::instance().clear();
    LiveStore::instance().setResolver(resolver);
    ASSERT_TRUE(QDir().mkpath(root.path() + "/usr/sbin"));
    const QString fake = root.path() + "/usr/sbin/pppd";
    {
        // The inner scope closes the file before it is run. Until then its text may still sit in
        // the buffer, and Linux can refuse to execute a file that is open for writing.
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes the number file last, so once that file exists the arguments, mode and
        // secrets are complete. The sleep runs in the background under wait because a shell
        // handles a trap at once while waiting, but only afterwards with a foreground command. On
        // TERM it kills the sleep and exits with 5.
        f.write("#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
                "for last; do :; done\n"
                "stat -c %a \"$last\" > \"$dir/mode\"\n"
                "cat \"$last\" > \"$dir/secrets\"\n"
                "printf '%s' \"$CORVILO_DIAL_NUMBER\" > \"$dir/number\"\n"
                "trap 'kill $!; exit 5' TERM\n"
                "sleep 30 & wait\n");
    }
    ASSERT_TRUE(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    auto factory = std::make_unique<PppdFactory>();
    // The controller takes over the factory, so this plain pointer is kept to hand in events
    // directly. It is good only while the controller lives.
    PppdFactory* pppd = factory.get();
    PppController controller(std::move(factory));
    std::vector<std::pair<int, int>> seen;
    auto handle = controller.createConnection("5F2A-77", [&](const QString&, int s, int p) { seen.emplace_back(s, p); });
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->start(serviceOptions("ttyUSB0", "*99***1#", "web", "secret"))) << handle->errorString().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(root.path() + "/usr/sbin/number"); }));
    QFile args(root.path() + "/usr/sbin/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QByteArray argText = args.readAll();
    EXPECT_TRUE(argText.startsWith("/dev/ttyUSB0\n460800\nnolock\nusepeerdns\n")) << argText.toStdString();
    // The line's lock file is ours while pppd runs.
    QFile lock(root.path() + "/run/lock/LCK..ttyUSB0");
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    // The pid is padded on the left to ten characters: 1234 becomes six spaces, the number and a
    // newline. It is the pid of this process and not of pppd, which fits the nolock argument.
    EXPECT_EQ(lock.readAll(), QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
    EXPECT_FALSE(argText.contains("secret"));
    QFile mode(root.path() + "/usr/sbin/mode"), secrets(root.path() + "/usr/sbin/secrets");
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly) && secrets.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll().trimmed(), "600");
    EXPECT_TRUE(secrets.readAll().contains("password \"secret\""));
    // A running pppd is not yet a connection; the status stays here until the ip-up event comes.
    EXPECT_EQ(handle->status(), kPppConnecting);

    // pppd's ip-up step, as pppd runs it: our helper with pppd's arguments and DNS variables,
    // reaching the controller through the event socket.
    QProcess up;
    // Setting a process environment replaces all of it, so DNS1 goes into a copy of the current
    // one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DNS1", "193.189.244.225");
    up.setProcessEnvironment(env);
    up.start(CORVILO_PPP_UP_PATH, {"ppp0", "/dev/ttyUSB0", "460800", "10.1.2.3", "10.64.64.64", "5F2A-77"});
    // This wait runs no event loop. Whatever reaches this thread is handled in the pumpUntil
    // below.
    ASSERT_TRUE(up.waitForFinished(10000));
    EXPECT_EQ(up.exitCode(), 0);
    ASSERT_TRUE(pumpUntil([&] { return handle->status() == kPppConnected; }));
    EXPECT_EQ(handle->state().interfaceName, "ppp0");
    EXPECT_EQ(controller.linkForInterface("ppp0"), controller.linkForService("5F2A-77"));
    EXPECT_EQ(LiveStore::instance().value("State:/Network/Service/5F2A-77/PPP").toMap().value("InterfaceName"), "ppp0");
    EXPECT_EQ(resolver->current().value("5F2A-77"), QStringList{"193.189.244.225"});
    // An event for another service changes nothing.
    pppd->deliver(*parsePppdEvent("event=ip-down\ninterface=ppp1\nipparam=OTHER\n"));
    // For this service an ip-down would have begun the disconnect, so the id in ipparam decides
    // whose status moves.
    EXPECT_EQ(handle->status(), kPppConnected);

    QProcess down;
    down.start(CORVILO_PPP_DOWN_PATH, {"ppp0", "/dev/ttyUSB0", "460800", "10.1.2.3", "10.64.64.64", "5F2A-77"});
    ASSERT_TRUE(down.waitForFinished(10000));
    ASSERT_TRUE(pumpUntil([&] { return handle->status() == kPppDisconnecting; }));
    ASSERT_TRUE(handle->stop(true));
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back().first == kPppDisconnected; }));
    EXPECT_FALSE(QFileInfo::exists(pppRunDir() + "/5F2A-77.options"));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/run/lock/LCK..ttyUSB0"));
    EXPECT_FALSE(LiveStore::instance().value("State:/Network/Service/5F2A-77/PPP").isValid());
    EXPECT_TRUE(resolver->current().isEmpty());
    // The first number is the status: 1 connecting, 2 connected, 3 disconnecting, 0 disconnected.
    // The second tells steps within one status apart. Comparing the whole list also rules out
    // repeated notices and any from the other service's event.
    const std::vector<std::pair<int, int>> expected{{1, 1}, {1, 2}, {2, 8}, {3, 9}, {3, 10}, {0, 0}};
    EXPECT_EQ(seen, expected);
    // The store outlives this test, so the test's resolver is taken out again.
    LiveStore::instance().setResolver(nullptr);
}

// The flag outweighs the code: 16 alone is a lost line, but the same 16 after a requested stop is
// reported as Stopped.
TEST(PppdBackendTest, ExitCodesMapToCauses)
{
    EXPECT_EQ(pppdExitCause(8, false), PppCause::ModemError);
    EXPECT_EQ(pppdExitCause(16, false), PppCause::LineLost);
    EXPECT_EQ(pppdExitCause(19, false), PppCause::PeerFailed);
    EXPECT_EQ(pppdExitCause(1, false), PppCause::StartFailed);
    EXPECT_EQ(pppdExitCause(16, true), PppCause::Stopped);
}

TEST(PppdBackendTest, InterfaceNamesAreOursAndFitTheKernelsLimit)
{
    // The kernel allows 15 characters plus the ending NUL. Characters other than ASCII letters and
    // digits are dropped before the cut: the long name loses its underscores, and its first twelve
    // characters, ttyUSBverylo, fill the room left by the three of the prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "cvlttyUSB0"},
        {"ttyACM12", "cvlttyACM12"},
        {"rfcomm1", "cvlrfcomm1"},
        {"pts-7 \xc3\xa9x", "cvlpts7x"},
        {"ttyUSB_very_long_name_42", "cvlttyUSBverylo"},
    };
    for (const auto& [device, name] : cases)
        EXPECT_EQ(pppInterfaceName(QString::fromUtf8(device)), QLatin1String(name)) << device;
}
