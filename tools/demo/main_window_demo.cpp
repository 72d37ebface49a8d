// The main window end to end: Corvilo itself on an X server of its own, with the modem simulator
// behind a umockdev test bed that shows the simulated Halvik TR620 as a plugged-in USB modem, the
// daemon (qxnetmgrd -f, simulated PPP backend) and one private bus as session and system bus. A
// driver on the same display connects and disconnects through the application's bus service and
// saves a picture of the screen in each state.
#include "main_window_demo.h"

#include "demo_environment.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <testsupport/testbed.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace demo {
namespace {

constexpr char kServiceName[] = "org.corvilo.QXCVLProfileModulName_sorvelat";
constexpr char kServicePath[] = "/org/corvilo/QXCVLProfileModulName_sorvelat";
// For calls without arguments made through QDBusInterface. dbusSend() uses a different interface
// name on the same service and path.
constexpr char kCommInterface[] = "org.corvilo.QXCVLExternalCommProtocol";
constexpr char kConnectionService[] = "org.corvilo.NetworkConnection";
constexpr char kConnectionPath[] = "/org/corvilo/NetworkConnection";
constexpr char kConnectionInterface[] = "org.corvilo.NetworkConnection";

// The simulated TR620: its SIM, its home network and its ports (data port ttyUSB1 on interface 1,
// message port ttyUSB3 on interface 3).
constexpr char kImsi[] = "262021234567890";
// The first five digits of the IMSI above. The stored profile and the hand-over both use it as the
// home operator, so the two constants have to change together.
constexpr char kHomeOperator[] = "26202";
// Kept as text because the leading zero counts. The transcript check at the end looks for the same
// digits, written out there once more.
constexpr char kPin[] = "0123";
constexpr unsigned kTR620 = 15330;
constexpr unsigned kTR620g = 15329;
constexpr unsigned kTR615 = 5110;

// The simulated model: the TR620, or the TR620g with its GPS ports (control ttyUSB4 on interface
// 5, NMEA ttyUSB5 on 9).
struct Model {
    // The model number written into the stored profile; it is separate from the USB product id in
    // `pid`.
    unsigned deviceId;
    const char* name;
    // The USB product id as hexadecimal text, in the form the test bed takes it.
    const char* pid;
    const char* product;
    // Adds the two GPS ports when the modem is plugged in.
    bool gps;
};
constexpr Model kModelTR620{kTR620, "Halvik TR620", "d0e1", "TR620", false};
constexpr Model kModelTR620g{kTR620g, "Halvik TR620g", "d103", "TR620g", true};
// A model that is switched off before the computer sleeps.
constexpr Model kModelTR615{kTR615, "Halvik TR615", "d0cf", "TR615", false};

// Serves three times: this process looks for it in LD_PRELOAD to see whether it has restarted
// itself, Corvilo is started with it, and the driver is told its name for programs it starts
// itself.
constexpr char kPreload[] = "libumockdev-preload.so.0";
// A sanitizer build runs under the preload (its leak check is left to the unit tests: the X and
// bus libraries keep their connections to the end).
constexpr char kAsanUnderPreload[] = "verify_asan_link_order=0:detect_leaks=0";

// Looks in the machine's own /dev. The test bed is made later, so its simulated ports cannot be
// mistaken for a real modem here.
QStringList modemPorts()
{
    QStringList found;
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& name : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System))
        found << dev.filePath(name);
    return found;
}

void explainRealDevice(const QStringList& ports)
{
    step(QStringLiteral("A modem seems to be plugged in (%1). The demo leaves it alone.").arg(ports.join(QStringLiteral(", "))));
    detail(QStringLiteral("To connect with it from the main window:"));
    detail(QStringLiteral("  1. start the daemon as root with the real PPP backend (pppd), on the system bus:"));
    detail(QStringLiteral("       sudo build/QXNetManagement/qxnetmgrd/qxnetmgrd -f"));
    detail(QStringLiteral("  2. start the main application with the build's plug-ins and share folder:"));
    detail(QStringLiteral("       CORVILO_PLUGIN_DIR=build/lib/corvilo/plugins CORVILO_SHARE_DIR=build/share/corvilo \\"));
    detail(QStringLiteral("       build/UserInterfaceLayer/Corvilo/Corvilo"));
    detail(QStringLiteral("     it finds the modem, asks the configurator for a profile when it has none, and"));
    detail(QStringLiteral("     connects and disconnects with its Connect button."));
    detail(QStringLiteral("To run the demo against the modem simulator anyway: bash scripts/demo.sh --simulator"));
}

// The share folder of the run: the build's staged files and the sources' resources.
bool makeShareFolder(const QString& share)
{
    if (!QDir().mkpath(share))
        return false;
    // Links the entries of a folder one by one, so that two folders can be merged into one share
    // folder without copying.
    auto linkEntries = [&share](const QString& from) {
        const QDir dir(from);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            // An entry that is already there is kept, so for a name found in both folders the one
            // linked first wins.
            if (!QFileInfo::exists(share + u'/' + name))
                QFile::link(dir.filePath(name), share + u'/' + name);
        }
    };
    // Linked before the build's staged files and therefore preferred where both have an entry of
    // the same name.
    linkEntries(QStringLiteral(CORVILO_DEMO_SHARE));
    linkEntries(QStringLiteral(CORVILO_DEMO_BUILD_SHARE));
    QFile::link(QStringLiteral(CORVILO_DEMO_STRINGS), share + QStringLiteral("/strings"));
    QFile::link(QStringLiteral(CORVILO_DEMO_SMS_IMAGES), share + QStringLiteral("/SMS"));
    // One file stands for the whole folder: without the application repository the run cannot go
    // on, and the caller reports it.
    return QFileInfo::exists(share + QStringLiteral("/corvilo_app_repository.plist"));
}

