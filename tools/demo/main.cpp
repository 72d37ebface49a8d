// corvilo-demo: without options, a new user's first run through the windows (firstrun_demo.cpp
// and its driver firstrun_driver.py). With --hand-over, the main window with a stored profile and
// the configurator's hand-over by dbus-send (main_window_demo.cpp). With --cli, one connection
// through the whole system without the main application: a profile in the profile store, the
// device kit's ground and connect initialisation (which writes the connect script), then the
// client library's plain functions: is-connected, start, the status listener, statistics, stop.
//
// Without a plugged-in modem everything runs in a temporary root against the modem simulator,
// with a private bus and the daemon in the foreground (simulated PPP backend). With a modem it
// only says how to use it, unless --device names it.
#include "demo_environment.h"
#include "firstrun_demo.h"
#include "main_window_demo.h"

#include "QXGsmKit/SerialGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXNetStatistics.h"
#include "QXNetWorker/QXNetWorker.h"

#include "corvilo/clock.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

using namespace demo;

namespace {

// Parameter ids and property bits of the daemon's requests.
constexpr uint32_t kProvider = 1, kDevice = 2, kAuthName = 3, kAuthPassword = 4, kDialNumber = 7, kServiceId = 11,
                   kConnectScript = 14, kDeviceDescription = 26;
// The is-connected, connect and disconnect requests here set this property to 1 before
// execCommand, since the code goes on to use the status that comes back and, for connect, the
// returned service id.
constexpr uint32_t kReplyWanted = 1;

// The ground initialisation string of the kit ("[CVL]" separates the commands).
const char kCoreInit[] = "ATE1;V1\r\n[CVL]AT&F\r\n[CVL]AT+CMEE=1\r\n";
// The bracketed label stands where the data context command belongs. prepareModem hands the kit
// this string together with a replacement keyed by qxgsm::kApnLineLabel.
const char kConnectInit[] = "ATZ\r\n[CVL][LABEL_APN_LINE]\r\n";

// runCli fills this from the options and the environment, and storeProfile then overwrites part of
// it with what the store gives back. From there on prepareModem and connectAndDisconnect read it
// as const.
struct Settings {
    QString device;
    QString profileName;
    QString provider;
    // Not read back from the store like the other connection values: it goes into the profile
    // inside the data context command, and prepareModem builds the same command from this field
    // again.
    QString apn;
    QString dialNumber;
    QString user;
    QString password;
    QString pin;
    // runCli accepts 0 to 3600. The waiting time is computed in int milliseconds, and the largest
    // value, 3600 * 1000 + 1000 = 3601000, fits easily.
    int seconds = 5;
    bool linkHasInterface = true;  // the link gets an interface session and statistics
    // Stays false with --device, so setDefault is not called there and the profile is opened by
    // its name instead.
    bool makeDefault = false;
};

// The numbers are those the status listener reports; connectAndDisconnect decides by 2, 0 and -1.
// A number without a text here is still printed, for example "status 7".
QString connectionStatusText(int status)
{
    switch (status) {
    case -1: return QStringLiteral("invalid");
    case 0: return QStringLiteral("disconnected");
    case 1: return QStringLiteral("connecting");
    case 2: return QStringLiteral("connected");
    case 3: return QStringLiteral("disconnecting");
    default: return QStringLiteral("status %1").arg(status);
    }
}

// These are results of the is-connected request, a different set from the status events above: 0
// means connected here but disconnected there. connectAndDisconnect decides by 0, 11 and 12.
QString isConnectedText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("0: connected, the link has its interface session");
    case 11: return QStringLiteral("11: no connection");
    case 12: return QStringLiteral("12: the daemon cannot be reached");
    case 21: return QStringLiteral("21: connection started, its link has no interface session yet");
    default: return QStringLiteral("%1").arg(status);
    }
}

// Gives an empty string when the library has no error text, so callers can put the result into a
// message without testing for null.
QString lastError()
{
    const char* e = getLastError();
    return e ? QString::fromUtf8(e) : QString();
}

// Takes over a string the client library allocated: the text is copied first and the memory then
// freed with std::free, so the pointer must come from malloc or its relatives and must not be used
// afterwards. Null gives an empty string, and free ignores it.
QString takeString(char* s)
{
    const QString out = s ? QString::fromUtf8(s) : QString();
    std::free(s);
    return out;
}

// The status events of one connection, as the listener delivers them on the event loop.
struct StatusLog {
    // Kept in order of arrival, newest at the end. The waits in connectAndDisconnect look at the
    // newest entry through last().
    std::vector<int> statuses;
    // Static because the listener record takes a plain function pointer. The way back to the
    // object is the record's context field, which connectAndDisconnect sets to the address of its
    // log.
    static void callback(QXNetBaseListener* record)
    {
        auto* log = static_cast<StatusLog*>(record->context);
        log->statuses.push_back(record->status);
        detail(QStringLiteral("status event: %1 (PPP phase %2)")
                   .arg(connectionStatusText(record->status))
                   .arg(record->pppStatus));
    }
    // Compares the newest event alone: after 1, 2 it is true for 2 and false for 1, and after a
    // further 3 it is false for 2 as well. Before the first event it is false for every status.
    bool last(int status) const { return !statuses.empty() && statuses.back() == status; }
};

// Asks the daemon by service id when one is given, otherwise by device name. The device form
// serves before a connection exists and after it has been stopped; the quiet form is for polling,
// which would otherwise print a line at each turn.
int checkIsConnected(const QString& device, const QString& serviceId = {}, bool quiet = false)
{
    QXNetCommandRef c = getIsConnectedCommand();
    if (serviceId.isEmpty())
        addStringParam(c, kDevice, device.toUtf8().constData());
    else
        addStringParam(c, kServiceId, serviceId.toUtf8().constData());
    setProperty(c, kReplyWanted, 1);
    const int status = execCommand(c);
    // The status is a plain number held in a local variable, so the command can be released before
    // it is reported.
    releaseCommand(c);
    if (!quiet)
        detail(QStringLiteral("is-connected: %1").arg(isConnectedText(status)));
    return status;
}

// Events of the kit arrive on its threads; the main thread takes them from here.
class KitEvents {
public:
    // The returned function runs on the kit's threads, so it does no more than queue the number
    // under the lock. Printing and deciding are left to drain() on the main thread.
    qxgsm::QXGsmListener listener()
    {
        return [this](qxgsm::QXGsmStatusEvents event, void*, const QVariantList&) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        };
    }
    // Prints the events that came; the end event of the operation, or 0.
    int drain()
    {
        std::vector<int> events;
        {
            std::lock_guard lock(m_mutex);
            // Swapping empties the shared queue in one short step. The texts are then printed
            // without the lock, so a kit thread that reports another event does not wait for the
            // output.
            events.swap(m_events);
        }
        // Goes through the whole batch even after an end event, so later events are printed too.
        // If a batch held two end events, the later one would be returned.
        for (int e : events) {
            detail(QStringLiteral("kit event %1: %2").arg(e).arg(eventText(e)));
            if (qxgsm::isOperationEndEvent(e))
                m_end = e;
        }
        // Returns the remembered end event even when this call found nothing new, until reset()
        // clears it.
        return m_end;
    }
    // Needs no lock because m_end is touched by drain() and reset(), not by the listener function.
    void reset() { m_end = 0; }

private:
    // Numbers without a text of their own become "event"; drain() prints the number beside it, so
    // the output still tells them apart.
    static QString eventText(int e)
    {
        switch (e) {
        case 1: return QStringLiteral("initialising the device");
        case 2: return QStringLiteral("antenna on");
        case 3: return QStringLiteral("searching the network");
        case 4: return QStringLiteral("registered, roaming");
        case 5: return QStringLiteral("registered, home network");
        case 7: return QStringLiteral("finished");
        case 9: return QStringLiteral("network not found");
        case 10: return QStringLiteral("ground initialisation finished");
        case 11: return QStringLiteral("time-out");
        case 12: return QStringLiteral("error");
        case 14: return QStringLiteral("accessing the SIM");
        case 16: return QStringLiteral("operation started");
        case 18: return QStringLiteral("no SIM");
        case 19: return QStringLiteral("device busy");
        default: return QStringLiteral("event");
        }
    }
    std::mutex m_mutex;
    // Shared between the kit's threads, which append, and the main thread, which swaps it out;
    // both hold m_mutex while they do.
    std::vector<int> m_events;
    // Zero stands for "not ended yet", which is why runKitOperation can wait for a value other
    // than 0.
    int m_end = 0;
};