// A stand-in for pkexec: runs the command as this user (everything lies in the temporary root).
// With a record file it also notes each command there, and the update helper's install only
// counts as done (a user's test must not install a package on this machine).
bool makeLauncher(const QString& path, const QString& record = QString())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n");
    if (!record.isEmpty()) {
        // Writes one line per call with all arguments joined by spaces. The record is appended to,
        // so it keeps the order of the commands over the whole run.
        f.write("printf '%s\\n' \"$*\" >> '" + QFile::encodeName(record) + "'\n");
        // Matches a first argument that ends in /qxupdate-install, such as
        // /opt/x/qxupdate-install. The script then ends with 0 without running it; other commands
        // go on to the last line.
        f.write("case \"$1\" in */qxupdate-install) exit 0 ;; esac\n");
    }
    // "$@" keeps arguments with spaces in one piece, and exec makes the command's exit status that
    // of the launcher.
    f.write("exec \"$@\"\n");
    // Closed before it is made executable, so the whole script has been written out by the time
    // anyone can run it.
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Needs the environment's root to exist, as the store lies in it, and has to run before Corvilo
// starts so that the application finds a default profile.
bool storeProfile(const Model& model)
{
    using namespace qxnetworker;
    // Gives _ttyUSB1_262021234567890_HSDPA_UMTS_EDGE_GPRS: the data port, the IMSI and the
    // protocol with its slashes turned into underscores. The handed-over profile has the same
    // pattern with TR620 in place of the IMSI.
    const QString name = QStringLiteral("_ttyUSB1_%1_HSDPA_UMTS_EDGE_GPRS").arg(QLatin1String(kImsi));
    step(QStringLiteral("Storing the %1's connection profile \"%2\" (PIN %3) as the default profile")
             .arg(QLatin1String(model.product), name, QLatin1String(kPin)));
    try {
        QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
        {
            // The block ends the holder's life before the manager is released below.
            QXCVLProfileHolder p(manager->open(name));
            p->setNetwork(QStringLiteral("Brennvik"));
            // This port and the monitor port below must match those that plug() creates in
            // runMainWindowDemo; otherwise the profile would name ports the simulated modem does
            // not have.
            p->setDeviceName(QStringLiteral("ttyUSB1"));
            p->setMonitorDeviceName(QStringLiteral("ttyUSB3"));
            p->setProtocol(QStringLiteral("HSDPA/UMTS/EDGE/GPRS"));
            p->setAuthName(QStringLiteral("brennvik"));
            p->setAuthPasswd(QStringLiteral("brennvik"));  // the operator's public data login
            p->setDialNumber(QStringLiteral("*99#"));
            p->setModemName(QLatin1String(model.name));
            p->setCoreInitString(QStringLiteral("ATE1V1\r\n[CVL]AT+CMEE=1\r\n"));
            p->setConnectInitString(QStringLiteral("[LABEL_APN_LINE]\r\n"));
            p->setDeviceId(model.deviceId);
            p->setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""));
            p->setOperatorID(QLatin1String(kHomeOperator));
            p->setHomeProviderName(QStringLiteral("Brennvik"));
            p->setHomeOperatorID(QLatin1String(kHomeOperator));
            p->setPinNumber(QLatin1String(kPin));
            p->setIMSINumber(QLatin1String(kImsi));
            p->setIMEINumber(QStringLiteral("356789012345675"));
            manager->setDefault(p.get());
        }
        QXCVLProfilesManager::release(manager);
        detail(QStringLiteral("device ttyUSB1 (monitor ttyUSB3), model %1, IMSI %2, home operator %3, APN web.brennvik.de")
                   .arg(model.deviceId)
                   .arg(QLatin1String(kImsi), QLatin1String(kHomeOperator)));
        return true;
    } catch (const corvilo::QXException& e) {
        failure(QStringLiteral("profile store: %1").arg(QString::fromStdString(e.text())));
    } catch (int code) {
        // Plain int errors are not caught by the handler above and would otherwise leave this
        // function and the demo's orderly shutdown.
        failure(QStringLiteral("profile store error %1").arg(code));
    }
    return false;
}

// What the driver hears: the application's notifications and the daemon's connection status.
class Observer : public QObject {
    Q_OBJECT
public:
    // Collects from two sources: Corvilo's notifications through the notification centre, and the
    // daemon's StatusChanged signal directly from the bus. Each entry is printed as it comes and
    // kept for the waits in runMainWindowDemo.
    explicit Observer(const QDBusConnection& bus) : m_center(bus)
    {
        m_center.addObserver(this, QString(), QStringLiteral("corvilo_app"),
                             [this](const QString& name, const QString&, const QVariantMap&) {
                                 detail(QStringLiteral("notification %1").arg(name));
                                 notifications << name;
                             });
        // connect() is not const, so it is called on a copy; copies of a QDBusConnection refer to
        // the same connection. The slot is named by text, so its parameter types have to stay in
        // step with statusChanged() below.
        QDBusConnection(bus).connect(QLatin1String(kConnectionService), QLatin1String(kConnectionPath),
                                     QLatin1String(kConnectionInterface), QStringLiteral("StatusChanged"), this,
                                     SLOT(statusChanged(QString, int, int)));
    }
    // Not cleared during the run. That is enough because the started and the stopped notification
    // have different names.
    QStringList notifications;
    // Cleared by runMainWindowDemo before it disconnects, since the same numbers could otherwise
    // come from the connecting phase.
    QList<int> statuses;

public Q_SLOTS:
    void statusChanged(const QString& serviceId, int status, int pppStatus)
    {
        detail(QStringLiteral("daemon status of %1: %2 (PPP %3)").arg(serviceId).arg(status).arg(pppStatus));
        statuses << status;
    }

private:
    QXDistributedNotificationCenter m_center;
};

// The main window's status lines in the application's log, in order.
QStringList statusLines(const QString& logPath)
{
    QStringList out;
    // Keeps what follows the marker, which is 8 characters long: in "12:00 status: Ready" it
    // begins at 6, so the text from 14 on, "Ready", is taken.
    for (const QString& line : linesWith(logPath, {QStringLiteral("status: ")}))
        out << line.mid(line.indexOf(QLatin1String("status: ")) + 8);
    return out;
}

// The statuses appear in this order (others may come between them).
bool inOrder(const QStringList& seen, const QStringList& wanted)
{
    // The place from which the next status is searched. With seen A, B, C and wanted A, C it goes
    // from 0 to 1 and, after C is found at 2, to 3. With seen C, A the search for C after A finds
    // nothing, and the answer is false.
    qsizetype at = 0;
    for (const QString& w : wanted) {
        at = seen.indexOf(w, at);
        if (at < 0)
            return false;
        // Steps past the match, so one entry cannot stand for two equal wanted statuses.
        ++at;
    }
    return true;
}

// Runs dbus-send on the bus; (exit code, output).
std::pair<int, QString> dbusSend(const QString& address, const QString& method, const QStringList& args)
{
    QProcess p;
    // dbus-send writes error replies to its error output. Merging the two lets handOverProfile
    // read the text of an expected refusal as well as a normal answer.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                        QStringLiteral("--dest=") + QLatin1String(kServiceName), QLatin1String(kServicePath),
                        QStringLiteral("org.corvilo.QXCVL_TlvmComunicationProtokol.") + method}
                + args);
    // One minute for the program to end. If it does not, it is killed and the call reported as -1,
    // so that the caller sees an ordinary failure.
    if (!waitFor([&p] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("dbus-send did not end")};
    }
    // A crash also becomes -1, a value no normal exit gives, so callers need to look at the code
    // alone.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll()).trimmed()};
}