// Turns an asynchronous kit operation into a blocking call with a yes or no answer. `start` says
// whether the operation began; its outcome arrives later as events, which are drained while
// waiting. A refused start, a time-out and an end event other than "finished" each print their own
// message and give false.
bool runKitOperation(KitEvents& events, const std::function<bool()>& start, int timeoutMs)
{
    // The two operations of prepareModem share one KitEvents. Without this, the end event of the
    // ground initialisation would still be remembered and the connect initialisation would count
    // as finished at its first drain.
    events.reset();
    if (!start()) {
        failure(QStringLiteral("the device kit refused to start the operation"));
        return false;
    }
    int end = 0;
    // The condition stores the event number as it tests it, so the code below can tell how the
    // operation ended.
    if (!waitFor([&] { return (end = events.drain()) != 0; }, timeoutMs)) {
        failure(QStringLiteral("the device kit did not finish in time"));
        return false;
    }
    if (end != qxgsm::QXGsmEventFinished) {
        failure(QStringLiteral("the device kit ended with event %1").arg(end));
        return false;
    }
    return true;
}

// Writes the profile, makes it the default when asked, and reads the values back from the store.
bool storeProfile(Settings& s)
{
    using namespace qxnetworker;
    step(QStringLiteral("Storing the connection profile \"%1\" in the profile store %2")
             .arg(s.profileName, corvilo::paths::userRepositoryFile()));
    try {
        QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
        {
            // This holder lives in a block of its own, so it is gone before the profile is opened
            // a second time for reading back.
            QXCVLProfileHolder p(manager->open(s.profileName));
            p->setDeviceName(s.device);
            p->setModemName(QStringLiteral("Corvilo demo modem"));
            p->setNetwork(s.provider);
            p->setDialNumber(s.dialNumber);
            p->setAuthName(s.user);
            p->setAuthPasswd(s.password);
            p->setPinNumber(s.pin);
            p->setCoreInitString(QString::fromLatin1(kCoreInit));
            p->setConnectInitString(QString::fromLatin1(kConnectInit));
            // For the default access point this gives AT+CGDCONT=1,"IP","web.brennvik.de".
            // prepareModem builds the same line for the connect script, so a change to one belongs
            // in the other too.
            p->setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"%1\"").arg(s.apn));
            // The default is set while the holder is still open, as setDefault takes the profile
            // object itself.
            if (s.makeDefault)
                manager->setDefault(p.get());
        }
        // What the connection uses comes from the store.
        QXCVLProfileHolder p(s.makeDefault ? manager->open() : manager->open(s.profileName));
        // From here the settings hold the store's values and no longer the command line's, so the
        // later steps show that the profile was written and can be read.
        s.device = p->getDeviceName();
        s.provider = p->getNetwork();
        s.dialNumber = p->getDialNumber();
        s.user = p->getAuthName();
        s.password = p->getAuthPasswd();
        s.pin = p->getPinNumber();
        // The password and the PIN are left out of this line on purpose of the output: it shows
        // what identifies the connection.
        detail(QStringLiteral("%1profile \"%2\": provider %3, device %4, dial %5, user %6, data context %7")
                   .arg(s.makeDefault ? QStringLiteral("default ") : QString(), p->getProfileName(), s.provider,
                        s.device, s.dialNumber, s.user, p->getGPRSSetupString()));
        return true;
    } catch (const corvilo::QXException& e) {
        failure(QStringLiteral("profile store: %1").arg(QString::fromStdString(e.text())));
    } catch (int code) {
        // A thrown int does not match the handler above. Without this one it would leave runCli
        // and skip the shutdown at its end.
        failure(QStringLiteral("profile store error %1").arg(code));
    }
    return false;
}

// The kit readies the modem and writes the connect script; its path, or empty.
QString prepareModem(const Settings& s)
{
    qxgsm::SerialGsmKit kit;
    KitEvents events;
    step(QStringLiteral("Device kit: ground initialisation of %1 (PIN, network registration)").arg(s.device));
    // An empty PIN is passed as "no PIN" and not as an empty text, which is the case with --device
    // when the environment variable is not set.
    if (!kit.setPin(s.pin.isEmpty() ? std::nullopt : std::optional<QString>(s.pin))) {
        failure(QStringLiteral("the PIN must be 4 to 8 digits"));
        return {};
    }
    // Ground initialisation comes first, as it enters the PIN and waits for the network; it gets
    // two minutes, twice the time of the connect initialisation below.
    if (!runKitOperation(
            events,
            [&] { return kit.startGroundInitEx(0, s.device, QString::fromLatin1(kCoreInit), events.listener(), nullptr); },
            120000))
        return {};
    step(QStringLiteral("Device kit: connect initialisation (data context), writing the connect script"));
    // The kit receives the address of this variable, so it has to live through the whole wait
    // below and not just through the call that starts the operation.
    QString scriptPath;
    // Maps the label to the command that takes its place, for example
    // AT+CGDCONT=1,"IP","web.brennvik.de" with the default access point.
    const QMap<QString, QString> replacements{
        {QString::fromLatin1(qxgsm::kApnLineLabel), QStringLiteral("AT+CGDCONT=1,\"IP\",\"%1\"").arg(s.apn)}};
    if (!runKitOperation(
            events,
            [&] {
                return kit.startConnectInitEx(0, s.device, QString::fromLatin1(kConnectInit), replacements,
                                              events.listener(), nullptr, &scriptPath);
            },
            60000))
        return {};
    detail(QStringLiteral("connect script %1:").arg(scriptPath));
    QFile f(scriptPath);
    // The listing is for the reader of the output. If the file cannot be opened, it is left out
    // and the path is still returned.
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            // A text that ends in a line break splits into one empty piece more at the end:
            // "a\nb\n" gives "a", "b" and "". Empty pieces are not printed.
            if (!line.isEmpty())
                detail(QStringLiteral("  %1").arg(QString::fromUtf8(line)));
        }
    }
    // The daemon dials on the same port: the kit lets go of it first.
    waitFor([&] { return kit.numberOfPorts() == 0; }, 10000);
    // runCli takes an empty path as failure and then does not try to connect.
    return scriptPath;
}