// The configurator's hand-over of a profile, through dbus-send as another program makes it: the
// modem's message port, no IMSI (the name takes the modem name), the TR620's model number. The
// profile is read back by its name: Corvilo's next network reading may make the SIM's own stored
// profile the default again, since this one names no IMSI.
bool handOverProfile(const QString& address)
{
    step(QStringLiteral("Handing over a profile as the configurator does (dbus-send, addProfileName)"));
    // The arguments go by position, each as type and value. An empty "string:" therefore has to
    // stay in its place, or all that follow would move up by one. The third one is the message
    // port ttyUSB3, not the data port.
    const QStringList args{
        QStringLiteral("string:Brennvik"), QStringLiteral("string:Brennvik"), QStringLiteral("string:ttyUSB3"),
        QStringLiteral("string:HSDPA/UMTS/EDGE/GPRS"), QStringLiteral("string:brennvik"), QStringLiteral("string:brennvik"),
        QStringLiteral("string:"), QStringLiteral("string:*99#"), QStringLiteral("uint32:7200"), QStringLiteral("uint32:1900"),
        QStringLiteral("string:TR620"), QStringLiteral("string:ATE1V1"), QStringLiteral("string:[LABEL_APN_LINE]"),
        QStringLiteral("uint32:%1").arg(kTR620), QStringLiteral("string:AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""),
        QStringLiteral("string:%1").arg(QLatin1String(kHomeOperator)), QStringLiteral("boolean:false"),
        QStringLiteral("string:Brennvik"), QStringLiteral("string:%1").arg(QLatin1String(kHomeOperator)),
        QStringLiteral("string:%1").arg(QLatin1String(kPin)), QStringLiteral("boolean:false"), QStringLiteral("string:"),
        QStringLiteral("string:356789012345675")};
    const auto [code, output] = dbusSend(address, QStringLiteral("addProfileName"), args);
    // Exit code 0 only says that a reply came. Whether the profile was taken is in the reply
    // itself, printed as "boolean true".
    if (code != 0 || !output.contains(QLatin1String("boolean true"))) {
        failure(QStringLiteral("the hand-over was not taken: %1").arg(output));
        return false;
    }
    using namespace qxnetworker;
    try {
        QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
        // Built from the port as handed over and the modem name, which stands where the IMSI would
        // be.
        const QString name = QStringLiteral("_ttyUSB3_TR620_HSDPA_UMTS_EDGE_GPRS");
        if (!manager->isProfileExists(name)) {
            QXCVLProfilesManager::release(manager);
            failure(QStringLiteral("the handed-over profile \"%1\" is not stored").arg(name));
            return false;
        }
        // Copied out of the profile so that the holder can go before the manager is released and
        // the values are still at hand for the comparison.
        QString device, monitor, pin;
        {
            QXCVLProfileHolder p(manager->open(name));
            device = p->getDeviceName();
            monitor = p->getMonitorDeviceName();
            pin = p->getPinNumber();
        }
        QXCVLProfilesManager::release(manager);
        detail(QStringLiteral("profile \"%1\": device %2, monitor device %3, PIN %4").arg(name, device, monitor, pin));
        // The hand-over named ttyUSB3 alone. The stored profile must have that as its monitor
        // device and the modem's data port ttyUSB1 as its device, so this tests that the port was
        // worked out on the way.
        if (device != QStringLiteral("ttyUSB1")
            || monitor != QStringLiteral("ttyUSB3") || pin != QLatin1String(kPin)) {
            failure(QStringLiteral("the stored profile differs from the hand-over"));
            return false;
        }
    } catch (const corvilo::QXException& e) {
        failure(QStringLiteral("profile store: %1").arg(QString::fromStdString(e.text())));
        return false;
    } catch (int code) {
        failure(QStringLiteral("profile store error %1").arg(code));
        return false;
    }
    // The type ends at the first colon, so the first value is ":1.5", which has the form of a
    // unique bus name.
    const auto [refused, why] = dbusSend(address, QStringLiteral("registerClient"),
                                         {QStringLiteral("string::1.5"), QStringLiteral("string:menu")});
    detail(QStringLiteral("registerClient: %1").arg(why));
    // Here the refusal is the right outcome: the test fails when the call succeeds or when the
    // error has another text.
    if (refused == 0 || !why.contains(QLatin1String("registerClient not implemented and not used"))) {
        failure(QStringLiteral("registerClient did not answer its error"));
        return false;
    }
    // Comes last because it leaves an error sheet on the window, which runMainWindowDemo
    // photographs after this function has returned.
    const auto [sent, answer] = dbusSend(address, QStringLiteral("sendLastErrorCode"),
                                         {QStringLiteral("uint32:77"), QStringLiteral("string:no SIM")});
    if (sent != 0 || !answer.contains(QLatin1String("boolean true"))) {
        failure(QStringLiteral("sendLastErrorCode: %1").arg(answer));
        return false;
    }
    detail(QStringLiteral("sendLastErrorCode: the configurator's error is shown"));
    return true;
}

// Needs the QGuiApplication to be running on the demo's own display; the picture then shows that X
// server and not the user's screen.
bool grabScreen(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // Window 0 stands for the whole screen, so dialogs and sheets are in the picture along with
    // the main window.
    const QPixmap shot = screen->grabWindow(0);
    return !shot.isNull() && shot.save(path, "PNG");
}

// A helper program of a user's run (window manager, accessibility bus); ended by its pid.
class Helper {
public:
    // Ends the program on every return of the function that owns the helper.
    ~Helper() { stop(); }
    bool start(const QString& program, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The helper's output is dropped, so no pipe has to be read while it runs.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Runs in the child before the program starts: the kernel sends it SIGTERM if the demo
        // dies, so a crash of the demo does not leave it behind.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program, args);
        return m_process.waitForStarted(10000);
    }
    void stop()
    {
        // Makes stop() harmless for a helper that was not started or has ended already, which
        // matters because the destructor calls it in any case.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // SIGTERM first, with five seconds to end in good order, then SIGKILL.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// Children left by the programs of the run (this process is their subreaper), ended by their pids.
void endOrphans()
{
    const QString self = QString::number(::getpid());
    // The first round sends SIGTERM and the second SIGKILL. When a leftover program ends, its own
    // children become children of this process, and those that turn up late are found in the
    // second round.
    for (int round = 0; round < 2; ++round) {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const int value = pid.toInt(&number);
            // Skips the entries of /proc that are no processes, such as "sys" or "self".
            if (!number)
                continue;
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            // A process may end between the listing and this open; it is then simply passed over.
            if (!status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : status.readAll().split('\n')) {
                // The line reads "PPid:", a tab and the number; dropping five characters and
                // trimming leaves the number, which is compared with this process's own. Only
                // direct children are ended, so other programs of the user are left alone.
                if (line.startsWith("PPid:") && line.mid(5).trimmed() == self.toLatin1()) {
                    ::kill(value, round == 0 ? SIGTERM : SIGKILL);
                    ::waitpid(value, nullptr, 0);
                }
            }
        }
    }
}

// What a driver program is told of the run.
QProcessEnvironment driverEnvironment(const QString& phase, const SimulatedEnvironment& env, const QString& outDir)
{
    // Used for both calls of the driver script, so that the preparation and the run see the same
    // folders. runDriver adds what exists only once Corvilo is running.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The Python program itself must see the real devices; the preload's name reaches it
    // separately, in CORVILO_TEST_PRELOAD.
    e.remove(QStringLiteral("LD_PRELOAD"));
    // "prepare" or "run": the same script is started once for each, and this tells it which part
    // to do.
    e.insert(QStringLiteral("CORVILO_TEST_PHASE"), phase);
    e.insert(QStringLiteral("CORVILO_TEST_OUT"), outDir);
    e.insert(QStringLiteral("CORVILO_TEST_ROOT"), env.root());
    e.insert(QStringLiteral("CORVILO_TEST_SHARE"), env.root() + QStringLiteral("/share"));
    // The same path that runMainWindowDemo gives to makeLauncher as its record; the two have to
    // agree for the driver to find the commands.
    e.insert(QStringLiteral("CORVILO_TEST_LAUNCHER_LOG"), env.root() + QStringLiteral("/launcher.log"));
    e.insert(QStringLiteral("CORVILO_TEST_TRANSCRIPT"), env.root() + QStringLiteral("/modemsim.log"));
    e.insert(QStringLiteral("CORVILO_TEST_MODEM_CONTROL"), env.modemControl());
    e.insert(QStringLiteral("CORVILO_TEST_DAEMON_LOG"), corvilo::paths::daemonLogFile());
    e.insert(QStringLiteral("CORVILO_TEST_APP"), QStringLiteral(CORVILO_DEMO_APP));
    e.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(CORVILO_DEMO_PYTHON));
    // Keeps Python from writing its compiled files next to the modules it imports.
    e.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    return e;
}

// Runs the driver in its "prepare" phase and waits for it. Anything but a normal end with 0 within
// a minute is a failure, and Corvilo is then not started.
bool prepareDriver(const QString& driver, const SimulatedEnvironment& env, const QString& outDir)
{
    QProcess p;
    p.setProcessEnvironment(driverEnvironment(QStringLiteral("prepare"), env, outDir));
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), {driver});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        failure(QStringLiteral("the driver's preparation failed: %1").arg(driver));
        // A program that did not start or ended with an error is not running any more; after a
        // time-out it still is and has to be killed.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return false;
    }
    return true;
}