// Reads a snapshot through the library's row handle and lets the library format sizes, speeds and
// times. Those texts, the interface name and the session id are allocated strings, hence
// takeString around each of them.
void printStatistics(const QString& device)
{
    QXNetDataRef rows = readCurrentSessionStaticsticsShapshot(device.toUtf8().constData());
    // Without rows there is nothing to release, so the early return leaves no handle behind. It is
    // not treated as an error of the run.
    if (!rows) {
        detail(QStringLiteral("statistics: none (%1)").arg(lastError()));
        return;
    }
    const double start = readStartSessionTime(rows);
    const double stop = readStopSessionTime(rows);
    const QString in = takeString(getStringBytes(static_cast<float>(readTotalIn(rows))));
    const QString out = takeString(getStringBytes(static_cast<float>(readTotalOut(rows))));
    const QString speedIn = takeString(getStringBPS(readSpeedIn(rows)));
    const QString speedOut = takeString(getStringBPS(readSpeedOut(rows)));
    // A running session has no stop time yet: its time runs until now.
    const double now = corvilo::toAbsoluteTime(QDateTime::currentDateTimeUtc());
    // With start 1000, stop 0 and now 1005 the end is 1005 and the session has run 5 seconds. With
    // stop 1003 the end is 1003, whatever the clock says.
    const double end = stop > start ? stop : now;
    // A missing start time, or an end that is not after the start, counts as 0.0. Otherwise a
    // start of 0 would show the whole time since the clock's origin as the session's length.
    const QString time = takeString(getStringTimeInterval(start > 0 && end > start ? end - start : 0.0));
    const QString ifName = takeString(readIfName(rows));
    const QString session = takeString(readSessionUUID(rows));
    step(QStringLiteral("Statistics of the current session"));
    detail(QStringLiteral("session %1 on %2: time %3, received %4, sent %5, speed in %6/s, out %7/s")
               .arg(session, ifName, time, in, out, speedIn, speedOut));
    // Comes after the last read, since all the values above are taken through this handle.
    releaseDataHandler(rows);
}

// The connection through the plain functions. 0 on success.
int connectAndDisconnect(const Settings& s, const QString& scriptPath)
{
    step(QStringLiteral("Client: is %1 connected?").arg(s.device));
    // Only 12 ends the run here. A result of 11 is what one expects before the start, and other
    // answers are printed by the call itself.
    if (checkIsConnected(s.device) == 12) {
        failure(QStringLiteral("the daemon cannot be reached: %1").arg(lastError()));
        return 1;
    }

    step(QStringLiteral("Client: starting the connection (provider %1, device %2, dial %3)")
             .arg(s.provider, s.device, s.dialNumber));
    QXNetCommandRef start = getConnectCommand();
    addStringParam(start, kProvider, s.provider.toUtf8().constData());
    addStringParam(start, kDevice, s.device.toUtf8().constData());
    addStringParam(start, kAuthName, s.user.toUtf8().constData());
    addStringParam(start, kAuthPassword, s.password.toUtf8().constData());
    addStringParam(start, kDialNumber, s.dialNumber.toUtf8().constData());
    // A path is encoded as a file name and not with toUtf8 like the other texts, so that it
    // matches the name QFile uses for the same file.
    addStringParam(start, kConnectScript, QFile::encodeName(scriptPath).constData());
    addStringParam(start, kDeviceDescription, "Corvilo demo modem");
    setProperty(start, kReplyWanted, 1);
    const int started = execCommand(start);
    // The service id belongs to the command, so it has to be fetched before the command is
    // released.
    const QString serviceId = takeString(getReturnString(start));
    releaseCommand(start);
    // A zero result with an empty id is a failure too: the listener, the checks by id and the stop
    // request all need the id to name this connection.
    if (started != 0 || serviceId.isEmpty()) {
        failure(QStringLiteral("the start request gave %1: %2").arg(started).arg(lastError()));
        return 1;
    }
    detail(QStringLiteral("started; service id %1").arg(serviceId));

    // Declared before the record and the guard below. Locals go in reverse order, so the listener
    // is removed first and the record and the log it writes to disappear after that.
    StatusLog log;
    // The last field is the context that StatusLog::callback casts back to a StatusLog, so it must
    // stay the address of such an object.
    QXNetBaseListener record{0, 0, &StatusLog::callback, 0, &log};
    QXNetListenerRef listener = addConnectionStatusListener(serviceId.toUtf8().constData(), &record);
    if (!listener) {
        failure(QStringLiteral("no status listener: the system bus cannot be reached"));
        return 1;
    }
    // Removes the listener on every way out of this function, including the early returns after
    // the stop request.
    struct Remove {
        QXNetListenerRef h;
        ~Remove() { removeConnectionStatusListener(h); }
    } remove{listener};
    detail(QStringLiteral("listening to the connection's status events"));
    checkIsConnected(s.device, serviceId);

    int rc = 0;
    step(QStringLiteral("Waiting for the link to come up"));
    // A link that came up before the listener was installed shows in its interface session.
    bool upBeforeListener = false;
    QElapsedTimer waiting;
    waiting.start();
    // Ends on success and on failure alike, so `ended` alone does not mean that the link is up;
    // the test after the wait sorts this out.
    const bool ended = waitFor(
        [&] {
            // Statuses 0 and -1 also end the wait, so a connection that fails early is reported at
            // once and not after 90 seconds.
            if (log.last(2) || log.last(0) || log.last(-1))
                return true;
            // For the first three seconds the events alone decide. After that the daemon is asked
            // as well, but only when the link gets an interface session, because the answer 0
            // stands for exactly that.
            if (waiting.elapsed() < 3000 || !s.linkHasInterface)
                return false;
            upBeforeListener = checkIsConnected(s.device, serviceId, true) == 0;
            return upBeforeListener;
        },
        90000);
    if (upBeforeListener)
        detail(QStringLiteral("the link came up before the listener was installed"));
    // With the events 1, 0 the wait has ended but the newest status is not 2, so this is a
    // failure. A link found by asking the daemon passes even if the log is empty.
    if (!ended || !(log.last(2) || upBeforeListener)) {
        failure(QStringLiteral("the link did not come up"));
        // No return here: the code goes on to the stop request, so a half-started connection is
        // not left with the daemon.
        rc = 1;
    } else {
        if (s.linkHasInterface) {
            // The daemon opens the interface session on its next check.
            if (!waitFor([&] { return checkIsConnected(s.device, serviceId, true) == 0; }, 30000)) {
                failure(QStringLiteral("the link got no interface session"));
                // The failure is remembered and the run continues, so the connection is still
                // held, reported and stopped in the normal way.
                rc = 1;
            }
        }
        checkIsConnected(s.device, serviceId);
        step(QStringLiteral("Connected; keeping the connection for %1 s").arg(s.seconds));
        QElapsedTimer held;
        held.start();
        // The time-out is one second longer than the holding time, so the condition ends the wait:
        // for 5 seconds it is met at 5000 ms, with the limit at 6000 ms.
        waitFor([&] { return held.elapsed() >= s.seconds * 1000; }, s.seconds * 1000 + 1000);
        if (s.linkHasInterface)
            printStatistics(s.device);
        else
            detail(QStringLiteral("no statistics: the simulated link has no interface without root"));
    }

    step(QStringLiteral("Client: stopping the connection"));
    // Stops by service id and not by device name, so the request names the connection started
    // above.
    QXNetCommandRef stop = getDisconnectCommand();
    addStringParam(stop, kServiceId, serviceId.toUtf8().constData());
    setProperty(stop, kReplyWanted, 1);
    const int stopped = execCommand(stop);
    releaseCommand(stop);
    // Gives 1 in either case; the message is left out when an earlier failure has been reported
    // already.
    if (stopped != 0) {
        // A link that failed on its own is gone already.
        if (rc == 0)
            failure(QStringLiteral("the stop request gave %1: %2").arg(stopped).arg(lastError()));
        return 1;
    }
    // The stop request being accepted is not the end of the connection. The guard above is still
    // alive, so the closing event can reach the log during this wait.
    if (!waitFor([&] { return log.last(0) || log.last(-1); }, 60000)) {
        failure(QStringLiteral("no \"disconnected\" event arrived"));
        return 1;
    }
    // Asks by device and not by id, as at the beginning: 11 shows that no connection is left on
    // this device.
    if (checkIsConnected(s.device) != 11) {
        failure(QStringLiteral("the daemon still knows the connection"));
        return 1;
    }
    // Still 1 when the link did not come up or got no session, even though stopping it worked.
    return rc;
}