// A user's test: the window manager and the accessibility bus on the display, then the driver
// program; its exit status.
int runDriver(const QString& driver, const QString& display, const SimulatedEnvironment& env, const QString& outDir,
              const QString& logPath, qint64 appPid, const QString& testbedRoot, const QString& usbControl,
              const std::function<bool()>& appRunning)
{
    step(QStringLiteral("Starting the window manager (openbox) and the accessibility bus"));
    // Both are ended by their destructors, whichever way this function returns, and they outlive
    // the driver process declared after them.
    Helper wm, a11y;
    if (!wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")})) {
        failure(QStringLiteral("cannot start openbox (package openbox)"));
        return 1;
    }
    if (!a11y.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")})) {
        failure(QStringLiteral("cannot start at-spi-bus-launcher (package at-spi2-core)"));
        return 1;
    }
    step(QStringLiteral("Driving Corvilo through its windows: %1").arg(driver));
    QProcess p;
    // Extends the common environment with the display, Corvilo's log and process id, and the test
    // bed, none of which the preparation phase is given.
    QProcessEnvironment e = driverEnvironment(QStringLiteral("run"), env, outDir);
    e.insert(QStringLiteral("DISPLAY"), display);
    e.insert(QStringLiteral("CORVILO_TEST_APP_LOG"), logPath);
    e.insert(QStringLiteral("CORVILO_TEST_APP_PID"), QString::number(appPid));
    // What a program started by the driver needs to see the plugged-in modem as Corvilo does.
    e.insert(QStringLiteral("CORVILO_TEST_PRELOAD"), QLatin1String(kPreload));
    e.insert(QStringLiteral("CORVILO_TEST_UMOCKDEV_DIR"), testbedRoot);
    e.insert(QStringLiteral("CORVILO_TEST_USB_CONTROL"), usbControl);
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p.start(QStringLiteral("/usr/bin/python3"), {driver});
    if (!p.waitForStarted(10000)) {
        failure(QStringLiteral("cannot start /usr/bin/python3 %1").arg(driver));
        return 1;
    }
    // The wait lasts up to ten minutes. During it this process also has to answer the driver's
    // "unplug" and "plug" commands, which come in through the event loop; a blocking
    // waitForFinished() would leave them without a reply.
    waitFor([&p] { return p.state() == QProcess::NotRunning; }, 600000);
    if (p.state() != QProcess::NotRunning) {
        failure(QStringLiteral("the driver did not end in time"));
        p.kill();
        p.waitForFinished(5000);
        return 1;
    }
    // A note and no failure, as a test may make Corvilo end. runMainWindowDemo judges afterwards
    // how it ended.
    if (!appRunning())
        detail(QStringLiteral("Corvilo ended during the run"));
    // The driver's own exit code is the result of the test; a crash has no useful code and counts
    // as 1.
    const int rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
    if (rc != 0)
        failure(QStringLiteral("the driver failed (exit %1)").arg(rc));
    return rc;
}

}  // namespace

// Runs in two passes: the first restarts the program under the umockdev preload, the second does
// the work. It then starts the X server, the simulated modem, bus and daemon, stores a profile,
// plugs in the test bed and starts Corvilo. With a driver script the script takes over; otherwise
// this function connects, disconnects and hands over a profile itself. Both ways meet again at the
// shutdown.
int runMainWindowDemo(int argc, char** argv, const MainWindowDemoOptions& options)
{
    // Checked first, so that with a modem plugged in nothing is started or changed.
    const QStringList ports = modemPorts();
    if (!ports.isEmpty() && !options.simulator) {
        explainRealDevice(ports);
        return 0;
    }
    // The test bed is made under the umockdev preload (it checks its devices through it): the
    // demo runs itself again with it. Only the application gets it from there on.
    if (!qgetenv("LD_PRELOAD").contains(kPreload)) {
        // Keeps what the user has preloaded already: "a.so" becomes "a.so
        // libumockdev-preload.so.0". An empty value gets no leading space.
        QByteArray preload = qgetenv("LD_PRELOAD");
        ::setenv("LD_PRELOAD", (preload.isEmpty() ? QByteArray(kPreload) : preload + ' ' + kPreload).constData(), 1);
        // Added at the end with a colon, the separator of this variable, so options that are set
        // already stay in it.
        QByteArray asan = qgetenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (asan.isEmpty() ? QByteArray(kAsanUnderPreload) : asan + ':' + kAsanUnderPreload).constData(), 1);
        ::execv("/proc/self/exe", argv);
        // execv returns only when it fails, so this is reached in no other case and errno still
        // has the reason.
        failure(QStringLiteral("cannot run itself again under the umockdev preload: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    ::unsetenv("LD_PRELOAD");
    // Has to follow the restart, because exec puts caught signals back to their default handling.
    // The preload stays loaded in this process, while the programs started from here on no longer
    // inherit it.
    installInterruptHandlers();
    step(QStringLiteral("Starting an X server of its own (Xvfb)"));
    XServer x;
    QString why;
    if (!x.start("1024x768", &why)) {
        failure(why);
        return 1;
    }
    detail(QStringLiteral("display %1").arg(x.display()));
    // Set before the QGuiApplication below, which connects to the display as it is constructed.
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);

    const QString outDir = options.outDir;
    QDir().mkpath(outDir);
    const QString connectedPng = outDir + QStringLiteral("/connected.png");
    const QString disconnectedPng = outDir + QStringLiteral("/disconnected.png");
    const QString logPath = outDir + QStringLiteral("/corvilo.log");
    const QString transcriptPath = outDir + QStringLiteral("/modemsim.log");
    const QString handOverPng = outDir + QStringLiteral("/configurator-error.png");
    // Pictures and logs of an earlier run must not pass for those of this one. The transcript has
    // a further reason: QFile::copy does not overwrite an existing file.
    for (const QString& old : {connectedPng, disconnectedPng, handOverPng, logPath, transcriptPath})
        QFile::remove(old);

    EnvironmentOptions envOptions;
    envOptions.scenarioFile =
        options.scenario.isEmpty() ? QStringLiteral(CORVILO_DEMO_SCENARIOS "/halvik-tr620.json") : options.scenario;
    // The model follows from the scenario's file name: halvik-tr620g.json gives the TR620g, a name
    // with tr615 the TR615, and any other the TR620. The test is case-sensitive.
    const QString scenarioName = QFileInfo(envOptions.scenarioFile).fileName();
    const Model& model = scenarioName.contains(QLatin1String("tr620g"))  ? kModelTR620g
                         : scenarioName.contains(QLatin1String("tr615")) ? kModelTR615
                                                                         : kModelTR620;
    const bool driven = !options.driver.isEmpty();
    // Programs that the run's programs leave behind come to this process, which ends them.
    if (driven)
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    envOptions.daemonProgram = QStringLiteral(CORVILO_DEMO_MAIN_DAEMON);
    // Corvilo's service and the daemon's are then on one private bus, where a single connection
    // can watch both.
    envOptions.busAsSessionBus = true;
    envOptions.verbose = options.verbose;
    envOptions.managerLog = driven;
    SimulatedEnvironment env(envOptions);
    // Each step needs the one before it, and the first failure stops the chain. The X server
    // started above is a local object and goes with the return.
    if (!env.makeRoot() || !env.startModem() || !env.startBus() || !env.startDaemon()) {
        failure(env.error());
        return 1;
    }
    const QString root = env.root();
    const QString share = root + QStringLiteral("/share");
    const QString launcher = root + QStringLiteral("/launcher");
    // The application looks for the daemon's process under the root's /proc.
    QFile::link(QStringLiteral("/proc"), root + QStringLiteral("/proc"));
    // With a driver the launcher keeps a record and holds back the update installation; without
    // one it runs every command as given.
    const QString launcherRecord = driven ? root + QStringLiteral("/launcher.log") : QString();
    if (!makeShareFolder(share) || !makeLauncher(launcher, launcherRecord)) {
        failure(QStringLiteral("cannot prepare the share folder and the launcher in %1").arg(root));
        return 1;
    }
    // This process's own environment is changed, so that Corvilo and the driver inherit the
    // values: theirs are made from it later with systemEnvironment().
    qputenv("CORVILO_SHARE_DIR", QFile::encodeName(share));
    qputenv("CORVILO_PLUGIN_DIR", CORVILO_DEMO_PLUGINS);
    qputenv("CORVILO_PRIVILEGED_LAUNCHER", QFile::encodeName(launcher));
    if (!storeProfile(model))
        return 1;
    // The driver prepares what its test needs in the root (an edition, files in the share
    // folder) before the application starts.
    if (driven && !prepareDriver(options.driver, env, outDir))
        return 1;

    step(QStringLiteral("Plugging the %1 into a umockdev test bed (ttyUSB1 on interface 1, ttyUSB3 on 3%2)")
             .arg(QLatin1String(model.name), model.gps ? QStringLiteral(", GPS control ttyUSB4 on 5, GPS ttyUSB5 on 9") : QString()));
    testsupport::Testbed bed;
    // Builds the device with its ports and returns its path in the test bed. It is a lambda
    // because the driver's "plug" command needs to do the same thing again later.
    auto plug = [&bed, &model] {
        const QString usb = bed.addUsb(QStringLiteral("1-2"), "0fce", model.pid, model.product, "Halvik");
        bed.addTty(usb, 3, QStringLiteral("ttyUSB3"));
        bed.addTty(usb, 1, QStringLiteral("ttyUSB1"));
        if (model.gps) {
            bed.addTty(usb, 5, QStringLiteral("ttyUSB4"));
            bed.addTty(usb, 9, QStringLiteral("ttyUSB5"));
        }
        return usb;
    };
    // Also the record of whether the modem is plugged in: empty means unplugged. The control
    // socket below tests and changes it.
    QString usb = plug();
    detail(QStringLiteral("%1 in %2").arg(usb, bed.root()));
    // A driver unplugs the modem's USB device and plugs it in again: one line, "unplug" or
    // "plug", on this socket; the reply is "OK" or "ERROR <why>".
    const QString usbControl = root + QStringLiteral("/usb.ctl");
    QLocalServer usbServer;
    // Without a driver the server does not listen, so the handlers connected below are never
    // called.
    if (driven && !usbServer.listen(usbControl)) {
        failure(QStringLiteral("cannot listen on %1: %2").arg(usbControl, usbServer.errorString()));
        return 1;
    }
    QObject::connect(&usbServer, &QLocalServer::newConnection, &usbServer, [&] {
        // Takes every connection that is waiting, and each socket deletes itself once its client
        // has gone.
        while (QLocalSocket* client = usbServer.nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [&, client] {
                // Data may arrive in pieces of any size. A part of a line stays in the buffer
                // until its end has come, and two lines that arrive together are both answered.
                while (client->canReadLine()) {
                    const QByteArray command = client->readLine().trimmed();
                    QByteArray reply = "OK\n";
                    // Checked against the present state: a second "unplug" in a row does nothing
                    // to the test bed and gets "ERROR unplug (unplugged)".
                    if (command == "unplug" && !usb.isEmpty()) {
                        bed.unplug(usb);
                        usb.clear();
                    } else if (command == "plug" && usb.isEmpty()) {
                        usb = plug();
                    } else {
                        reply = "ERROR " + command + (usb.isEmpty() ? " (unplugged)\n" : " (plugged)\n");
                    }
                    detail(QStringLiteral("USB control: %1 -> %2").arg(QString::fromLatin1(command),
                                                                       QString::fromLatin1(reply.trimmed())));
                    client->write(reply);
                    // Sends the reply on its way at once, as the driver may be waiting for it
                    // before its next step.
                    client->flush();
                }
            });
        }
    });

    step(QStringLiteral("Starting Corvilo on %1 under the umockdev preload; its log: %2").arg(x.display(), logPath));
    QProcess corvilo;
    // Taken after the qputenv calls above, so it carries the share folder, the plug-in folder and
    // the launcher of this run.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("LD_PRELOAD"), QLatin1String(kPreload));
    // Tells the preload where the test bed lies; without it the library would not show Corvilo the
    // simulated devices.
    e.insert(QStringLiteral("UMOCKDEV_DIR"), bed.root());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DISPLAY"), x.display());
    e.remove(QStringLiteral("CVL_ID"));
    // The driver works the windows through the accessibility bus. Qt otherwise offers its widgets
    // there only when it notices that assistive programs are in use.
    if (driven)
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    corvilo.setProcessEnvironment(e);
    corvilo.setProcessChannelMode(QProcess::MergedChannels);
    // Both output channels go to this file. It is read again at the end, where statusLines() takes
    // the window's status texts from it.
    corvilo.setStandardOutputFile(logPath);
    corvilo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    corvilo.start(QStringLiteral(CORVILO_DEMO_APP), {});
    if (!corvilo.waitForStarted(30000)) {
        failure(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(CORVILO_DEMO_APP), corvilo.errorString()));
        return 1;
    }
    detail(QStringLiteral("pid %1").arg(corvilo.processId()));

    int rc = 1;
    // The waits below begin with this test, so they end at once when Corvilo dies, and ask it
    // again afterwards: a wait that ended for that reason is a failure and not a success.
    auto running = [&corvilo] { return corvilo.state() == QProcess::Running; };
    if (driven) {
        // The driver's exit status becomes the result, and a bad end of Corvilo itself can still
        // turn it into a failure below.
        rc = runDriver(options.driver, x.display(), env, outDir, logPath, corvilo.processId(), bed.root(), usbControl,
                       running);
        // A program that ended during the run (as it does when the computer goes to sleep) ended cleanly.
        if (!running() && (corvilo.exitStatus() != QProcess::NormalExit || corvilo.exitCode() != 0)) {
            failure(QStringLiteral("Corvilo ended during the run with %1")
                        .arg(corvilo.exitStatus() == QProcess::NormalExit ? QStringLiteral("code %1").arg(corvilo.exitCode())
                                                                          : QStringLiteral("a crash")));
            rc = 1;
        }
    } else {
        // A named connection of its own to the private bus, so the default session connection is
        // not involved.
        QDBusConnection bus = QDBusConnection::connectToBus(env.busAddress(), QStringLiteral("demo-driver"));
        {
            Observer observer(bus);
            QDBusInterface service(QLatin1String(kServiceName), QLatin1String(kServicePath), QLatin1String(kCommInterface), bus);
            // Gives the first value of the reply, or an empty QVariant for an error. Its toBool()
            // is false, so the readiness poll can begin before the service is on the bus.
            auto call = [&service](const char* method) {
                QDBusMessage reply = service.call(QLatin1String(method));
                return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
            };
            auto failed = [&](const QString& what) {
                failure(what + (running() ? QString() : QStringLiteral(" (Corvilo ended; see %1)").arg(logPath)));
            };
            // Runs once; `break` serves as the way out of a failed step. rc is then still 1, and
            // the shared shutdown below is reached in every case.
            do {
                step(QStringLiteral("Waiting until Corvilo is ready for invocation (cvlIsReadyForInvocation)"));
                if (!waitFor([&] { return !running() || call("cvlIsReadyForInvocation").toBool(); }, 120000) || !running()) {
                    failed(QStringLiteral("Corvilo did not become ready"));
                    break;
                }
                step(QStringLiteral("invokeProcess: connect (the device is initialised first: PIN, registration)"));
                // The same method connects and, called again below, disconnects; what it does
                // depends on Corvilo's state at that time.
                call("invokeProcess");
                // Both sides have to agree, in either order: Corvilo's started notification and
                // status 2 from the daemon. Either one alone would not show that window and daemon
                // are in step.
                if (!waitFor([&] {
                        return !running()
                            || (observer.notifications.contains(QStringLiteral("QXCVLConnectionStartedNotification"))
                                && observer.statuses.contains(2));
                    }, 240000) || !running()) {
                    failed(QStringLiteral("no started notification and connected status"));
                    break;
                }
                // The window shows the new state on its next turns.
                waitFor([] { return false; }, 1500);
                if (!grabScreen(connectedPng)) {
                    failed(QStringLiteral("cannot save the screen"));
                    break;
                }
                step(QStringLiteral("Connected; the screen: %1").arg(connectedPng));

                step(QStringLiteral("invokeProcess: disconnect"));
                // Forgets the statuses seen while connecting, before the call and not after it, so
                // that the 0 awaited below can come only from this disconnect and is not lost if
                // it comes early.
                observer.statuses.clear();
                call("invokeProcess");
                if (!waitFor([&] {
                        return !running()
                            || (observer.notifications.contains(QStringLiteral("QXCVLConnectionStoppedNotification"))
                                && observer.statuses.contains(0));
                    }, 120000) || !running()) {
                    failed(QStringLiteral("no stopped notification and disconnected status"));
                    break;
                }
                // The condition is never true, so this is a plain pause of 1.5 seconds that gives
                // the window time to repaint before the picture.
                waitFor([] { return false; }, 1500);
                if (!grabScreen(disconnectedPng)) {
                    failed(QStringLiteral("cannot save the screen"));
                    break;
                }
                step(QStringLiteral("Disconnected; the screen: %1").arg(disconnectedPng));
                // Runs after the disconnect, because the stored profile and the error it sends
                // change what the window shows. The pause after it lets the error sheet appear.
                if (!handOverProfile(env.busAddress()))
                    break;
                waitFor([] { return false; }, 1500);
                if (!grabScreen(handOverPng)) {
                    failed(QStringLiteral("cannot save the screen"));
                    break;
                }
                step(QStringLiteral("The configurator's error sheet; the screen: %1").arg(handOverPng));
                // The one place where this branch sets success, so every step above must have
                // passed.
                rc = 0;
            } while (false);
        }
        // Comes after the block, when the observer and the interface object that used the
        // connection are gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("demo-driver"));
    }

    step(QStringLiteral("SIGTERM to Corvilo: it quits as by its Quit item"));
    // Corvilo may have ended on its own already; the branches above have then dealt with it and
    // there is nothing to stop.
    if (running()) {
        corvilo.terminate();
        // A minute to quit. Being killed, crashing or returning another code than 0 makes the
        // whole run a failure, even after a successful connection.
        if (!corvilo.waitForFinished(60000)) {
            failure(QStringLiteral("Corvilo did not end on SIGTERM; killed"));
            corvilo.kill();
            corvilo.waitForFinished(5000);
            rc = 1;
        } else if (corvilo.exitStatus() != QProcess::NormalExit || corvilo.exitCode() != 0) {
            failure(QStringLiteral("Corvilo ended with %1").arg(corvilo.exitStatus() == QProcess::NormalExit
                                                                     ? QStringLiteral("code %1").arg(corvilo.exitCode())
                                                                     : QStringLiteral("a crash")));
            rc = 1;
        } else {
            detail(QStringLiteral("Corvilo ended"));
        }
    }
    if (rc == 0 && !driven) {
        step(QStringLiteral("What the main window showed (its status line, from the log)"));
        const QStringList statuses = statusLines(logPath);
        detail(statuses.join(QStringLiteral(" | ")));
        // The stages the window has to pass through, in this order. inOrder() allows other texts
        // between them, so extra messages do no harm.
        const QStringList wanted{QStringLiteral("Initializing device..."), QStringLiteral("Ready"),
                                 QStringLiteral("Connect Initialization..."), QStringLiteral("Connected"),
                                 QStringLiteral("Disconnected")};
        if (!inOrder(statuses, wanted)) {
            failure(QStringLiteral("the status line did not show %1 in this order").arg(wanted.join(QStringLiteral(", "))));
            rc = 1;
        }
        step(QStringLiteral("What the modem received (the simulator's transcript %1)").arg(transcriptPath));
        // The transcript lies in the temporary root, so it is copied to the output folder before
        // shutDown().
        QFile::copy(env.root() + QStringLiteral("/modemsim.log"), transcriptPath);
        const struct {
            QStringList words;
            const char* what;
        } checks[] = {
            {{QStringLiteral("CPIN="), QStringLiteral("0123")}, "the PIN"},
            {{QStringLiteral("at+cgsms=3")}, "the SMS service over the packet domain"},
            {{QStringLiteral("CGDCONT=1"), QStringLiteral("web.brennvik.de")}, "the data context"},
            {{QStringLiteral("ATD*99#")}, "the dial command"},
        };
        // Goes through all rows even after one has failed, so a single run names everything the
        // modem did not receive. For the others the first matching line is printed.
        for (const auto& check : checks) {
            const QStringList found = linesWith(transcriptPath, check.words);
            if (found.isEmpty()) {
                failure(QStringLiteral("the modem never received %1 (%2)").arg(QLatin1String(check.what), check.words.join(u' ')));
                rc = 1;
            } else {
                detail(QStringLiteral("%1: %2").arg(QLatin1String(check.what), found.first()));
            }
        }
    }
    // An interrupt counts as failure in both modes, whatever the steps have returned.
    if (interrupted())
        rc = 1;
    if (rc != 0) {
        // Read before shutDown(), and only for a failed run.
        const QString tail = env.daemonTail();
        if (!tail.isEmpty())
            std::fprintf(stderr, "daemon output (last lines):\n%s\n", qPrintable(tail));
    }
    if (driven)
        QFile::copy(env.root() + QStringLiteral("/modemsim.log"), transcriptPath);
    // The environment goes down after Corvilo has ended, so the application does not lose its bus
    // and daemon while it quits.
    if (!env.shutDown())
        rc = 1;
    x.stop();
    // Only with a driver was this process made the subreaper. It comes after the regular shutdown,
    // so that Corvilo, the daemon and the X server have had their own orderly end first.
    if (driven)
        endOrphans();
    step(QStringLiteral("Corvilo's log: %1").arg(logPath));
    if (driven)
        step(rc == 0 ? QStringLiteral("Done: the user's test passed; its pictures are in %1").arg(outDir)
                     : QStringLiteral("The user's test failed; its pictures and the modem's transcript are in %1").arg(outDir));
    else if (rc == 0)
        step(QStringLiteral("Done: the main window connected and disconnected; pictures %1, %2 and %3")
                 .arg(connectedPng, disconnectedPng, handOverPng));
    else
        failure(QStringLiteral("the demo did not complete (see the messages above)"));
    return rc;
}

}  // namespace demo

#include "main_window_demo.moc"