// Serial ports of plugged-in USB modems.
QStringList modemPorts()
{
    QStringList found;
    const QDir dev(corvilo::paths::system(QStringLiteral("/dev")));
    // Device nodes are neither regular files nor folders, so QDir::System is needed for them to be
    // listed.
    for (const QString& name : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System))
        found << dev.filePath(name);
    return found;
}

// The list must not be empty, as its first entry is used in the command shown; runCli calls this
// after testing for that.
void explainRealDevice(const QStringList& ports)
{
    step(QStringLiteral("A modem seems to be plugged in (%1). The demo leaves it alone.").arg(ports.join(QStringLiteral(", "))));
    // Shortens /dev/ttyUSB0 to ttyUSB0, the form the --device option takes.
    const QString name = QFileInfo(ports.first()).fileName();
    detail(QStringLiteral("To connect with the real device:"));
    detail(QStringLiteral("  1. start the daemon as root with the real PPP backend (pppd), on the system bus:"));
    detail(QStringLiteral("       sudo build/QXNetManagement/qxnetmgrd/qxnetmgrd_launchd -f"));
    detail(QStringLiteral("  2. connect through it with your operator's settings (PIN and password from the"));
    detail(QStringLiteral("     environment, never on the command line):"));
    detail(QStringLiteral("       CORVILO_DEMO_PIN=1234 CORVILO_DEMO_PASSWORD=secret \\"));
    detail(QStringLiteral("       build/tools/demo/corvilo-demo --device %1 --apn <APN> --user <user> --number '*99#'").arg(name));
    detail(QStringLiteral("To run the demo against the modem simulator anyway:"));
    detail(QStringLiteral("       build/tools/demo/corvilo-demo --simulator"));
}

// A slash decides: "hsdpa-stick.json" is looked up among the shipped scenarios, while "./my.json"
// is used as it stands. A file in the current folder therefore needs the "./".
QString scenarioPath(const QString& name)
{
    if (name.contains(u'/'))
        return name;
    return QStringLiteral(CORVILO_DEMO_SCENARIOS "/") + name;
}

}  // namespace

namespace {

// Runs the command-line demo from parsing to shutdown. It returns 0 on success, and also when it
// only explains how to use a plugged-in modem, 1 when a step fails and 2 for a bad --seconds
// value.
int runCli(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvilo-demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Connects and disconnects once through the Corvilo daemon and prints what happens. Without a modem it "
        "runs the modem simulator, a private bus and the daemon in a temporary root."));
    parser.addHelpOption();
    // Its value is not asked for here, as main() has acted on it already. It is declared because
    // the parser would otherwise reject --cli as unknown.
    const QCommandLineOption cliOption(QStringLiteral("cli"), QStringLiteral("Connect without the main application."));
    const QCommandLineOption simulatorOption(QStringLiteral("simulator"),
                                             QStringLiteral("Use the modem simulator even when a modem is plugged in."));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("The simulator's scenario (a shipped name or a path)."),
                                            QStringLiteral("file"), QStringLiteral("hsdpa-stick.json"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long to stay connected."),
                                           QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Use this real modem port (ttyUSB0) with the daemon running "
                                                         "on this machine, instead of the simulator."),
                                          QStringLiteral("name"));
    const QCommandLineOption apnOption(QStringLiteral("apn"), QStringLiteral("Access point name."), QStringLiteral("apn"),
                                       QStringLiteral("web.brennvik.de"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("PPP user name."), QStringLiteral("name"),
                                        QStringLiteral("brennvik"));
    const QCommandLineOption numberOption(QStringLiteral("number"), QStringLiteral("Dial number."),
                                          QStringLiteral("number"), QStringLiteral("*99#"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the daemon's own output."));
    parser.addOptions({cliOption, simulatorOption, scenarioOption, secondsOption, deviceOption, apnOption,
                       userOption, numberOption, verboseOption});
    // Ends the program itself for --help and for unknown options. Options known to main() alone,
    // such as --journey, are therefore errors together with --cli.
    parser.process(app);

    bool secondsOk = false;
    Settings s;
    // toInt gives 0 for a text that is no number, and 0 is a valid duration; the flag is what
    // tells "abc" from "0".
    s.seconds = parser.value(secondsOption).toInt(&secondsOk);
    if (!secondsOk || s.seconds < 0 || s.seconds > 3600) {
        failure(QStringLiteral("--seconds takes 0 to 3600"));
        return 2;
    }
    s.apn = parser.value(apnOption);
    s.user = parser.value(userOption);
    s.dialNumber = parser.value(numberOption);
    installInterruptHandlers();

    // Stays null with --device. The end of the function uses this to decide whether there is an
    // environment to shut down.
    std::unique_ptr<SimulatedEnvironment> env;
    if (parser.isSet(deviceOption)) {
        s.device = parser.value(deviceOption);
        s.profileName = QStringLiteral("Corvilo demo");
        s.provider = QStringLiteral("Corvilo demo");
        // An unset variable gives an empty string. For the PIN, prepareModem turns that into "no
        // PIN".
        s.password = qEnvironmentVariable("CORVILO_DEMO_PASSWORD");
        s.pin = qEnvironmentVariable("CORVILO_DEMO_PIN");
        step(QStringLiteral("Using the real modem %1 and the daemon running on this machine").arg(s.device));
    } else {
        const QStringList ports = modemPorts();
        // Returns before anything has been started, so a plugged-in modem is not touched unless
        // the user chose --device or --simulator.
        if (!ports.isEmpty() && !parser.isSet(simulatorOption)) {
            explainRealDevice(ports);
            return 0;
        }
        step(ports.isEmpty() ? QStringLiteral("No modem plugged in: the demo runs against the modem simulator")
                             : QStringLiteral("The demo runs against the modem simulator (--simulator)"));
        EnvironmentOptions options;
        options.scenarioFile = scenarioPath(parser.value(scenarioOption));
        options.verbose = parser.isSet(verboseOption);
        env = std::make_unique<SimulatedEnvironment>(options);
        // The steps build on each other from left to right, and the first that fails keeps the
        // later ones from running. error() then has the reason.
        if (!env->makeRoot() || !env->startModem() || !env->startBus() || !env->startDaemon()) {
            failure(env->error());
            // Fetched before shutDown(), while the environment that holds the daemon's output is
            // still up.
            const QString tail = env->daemonTail();
            if (!tail.isEmpty())
                std::fprintf(stderr, "daemon output:\n%s\n", qPrintable(tail));
            env->shutDown();
            return 1;
        }
        // The application repository ships in the source tree; an installed copy is used otherwise.
        if (!qEnvironmentVariableIsSet("CORVILO_SHARE_DIR") && QFileInfo::exists(QStringLiteral(CORVILO_DEMO_SHARE)))
            qputenv("CORVILO_SHARE_DIR", CORVILO_DEMO_SHARE);
        // Asked after startModem() has succeeded, since the port belongs to the running simulator.
        s.device = env->modemPort();
        s.profileName = QStringLiteral("Brennvik DE");
        s.provider = QStringLiteral("Brennvik DE");
        s.password = QStringLiteral("brennvik");  // the operator's public data login
        s.linkHasInterface = env->linkHasInterface();
        s.makeDefault = true;  // the store lies in the temporary root
    }

    // Starts as failure, so a profile that could not be stored or an empty script path needs no
    // handling of its own below.
    int rc = 1;
    if (storeProfile(s)) {
        const QString script = prepareModem(s);
        if (!script.isEmpty())
            rc = connectAndDisconnect(s, script);
    }
    qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
    // An interrupt makes the run a failure even if all steps had returned success by then.
    if (interrupted()) {
        failure(QStringLiteral("interrupted"));
        rc = 1;
    }
    if (env) {
        if (rc != 0) {
            const QString tail = env->daemonTail();
            if (!tail.isEmpty())
                std::fprintf(stderr, "daemon output (last lines):\n%s\n", qPrintable(tail));
        }
        // A shutdown that does not work turns a successful run into a failed one, so the closing
        // message below does not claim otherwise.
        if (!env->shutDown())
            rc = 1;
        // Destroys the environment here and not at the return, so that it is gone before the
        // closing message is printed.
        env.reset();
    }
    if (rc == 0)
        step(QStringLiteral("Done: connected, counted, disconnected and shut down cleanly."));
    else
        failure(QStringLiteral("the demo did not complete (see the messages above)"));
    return rc;
}

}  // namespace

// Reads the options by hand, without an application object, because each mode has its own needs:
// runCli makes a QCoreApplication and runMainWindowDemo a QGuiApplication after it has set the
// display. Every argument is examined before a mode is chosen, so their order does not matter.
int main(int argc, char** argv)
{
    bool cli = false;
    bool handOver = false;
    demo::MainWindowDemoOptions options;
    demo::FirstRunOptions firstRun;
    // Both option sets are filled side by side, since the mode is known only after the loop;
    // shared options such as --out are written to both.
    options.outDir = QStringLiteral(CORVILO_DEMO_OUT);
    firstRun.outDir = QStringLiteral(CORVILO_DEMO_OUT);
    bool usage = false;
    // The number given to mid() in each branch is the length of that option's prefix: 6 for
    // "--out=", 8 for "--drive=" and "--modem=", 11 for "--scenario=", 12 for "--wrong-pin=" and
    // 17 for "--installed-from=". An "--installed-from=" without a folder falls through to the
    // usage text.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--cli")
            cli = true;
        else if (a == "--hand-over")
            handOver = true;
        else if (a == "--simulator")
            options.simulator = firstRun.simulator = true;
        else if (a == "--verbose")
            options.verbose = firstRun.verbose = true;
        else if (a.startsWith("--out="))
            options.outDir = firstRun.outDir = QString::fromLocal8Bit(a.mid(6));
        else if (a.startsWith("--scenario="))
            options.scenario = QString::fromLocal8Bit(a.mid(11));
        else if (a.startsWith("--drive="))
            options.driver = QString::fromLocal8Bit(a.mid(8));
        else if (a.startsWith("--modem="))
            firstRun.modem = QString::fromLocal8Bit(a.mid(8));
        else if (a == "--journey")
            firstRun.journey = true;
        else if (a == "--connect-during-setup")
            firstRun.connectDuringSetup = true;
        else if (a == "--custom-settings-closed")
            firstRun.customSettingsClosed = true;
        else if (a.startsWith("--wrong-pin="))
            firstRun.wrongPin = QString::fromLocal8Bit(a.mid(12));
        else if (a.startsWith("--installed-from=") && a.size() > 17)
            firstRun.installedFrom = QFileInfo(QString::fromLocal8Bit(a.mid(17))).absoluteFilePath();
        else
            usage = true;
    }
    // Must come before the usage test. Options of the command-line mode such as --seconds are
    // unknown to the loop above and have set `usage`, while runCli parses the arguments afresh.
    if (cli)
        return runCli(argc, argv);
    const bool drive = !options.driver.isEmpty();
    // Detects options that belong to the first run. The modem is compared with a name and not with
    // "empty", so giving --modem=halvik-tr620 explicitly counts as not given.
    const bool firstRunOptions = !firstRun.wrongPin.isEmpty() || firstRun.modem != QLatin1String("halvik-tr620")
        || !firstRun.installedFrom.isEmpty() || firstRun.journey || firstRun.connectDuringSetup
        || firstRun.customSettingsClosed;
    // Refuses mixtures that no mode handles: --hand-over with --drive, either of them with a
    // first-run option such as --journey, and --scenario without --drive.
    if (usage || (handOver && drive) || ((handOver || drive) && firstRunOptions)
        || (!options.scenario.isEmpty() && !drive)) {
        std::fprintf(stderr,
                     "usage: corvilo-demo [--simulator] [--verbose] [--out=FOLDER] [--modem=NAME] [--wrong-pin=PIN]\n"
                     "                    [--installed-from=ROOT] [--journey] [--connect-during-setup]\n"
                     "                    [--custom-settings-closed]\n"
                     "                                          (a new user's first run, through the windows; with\n"
                     "                                          the package's programs as installed in ROOT)\n"
                     "       corvilo-demo --hand-over [--simulator] [--verbose] [--out=FOLDER]\n"
                     "                                          (a stored profile, the bus service, the hand-over by dbus-send)\n"
                     "       corvilo-demo --simulator --drive=SCRIPT.py [--scenario=FILE] [--out=FOLDER]\n"
                     "                                          (a user's test of the windows)\n"
                     "       corvilo-demo --cli [--help]        (without the main application)\n"
                     "modems: %s\n",
                     qPrintable(demo::firstRunModems()));
        return 2;
    }
    // Both modes share this function, which tells them apart by whether options.driver is empty.
    if (handOver || drive)
        return demo::runMainWindowDemo(argc, argv, options);
    return demo::runFirstRunDemo(argv, firstRun);
}
