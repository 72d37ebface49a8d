/*
 * Runs modem operations over AT commands, each on its own thread, and reports progress to a
 * listener as events. A public start function checks that the device has a node; Private::start
 * then registers an Operation whose thread runs a body such as groundInit or networkInfo. The body
 * opens the port through PortUse, which shares one SharedPort per device between operations, and
 * turns replies into step results or end events. Private::mutex guards the operation map, the port
 * map and the PIN. Where it is held together with an operation's mutex or a port's io mutex, it is
 * taken first.
 */
#include "QXGsmKit/SerialGsmKit.h"

#include "AtPort.h"
#include "DeviceLocks.h"
#include "ModemTtys.h"
#include "QXGsmKit/AtParsers.h"
#include "corvilo/connectfolder.h"
#include "corvilo/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qxgsm {

namespace {

constexpr QXGsmOperationId kFirstOperationId = 100;  // 0 and 1 mean "none" and "requested" to callers

// Lookups stop at the row whose deviceId is 0, so that row must stay last and no model may use 0
// as its id.
const QXGsmModel kModels[] = {
    {5084, "huawei", "E220", "Huawei E220", "usbmodem"},
    {5009, "huawei", "E620", "Huawei E620", "pccard"},
    {5018, "huawei", "E600", "Huawei E600", "pccard"},
    {5003, "huawei", "E610", "Huawei E610", "pccard"},
    {5002, "Sierra Wireless", "AC860", "Sierra Wireless AirCard 860", "pccard"},
    {5001, "Sierra Wireless", "AC850", "Sierra Wireless AirCard 850", "pccard"},
    {5059, "Sierra Wireless", "AC875", "Sierra Wireless AirCard 875", "pccard"},
    {5086, "Sierra Wireless", "MC8775", "Sierra Wireless MC8775", "usbmodem"},
    {5046, "ZTE", "MF330", "ZTE MF330", "usbmodem"},
    {5027, "Nokia", "Nokia N73", "Nokia N73", "phone"},
    {5033, "Nokia", "Nokia N80", "Nokia N80", "phone"},
    {5093, "Nokia", "Nokia N70", "Nokia N70", "phone"},
    {5025, "Nokia", "Nokia 6233", "Nokia 6233", "phone"},
    {0, nullptr, nullptr, nullptr, nullptr},
};

// Returns a pointer into the static table, or null for an id that is not listed, 0 included.
const QXGsmModel* findModel(int deviceId)
{
    for (const QXGsmModel* m = kModels; m->deviceId; ++m)
        if (m->deviceId == deviceId)
            return m;
    return nullptr;
}

bool traceEnabled()
{
    // Read once, on the first call, so a later change of the variable has no effect in this
    // process. Unset, zero or non-numeric text leaves the trace off.
    static const bool on = qEnvironmentVariableIntValue("CORVILO_AT_TRACE") != 0;
    return on;
}

// One open tty shared by the operations on a device; commands are exchanged one at a time.
struct SharedPort {
    // The key of this port in Private::ports; releasePort finds the entry by it.
    QString device;
    corvilo::serial::PortClaim claim;  // the kit's claim while an operation has the port open
    AtPort port;
    // Held for a whole command and its reply, so that the answers to two operations on one device
    // cannot mix.
    std::mutex io;
    // Guarded by Private::mutex; the port is closed when this falls to 0.
    int users = 0;
};

}  // namespace

// One operation, shared by its own thread and by callers that stop or resume it. The id, device,
// listener and context are set before the thread starts and not written afterwards; the two
// continue flags are guarded by `m`.
struct Operation {
    QXGsmOperationId id = 0;
    QString device;
    QXGsmListener listener;
    void* context = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<bool> done{false};
    std::mutex m;
    std::condition_variable cv;
    bool waitingForContinue = false;
    bool continueRequested = false;
    std::thread thread;

    // Ports this operation holds, and the events that wait for them to be given back. Both are
    // touched by the operation's own thread only.
    int portsHeld = 0;
    std::vector<std::pair<int, QVariantList>> held;

    bool stopped() const { return terminated.load(); }
    // An end event waits until the operation has given its port back, so that whoever hears it
    // finds the device free; later events keep their place behind it.
    void emit(int event, const QVariantList& values = {})
    {
        // A stopped operation goes silent: events that were held back are dropped here too.
        if (!listener || stopped())
            return;
        if (portsHeld > 0 && (isOperationEndEvent(event) || !held.empty())) {
            held.emplace_back(event, values);
            return;
        }
        listener(static_cast<QXGsmStatusEvents>(event), context, values);
    }
    void portGivenBack()
    {
        if (--portsHeld > 0)
            return;
        std::vector<std::pair<int, QVariantList>> events;
        // `held` must be empty before a port is opened again. Otherwise emit would queue the
        // progress events of the next round until that port is given back.
        events.swap(held);
        for (const auto& [event, values] : events)
            emit(event, values);
    }
    // Sleeps, waking early on terminate; false when terminated.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> l(m);
        // A stop set before the call makes this return at once, and the predicate sends a spurious
        // wake-up back to sleep.
        cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopped(); });
        return !stopped();
    }
    // Before event 11: from now on continueGroundInit is taken.
    void armContinue()
    {
        std::lock_guard<std::mutex> l(m);
        waitingForContinue = true;
        // A request left over from an earlier round would let the next wait return at once.
        continueRequested = false;
    }
    // After event 11: waits for continueGroundInit (true) or terminateOperation (false).
    bool waitForContinue()
    {
        std::unique_lock<std::mutex> l(m);
        // There is no time limit: the thread stays here until it is resumed or stopped. If both
        // have happened, the stop wins.
        cv.wait(l, [this] { return continueRequested || stopped(); });
        waitingForContinue = false;
        return !stopped();
    }
};

// State behind the public class. `mutex` guards the operations, the next id, the PIN and the
// ports; `q` and `options` are set in the constructor and only read later; `locks` has a mutex of
// its own.
struct SerialGsmKit::Private {
    SerialGsmKit* q = nullptr;
    SerialGsmKitOptions options;
    std::mutex mutex;
    // Shared pointers let terminateOperation go on using an operation after it has let go of the
    // mutex, even if reap drops the entry meanwhile.
    std::map<QXGsmOperationId, std::shared_ptr<Operation>> operations;
    QXGsmOperationId nextId = kFirstOperationId;
    std::optional<QString> pin;
    std::map<QString, std::shared_ptr<SharedPort>> ports;
    DeviceLocks locks;
    QWidget* mainWindow = nullptr;

    void reap();
    std::shared_ptr<Operation> start(const QString& device, QXGsmListener listener, void* context,
                                     std::function<void(Operation&)> body);
    std::shared_ptr<SharedPort> acquirePort(const QString& device, int* error);
    void releasePort(const std::shared_ptr<SharedPort>& p);
    // Hands out a copy, so an unlock in progress keeps the PIN it began with when setPin is called
    // meanwhile.
    std::optional<QString> currentPin()
    {
        std::lock_guard<std::mutex> g(mutex);
        return pin;
    }

    void groundInit(Operation& op, const QString& initString);
    void connectInit(Operation& op, const QStringList& commands);
    void networkInfo(Operation& op);
    void deviceInfo(Operation& op);
    void powerOff(Operation& op);
};

namespace {

// Outcome of one step of an operation.
enum class Step { Ok, End, Timeout };

// The operation's use of its device's port: opened on first use, given back on release.
class PortUse {
public:
    // Keeps a pointer and a reference only; the kit and the operation must outlive this object.
    PortUse(SerialGsmKit::Private* kit, Operation& op)
        : m_kit(kit), m_op(op)
    {
    }
    // Early returns in the operation bodies rely on this: it gives the port back and so lets out
    // an end event that was held because the port was open.
    ~PortUse() { release(); }

    // Opens the port; on failure sends the end event (19 busy, else 12) and returns false.
    bool open()
    {
        // A repeated open neither adds a user to the shared port nor raises portsHeld.
        if (m_port)
            return true;
        int error = 0;
        m_port = m_kit->acquirePort(m_op.device, &error);
        if (m_port) {
            // Counted only on success, so that the failure event below is not held back by a port
            // that was never opened.
            ++m_op.portsHeld;
            return true;
        }
        m_op.emit(error == EBUSY ? QXGsmEventDeviceBusy : QXGsmEventError);
        return false;
    }
    void release()
    {
        if (!m_port)
            return;
        // The port goes back before the held events are delivered; the other way round, a listener
        // that starts something new on the device could still find it taken by this operation.
        m_kit->releasePort(m_port);
        m_port.reset();
        m_op.portGivenBack();
    }
    AtPort::Reply command(const QString& cmd)
    {
        // Without an open port the answer is Gone, which failed() turns into the error event.
        if (!m_port)
            return AtPort::Reply{AtPort::Status::Gone, {}, {}, -1};
        // Taken before the exchange starts, so time spent behind another operation's command does
        // not count towards commandTimeoutMs.
        std::lock_guard<std::mutex> g(m_port->io);
        return m_port->port.command(cmd, m_kit->options.commandTimeoutMs, [this] { return m_op.stopped(); });
    }

private:
    SerialGsmKit::Private* m_kit;
    Operation& m_op;
    std::shared_ptr<SharedPort> m_port;
};

// Sends the end event that a failed exchange calls for. Timeout is left to the caller.
Step failed(Operation& op, const AtPort::Reply& r)
{
    // Cancelled sends nothing, because a stopped operation reports nothing. Timeout is handed back
    // because callers differ: groundInit can be resumed after one, while the other operations
    // report it and end.
    switch (r.status) {
    case AtPort::Status::Ok: return Step::Ok;
    case AtPort::Status::Timeout: return Step::Timeout;
    case AtPort::Status::Cancelled: return Step::End;
    case AtPort::Status::Gone:
    case AtPort::Status::Error: op.emit(QXGsmEventError); return Step::End;
    }
    return Step::End;
}

// Unlocks the SIM when it asks for its PIN. Sends 12 for a wrong or missing PIN or a PUK, 18 when
// there is no usable SIM.
Step unlockSim(Operation& op, PortUse& port, const std::optional<QString>& pin, int retries)
{
    // The loop repeats only while the status query is answered with CME error 14, SIM busy. With
    // retries = 3, attempts 0, 1 and 2 each pause half a second and ask again; a 14 on attempt 3
    // goes to failed(), so the query is sent at most four times.
    for (int attempt = 0;; ++attempt) {
        AtPort::Reply r = port.command(QStringLiteral("AT+CPIN?"));
        if (r.status == AtPort::Status::Error && (r.cmeError == 10 || r.cmeError == 13 || r.cmeError == 15)) {
            op.emit(QXGsmEventSimNotFound);
            return Step::End;
        }
        if (r.status == AtPort::Status::Error && r.cmeError == 14 && attempt < retries) {
            if (!op.pause(500))
                return Step::End;
            continue;
        }
        if (r.status != AtPort::Status::Ok)
            return failed(op, r);
        // An empty result equals neither text below, so a reply without a readable state ends in
        // the error event and no PIN is sent.
        const std::optional<QString> state = at::pinState(r.lines);
        if (state == QLatin1String("READY"))
            return Step::Ok;
        if (state != QLatin1String("SIM PIN") || !pin) {
            op.emit(QXGsmEventError);  // PUK, another lock, or no PIN to give
            return Step::End;
        }
        AtPort::Reply e = port.command(QStringLiteral("AT+CPIN=\"%1\"").arg(*pin));
        if (e.status == AtPort::Status::Ok)
            return Step::Ok;
        if (e.status == AtPort::Status::Error && (e.cmeError == 10 || e.cmeError == 13)) {
            op.emit(QXGsmEventSimNotFound);
            return Step::End;
        }
        // A wrong PIN is never sent twice: each try costs one of the SIM's attempts.
        return failed(op, e);
    }
}

}  // namespace

// ---------------------------------------------------------------- operations and ports

void SerialGsmKit::Private::reap()
{
    // Finished operations leave the map under the lock but are joined after it is free, so that
    // other callers do not wait for a thread to wind up.
    std::vector<std::shared_ptr<Operation>> finished;
    {
        std::lock_guard<std::mutex> g(mutex);
        for (auto it = operations.begin(); it != operations.end();) {
            // A thread cannot join itself, and a listener that starts another operation runs this
            // code on an operation's thread.
            if (it->second->done && it->second->thread.get_id() != std::this_thread::get_id()) {
                finished.push_back(it->second);
                it = operations.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& op : finished)
        if (op->thread.joinable())
            op->thread.join();
}

// Registers an operation and launches its thread. Finished operations are cleared away only here,
// by reap, or in the kit's destructor, so the map can hold some that are already done.
std::shared_ptr<Operation> SerialGsmKit::Private::start(const QString& device, QXGsmListener listener, void* context,
                                                        std::function<void(Operation&)> body)
{
    reap();
    auto op = std::make_shared<Operation>();
    op->device = device;
    op->listener = std::move(listener);
    op->context = context;
    // Held until the thread object is stored, so nobody who looks in the map finds an entry
    // without its thread. The new thread may already be inside the listener by then; a call from
    // there back into the kit waits for this lock.
    std::lock_guard<std::mutex> g(mutex);
    op->id = nextId++;
    operations[op->id] = op;
    // The thread gets a plain pointer because the map, and after it reap or the destructor, keeps
    // the operation alive until the join. If the thread owned a share, it could be the last owner
    // and destroy its own std::thread while still joinable, which ends the program.
    Operation* raw = op.get();
    // The thread is stored before it can finish: `done` is read only together with the map.
    op->thread = std::thread([raw, body = std::move(body)] {
        // The start functions return only a bool, so this event is how the listener learns the id
        // that terminateOperation needs.
        raw->emit(QXGsmEventOperationStarted, {QVariant::fromValue<QXGsmOperationId>(raw->id)});
        body(*raw);
        // Set last: from here on reap may join the thread and terminateOperation answers false.
        raw->done = true;
    });
    return op;
}

// Returns the device's port, opening it for its first user. The mutex stays held through claim and
// open, so two operations starting together on one device share a port instead of one refusing the
// other.
std::shared_ptr<SharedPort> SerialGsmKit::Private::acquirePort(const QString& device, int* error)
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = ports.find(device);
    if (it != ports.end()) {
        ++it->second->users;
        return it->second;
    }
    const QString node = corvilo::paths::deviceNode(device);
    if (node.isEmpty()) {
        *error = ENOENT;
        return nullptr;
    }
    auto p = std::make_shared<SharedPort>();
    p->device = device;
    corvilo::serial::Holder busy;
    // This claim nests in a lock the kit already holds, so an operation can run on a device that
    // was locked beforehand.
    p->claim = locks.claim(device, &busy);
    if (!p->claim) {
        qInfo("GSM kit: %s", qPrintable(busy.text()));
        *error = EBUSY;
        return nullptr;
    }
    if (!p->port.open(p->claim, error, &busy)) {
        if (*error == EBUSY)
            qInfo("GSM kit: %s", qPrintable(busy.text()));
        return nullptr;
    }
    p->port.setTrace([this](const char* dir, const QString& text) { q->dump_at_cmd(dir, text); });
    p->users = 1;
    // Stored only after a successful open; a failed try leaves no entry and the next operation
    // starts afresh.
    ports[device] = p;
    return p;
}

void SerialGsmKit::Private::releasePort(const std::shared_ptr<SharedPort>& p)
{
    std::lock_guard<std::mutex> g(mutex);
    // With two users, the first to finish takes the count from 2 to 1 and leaves the port open;
    // the second takes it to 0 and closes it.
    if (--p->users > 0)
        return;
    auto it = ports.find(p->device);
    if (it != ports.end() && it->second == p)
        ports.erase(it);
    std::lock_guard<std::mutex> io(p->io);
    // The tty is closed before the claim is released, so nobody else is granted the port while it
    // is still open here. Private::mutex is still held, so a new operation on the device cannot
    // try to claim it between the two steps.
    p->port.close();
    p->claim.release();
}

// ---------------------------------------------------------------- ground initialisation

void SerialGsmKit::Private::groundInit(Operation& op, const QString& initString)
{
    const QStringList commands = at::splitCommands(initString);
    enum class Phase { Init, Sim, Antenna, Registration };
    // The phase and `next` live outside the loop, so work resumes where a time-out stopped it.
    // With four init commands and a time-out on the third, `next` stays 2, and the following round
    // sends that command again but not the first two.
    Phase phase = Phase::Init;
    int next = 0;  // next init command
    bool searching = false;
    op.emit(QXGsmEventInitializing);
    for (;;) {
        // Each round opens the port anew, since it was given back during the wait. If another
        // program has taken it meanwhile, open() sends the busy event and the operation ends.
        PortUse port(this, op);
        if (!port.open())
            return;
        Step step = Step::Ok;
        if (phase == Phase::Init) {
            for (; next < commands.size(); ++next) {
                AtPort::Reply r = port.command(commands[next]);
                // An error with a final result line is the modem's refusal and counts as done. An
                // error without one means that the exchange itself failed, and it ends the
                // operation through failed().
                if (r.status == AtPort::Status::Error && r.final.size())
                    continue;  // a command the modem does not know is left out
                step = failed(op, r);
                if (step != Step::Ok)
                    break;
            }
            if (step == Step::Ok) {
                phase = Phase::Sim;
                op.emit(QXGsmEventAccessingSim);
            }
        }
        if (step == Step::Ok && phase == Phase::Sim) {
            // The PIN is fetched when this phase runs, so one set while the operation waited after
            // a time-out is used.
            step = unlockSim(op, port, currentPin(), options.simBusyRetries);
            if (step == Step::Ok) {
                phase = Phase::Antenna;
                op.emit(QXGsmEventAntennaOn);
            }
        }
        if (step == Step::Ok && phase == Phase::Antenna) {
            AtPort::Reply r = port.command(QStringLiteral("AT+CFUN=1"));
            // An error without a CME number leaves cmeError at -1 and does not stop the
            // initialisation; one with a number ends it.
            step = r.status == AtPort::Status::Error && r.cmeError < 0 ? Step::Ok : failed(op, r);
            if (step == Step::Ok)
                phase = Phase::Registration;
        }
        if (step == Step::Ok && phase == Phase::Registration) {
            // Keeps the searching event to one per operation when a later round enters this phase
            // again.
            if (!searching) {
                op.emit(QXGsmEventSearching);
                searching = true;
            }
            // Each round gets a full new limit. The deadline is tested after the query, so at
            // least one query is sent even with a limit of 0.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.registrationTimeoutMs);
            for (;;) {
                AtPort::Reply r = port.command(QStringLiteral("AT+CREG?"));
                step = failed(op, r);
                if (step != Step::Ok)
                    break;
                // An unreadable reply becomes -1, which is neither registered nor refused, so
                // polling goes on until the deadline.
                const int stat = at::registrationStat(r.lines).value_or(-1);
                // In the CREG reply, 1 means registered in the home network and 5 registered while
                // roaming.
                if (stat == 1 || stat == 5) {
                    // The operator is known once registered; without it the search goes on.
                    AtPort::Reply c = port.command(QStringLiteral("AT+COPS?"));
                    step = failed(op, c);
                    if (step != Step::Ok)
                        break;
                    const std::optional<at::Operator> oper = at::operatorInfo(c.lines);
                    // Only a reply that parses but names no operator keeps the search going; one
                    // that cannot be parsed at all does not hold up success.
                    if (!oper || !oper->name.isEmpty()) {
                        op.emit(stat == 1 ? QXGsmEventHome : QXGsmEventRoaming);
                        op.emit(QXGsmEventFinished);
                        return;
                    }
                }
                // 3 means that the network refused registration, so the operation ends at once
                // instead of polling until the deadline.
                if (stat == 3) {
                    op.emit(QXGsmEventNetworkNotFound);
                    return;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    // Takes the same way out as a command that timed out: report, then wait to be
                    // resumed.
                    step = Step::Timeout;
                    break;
                }
                if (!op.pause(options.pollIntervalMs))
                    return;
            }
        }
        // On End the event has already been sent, or the operation was stopped and must stay
        // silent.
        if (step == Step::End || op.stopped())
            return;
        // Time-out: report it, give the port back and wait to be told to go on.
        port.release();
        // Armed before the event goes out, so that a listener may call continueGroundInit from
        // inside its callback. Armed later, that call would be refused and the operation would
        // wait on.
        op.armContinue();
        op.emit(QXGsmEventTimeout);
        if (!op.waitForContinue())
            return;
    }
}

// ---------------------------------------------------------------- other operations

void SerialGsmKit::Private::connectInit(Operation& op, const QStringList& commands)
{
    PortUse port(this, op);
    if (!port.open())
        return;
    // The first step that is not Ok ends the sequence. Unlike in groundInit, a command the modem
    // refuses is not skipped here but ends the operation with the error event.
    Step step = unlockSim(op, port, currentPin(), options.simBusyRetries);
    for (int i = 0; step == Step::Ok && i < commands.size(); ++i)
        step = failed(op, port.command(commands[i]));
    // Only these two outcomes need an event here; End has sent its own already or follows a stop.
    if (step == Step::Timeout)
        op.emit(QXGsmEventTimeout);
    if (step == Step::Ok)
        op.emit(QXGsmEventFinished);
}

void SerialGsmKit::Private::networkInfo(Operation& op)
{
    PortUse port(this, op);
    if (!port.open())
        return;
    // Filled step by step and sent once, with the finished event. When a step ends the operation
    // early, the listener gets that step's event and no partial map.
    QVariantMap info;
    // Sends one query. On false the end event has been dealt with, so the caller only has to
    // return.
    auto ask = [&](const QString& cmd, AtPort::Reply* out) {
        *out = port.command(cmd);
        const Step s = failed(op, *out);
        if (s == Step::Timeout)
            op.emit(QXGsmEventTimeout);
        return s == Step::Ok;
    };
    AtPort::Reply r;
    if (!ask(QStringLiteral("AT+CREG?"), &r))
        return;
    // An unreadable reply counts as 0, not registered.
    const int stat = at::registrationStat(r.lines).value_or(0);
    info.insert(netinfo::NetworkStatus, stat);
    const bool registered = stat == QXGsmNetworkHome || stat == QXGsmNetworkRoaming;

    QString numeric, shortName, longName;
    int act = -1, mode = 0;
    if (registered) {
        // Each of these lines first sets the format of the operator name and then reads the name:
        // 2 is numeric, 1 short, 0 long. Asking in this order leaves the modem on the long format.
        if (!ask(QStringLiteral("AT+COPS=3,2;+COPS?"), &r))
            return;
        if (std::optional<at::Operator> o = at::operatorInfo(r.lines)) {
            // The format in the reply is checked as well, so that a modem which keeps to another
            // format does not get a plain name stored as the numeric id.
            numeric = o->format == 2 ? o->name : QString();
            act = o->act;
            mode = o->mode;
        }
        if (!ask(QStringLiteral("AT+COPS=3,1;+COPS?"), &r))
            return;
        if (std::optional<at::Operator> o = at::operatorInfo(r.lines))
            shortName = o->format == 1 ? o->name : QString();
        if (!ask(QStringLiteral("AT+COPS=3,0;+COPS?"), &r))
            return;
        if (std::optional<at::Operator> o = at::operatorInfo(r.lines))
            longName = o->format == 0 ? o->name : QString();
    } else if (!ask(QStringLiteral("AT+COPS?"), &r)) {
        return;
    } else if (std::optional<at::Operator> o = at::operatorInfo(r.lines)) {
        // Without registration there is no operator to name: only the selection mode is kept, and
        // `act` stays -1.
        mode = o->mode;
    }
    info.insert(netinfo::DeviceMode, mode);
    if (!numeric.isEmpty())
        info.insert(netinfo::OperatorID, numeric);
    if (!shortName.isEmpty() || !longName.isEmpty())
        info.insert(netinfo::OperatorShortName, shortName.isEmpty() ? longName : shortName);
    if (!longName.isEmpty())
        info.insert(QStringLiteral("OperatorLongName"), longName);

    // Sent without `ask` because a refusal need not end the operation. Only CME errors 10 and 13,
    // SIM missing or failed, do so; after another error the SIM and home operator entries are left
    // out if no IMSI can be read.
    AtPort::Reply cimi = port.command(QStringLiteral("AT+CIMI"));
    if (cimi.status == AtPort::Status::Timeout || cimi.status == AtPort::Status::Gone
        || cimi.status == AtPort::Status::Cancelled) {
        if (failed(op, cimi) == Step::Timeout)
            op.emit(QXGsmEventTimeout);
        return;
    }
    if (cimi.status == AtPort::Status::Error && (cimi.cmeError == 10 || cimi.cmeError == 13)) {
        op.emit(QXGsmEventSimNotFound);
        return;
    }
    if (std::optional<QString> id = at::imsi(cimi.lines)) {
        info.insert(netinfo::SimNumber, *id);
        const QString home = at::homeOperatorId(*id, numeric);
        info.insert(netinfo::HomeOperatorID, home);
        // The short name belongs to the network in use, so it names the home operator only when
        // both ids are equal. While roaming the entry is left out.
        if (home == numeric && !shortName.isEmpty())
            info.insert(netinfo::HomeOperatorShortName, shortName);
    }

    if (!ask(QStringLiteral("AT+CSQ"), &r))
        return;
    // A default Signal stands in for an unreadable reply, so the map gets a strength entry either
    // way.
    const at::Signal sig = at::signalQuality(r.lines).value_or(at::Signal{});
    info.insert(netinfo::SignalStrength, at::signalPercent(sig.rssi));

    const at::Bearer b = at::bearerForAct(act);
    info.insert(netinfo::BeareType, b.beareType);
    info.insert(netinfo::Opt2GCellType, b.opt2GCellType);
    info.insert(netinfo::OptHSDPAProgr, b.hsdpa);
    // `act` is still -1 when the modem is not registered or no operator reply could be parsed. The
    // access technology is then left out, while the bearer entries above are filled from that -1.
    if (act >= 0)
        info.insert(QStringLiteral("AccessTechnology"), act);
    op.emit(QXGsmEventFinished, {info});
}

void SerialGsmKit::Private::deviceInfo(Operation& op)
{
    PortUse port(this, op);
    if (!port.open())
        return;
    const std::pair<const char*, const char*> asks[] = {
        {"AT+CGMI", devinfo::Manufacturer},
        {"AT+CGMM", devinfo::Model},
        {"AT+CGMR", devinfo::FirmwareVersion},
        {"AT+CGSN", devinfo::SerialNumber},
    };
    QVariantMap info;
    for (const auto& [cmd, key] : asks) {
        AtPort::Reply r = port.command(QString::fromLatin1(cmd));
        // A refused query only leaves its key out of the map. A time-out or a lost port ends the
        // operation without a map.
        if (r.status == AtPort::Status::Error && !r.final.isEmpty())
            continue;  // not supported by this device
        const Step s = failed(op, r);
        if (s == Step::Timeout)
            op.emit(QXGsmEventTimeout);
        if (s != Step::Ok)
            return;
        info.insert(QString::fromLatin1(key), at::identity(r.lines));
    }
    // A maker or model that was not answered matches no table row, so the id becomes the generic
    // one.
    info.insert(devinfo::DeviceId, deviceIdForModel(info.value(devinfo::Manufacturer).toString(),
                                                    info.value(devinfo::Model).toString()));
    op.emit(QXGsmEventFinished, {info});
}

void SerialGsmKit::Private::powerOff(Operation& op)
{
    PortUse port(this, op);
    if (!port.open())
        return;
    // This puts the modem at minimum functionality; the AT+CFUN=1 of groundInit brings it back. No
    // SIM unlock is needed first.
    const Step s = failed(op, port.command(QStringLiteral("AT+CFUN=0")));
    if (s == Step::Timeout)
        op.emit(QXGsmEventTimeout);
    if (s == Step::Ok)
        op.emit(QXGsmEventFinished);
}

// ---------------------------------------------------------------- the kit

const QXGsmModel* modelTable() { return kModels; }

int deviceIdForModel(const QString& manufacturer, const QString& model)
{
    for (const QXGsmModel* m = kModels; m->deviceId; ++m) {
        // The maker is matched as a prefix and the model as a whole, both trimmed and without
        // regard to case. With the table text "abc", the reply " ABC Corp " matches as a maker but
        // not as a model.
        if (manufacturer.trimmed().startsWith(QLatin1String(m->manufacturer), Qt::CaseInsensitive)
            && model.trimmed().compare(QLatin1String(m->model), Qt::CaseInsensitive) == 0)
            return m->deviceId;
    }
    return kGenericDeviceId;
}

SerialGsmKit::SerialGsmKit(SerialGsmKitOptions options)
    : d(std::make_unique<Private>())
{
    // Set before any operation can start, because the trace callback of an opened port goes
    // through `q`.
    d->q = this;
    d->options = options;
}

// Stops all operations and waits for their threads. Must not run from a listener, which is called
// on one of those threads and would then join itself.
SerialGsmKit::~SerialGsmKit()
{
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard<std::mutex> g(d->mutex);
        for (auto& [id, op] : d->operations)
            all.push_back(op);
        d->operations.clear();
    }
    for (auto& op : all) {
        {
            // Set under the operation's mutex, so that a thread which has just tested the flag and
            // is about to sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> l(op->m);
            op->terminated = true;
        }
        op->cv.notify_all();
    }
    // All are told to stop before the first join, so they wind up side by side. The joins are made
    // without d->mutex, because an ending operation needs it in releasePort and would block for
    // good.
    for (auto& op : all)
        if (op->thread.joinable())
            op->thread.join();
}

QXGsmKit& QXGsmKit::instance()
{
    // Built on first use with the default options and destroyed at program exit, which then waits
    // for operations still running.
    static SerialGsmKit kit;
    return kit;
}

// True means that the thread was launched, not that the modem is ready; results come through the
// listener, on the operation's thread. False means that the device has no node and no event will
// follow.
bool SerialGsmKit::startGroundInitEx(int, const QString& device, const QString& initString, QXGsmListener listener,
                                     void* context)
{
    if (corvilo::paths::deviceNode(device).isEmpty())
        return false;
    d->start(device, std::move(listener), context, [this, initString](Operation& op) { d->groundInit(op, initString); });
    return true;
}

// Resumes the operations on this device that wait after a time-out.
bool SerialGsmKit::continueGroundInit(const QString& device)
{
    std::lock_guard<std::mutex> g(d->mutex);
    bool resumed = false;
    for (auto& [id, op] : d->operations) {
        std::lock_guard<std::mutex> l(op->m);
        // A second call made before the thread has woken up finds continueRequested set and does
        // not count as a resume.
        if (op->device == device && op->waitingForContinue && !op->continueRequested && !op->stopped()) {
            op->continueRequested = true;
            op->cv.notify_all();
            resumed = true;
        }
    }
    return resumed;
}

QString SerialGsmKit::connectScriptPath(const QString& device)
{
    QString safe = device;
    // Path separators are replaced too, so the name stays inside the script folder: "/dev/ttyUSB0"
    // becomes "_dev_ttyUSB0.chat".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return corvilo::paths::userConnectScriptDir() + u'/' + safe + QStringLiteral(".chat");
}

namespace {

// Writes the file through a temporary file in the same folder, mode 0600, then renames it.
bool writePrivateFile(const QString& path, const QByteArray& content)
{
    // Being in the same folder, the temporary file is on the same file system, so the rename swaps
    // it in as one step and a reader sees the old script or the new one, not half of one.
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    // Writes the chosen name into `tmpl` itself, which rename and unlink use below.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < content.size();) {
        // A short write is continued: if 60 of 100 bytes are taken, `done` becomes 60 and the next
        // call offers 40. An interrupted call is repeated, and any other failure ends the loop
        // through `ok`.
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // Flushed before the rename, so that a crash does not leave the final name on a file whose
    // data never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs even when an earlier step has failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

}  // namespace

// Prepares the commands, writes the connect script, then starts the operation that sends the same
// commands at once. False means that no operation was started and no event will come.
bool SerialGsmKit::startConnectInitEx(int, const QString& device, const QString& connectInitString,
                                      const QMap<QString, QString>& replacements, QXGsmListener listener,
                                      void* context, QString* connectScriptPathOut)
{
    if (corvilo::paths::deviceNode(device).isEmpty())
        return false;
    QStringList commands;
    for (const QString& cmd : at::splitCommands(connectInitString)) {
        if (!cmd.contains(QLatin1String(kApnLineLabel))) {
            commands << cmd;
            continue;
        }
        QString text = replacements.value(QLatin1String(kApnLineLabel)).trimmed();
        for (QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;  // one command line, never more
        // With an empty replacement the whole line is dropped, so the bare label is not sent to
        // the modem.
        if (!text.isEmpty())
            commands << QString(cmd).replace(QLatin1String(kApnLineLabel), text);
    }
    // Checks the finished lines as well, since the init string may itself hold control characters;
    // a line break would add a line to the script.
    for (const QString& cmd : commands)
        for (QChar c : cmd)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;

    // The dialogue the daemon's connect step plays on the modem: every line is data; "\T" is
    // the dial number of the connect request.
    QByteArray script = "# modem dialogue: each \"send\" line goes to the modem, the \"expect\" line after it is its reply\n";
    // With the single command AT+X the script reads: send AT, expect OK, send AT+X, expect OK,
    // send ATD\T, expect CONNECT.
    script += "send AT\nexpect OK\n";
    for (const QString& cmd : commands)
        script += "send " + cmd.toUtf8() + "\nexpect OK\n";
    script += "send ATD\\T\nexpect CONNECT\n";
    const QString path = connectScriptPath(device);
    QString why;
    if (!corvilo::paths::prepareUserConnectScriptDir(&why)) {
        qWarning().noquote() << "No folder for the connect script:" << why;
        return false;
    }
    if (!writePrivateFile(path, script))
        return false;
    // Written only once the script is in place; on failure the caller's string is left as it was.
    if (connectScriptPathOut)
        *connectScriptPathOut = path;
    // Started after the script is written, so a listener that hears of success can connect with it
    // straight away.
    d->start(device, std::move(listener), context, [this, commands](Operation& op) { d->connectInit(op, commands); });
    return true;
}

bool SerialGsmKit::startGetNetworkInfoEx(int, const QString& device, QXGsmListener listener, void* context)
{
    if (corvilo::paths::deviceNode(device).isEmpty())
        return false;
    d->start(device, std::move(listener), context, [this](Operation& op) { d->networkInfo(op); });
    return true;
}

bool SerialGsmKit::getTheDeviceInfo(int, const QString& device, QXGsmListener listener, void* context)
{
    if (corvilo::paths::deviceNode(device).isEmpty())
        return false;
    d->start(device, std::move(listener), context, [this](Operation& op) { d->deviceInfo(op); });
    return true;
}

bool SerialGsmKit::startPowerOffDeviceEx(int, const QString& device, QXGsmListener listener, void* context)
{
    if (corvilo::paths::deviceNode(device).isEmpty())
        return false;
    d->start(device, std::move(listener), context, [this](Operation& op) { d->powerOff(op); });
    return true;
}

// Asks the operation to stop and does not wait for it: a listener call already under way may still
// be running on return. False for an unknown id or an operation that is done.
bool SerialGsmKit::terminateOperation(QXGsmOperationId operation)
{
    std::shared_ptr<Operation> op;
    {
        std::lock_guard<std::mutex> g(d->mutex);
        auto it = d->operations.find(operation);
        if (it == d->operations.end() || it->second->done)
            return false;
        op = it->second;
    }
    {
        std::lock_guard<std::mutex> l(op->m);
        op->terminated = true;
    }
    op->cv.notify_all();
    return true;
}

bool SerialGsmKit::setPin(const std::optional<QString>& pin)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (pin && !isValidPin(*pin)) {
        // A malformed PIN also clears the stored one, so that an older PIN is not sent in its
        // place. Passing no PIN clears it too, but returns true.
        d->pin.reset();
        return false;
    }
    d->pin = pin;
    return true;
}

bool SerialGsmKit::isDeviceReady(const QString& device)
{
    const QString node = corvilo::paths::deviceNode(device);
    struct stat st;
    // Tests only that the node exists and is a character device. The port is not opened, so a
    // device in use counts as ready.
    return !node.isEmpty() && ::stat(QFile::encodeName(node).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

void SerialGsmKit::setMainWindow(QWidget* window)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->mainWindow = window;
}

bool SerialGsmKit::acquireDeviceLockEx(const QString& device, double timeoutSeconds, bool)
{
    return d->locks.acquire(device, timeoutSeconds);
}

bool SerialGsmKit::isDeviceLocked(const QString& device) { return d->locks.isLocked(device); }

bool SerialGsmKit::unlockDeviceLock(const QString& device) { return d->locks.release(device); }

bool SerialGsmKit::lendDeviceLock(const QString& device, const QString& to) { return d->locks.lend(device, to); }

// Works on the same lock table as acquireDeviceLockEx, so a lock taken through either function can
// be released through the other.
bool SerialGsmKit::acquireExternalDeviceLockWithTimeout(const QString& lockName, double timeoutSeconds)
{
    return d->locks.acquire(lockName, timeoutSeconds);
}

bool SerialGsmKit::unlockExternalDeviceLock(const QString& lockName) { return d->locks.release(lockName); }

int SerialGsmKit::devicesIteration(QXGsmDeviceCallback callback, void* context)
{
    static const QRegularExpression modemTty(QString::fromLatin1(qxgsmkit::kModemTtyPattern));
    const QDir dev(corvilo::paths::system(QStringLiteral("/dev")));
    // QDir::System is needed because device nodes are not regular files and would be left out.
    // Sorting by name gives callers a steady order.
    QStringList names = dev.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    int count = 0;
    for (const QString& name : names) {
        if (!modemTty.match(name).hasMatch() || !isDeviceReady(name))
            continue;
        // Counted with or without a callback, so a null callback can be used just to count.
        ++count;
        if (callback)
            callback(context, {name});
    }
    return count;
}

QString SerialGsmKit::qxGsmGetDeviceTypeImage(int deviceId)
{
    // The image is chosen by type, not by model: the type "pccard" gives devices/pccard.png and an
    // unlisted id the picture for "generic". A file that does not exist gives an empty path.
    const QString path = corvilo::paths::shareDir() + QStringLiteral("/devices/") + qxGsmGetDeviceTypeDescr(deviceId)
        + QStringLiteral(".png");
    return QFileInfo::exists(path) ? path : QString();
}

QString SerialGsmKit::qxGsmGetDeviceTypeDescr(int deviceId) { return getDeviceType(deviceId); }

namespace {

// Asks a device for its maker and model on the caller's thread, with a port of its own, outside
// the operation map and the shared ports. The command must not outlive the kit, whose pointer and
// locks it keeps.
class IdentifyCommand : public QXGsmCommand {
public:
    IdentifyCommand(SerialGsmKit* kit, DeviceLocks& locks) : m_kit(kit), m_locks(locks) {}
    void executeCommand(const QString& port, int deviceId, const QVariant&) override
    {
        // Early returns leave this failure in place, along with the caller's device id if that was
        // positive.
        m_error = 1;
        m_deviceId = deviceId > 0 ? deviceId : 0;
        corvilo::serial::Holder busy;
        // Declared before `at`, so the port object is destroyed first and the claim after it.
        corvilo::serial::PortClaim claim = m_locks.claim(port, &busy);
        int err = 0;
        AtPort at;
        if (!claim || !at.open(claim, &err, &busy)) {
            if (!claim || err == EBUSY)
                qInfo("GSM kit: %s", qPrintable(busy.text()));
            return;
        }
        at.setTrace([this](const char* dir, const QString& text) { m_kit->dump_at_cmd(dir, text); });
        // Both queries are sent even if the first fails, so with 5 s for each the caller can be
        // blocked for about 10 s.
        AtPort::Reply maker = at.command(QStringLiteral("AT+CGMI"), 5000);
        AtPort::Reply model = at.command(QStringLiteral("AT+CGMM"), 5000);
        if (maker.status != AtPort::Status::Ok || model.status != AtPort::Status::Ok)
            return;
        // Two good replies count as success even when the table does not know the model; the id is
        // then the generic one.
        m_deviceId = deviceIdForModel(at::identity(maker.lines), at::identity(model.lines));
        m_error = 0;
    }
    int error() const override { return m_error; }
    int getDeviceId() const override { return m_deviceId; }

private:
    SerialGsmKit* m_kit;
    DeviceLocks& m_locks;
    int m_error = 1;
    int m_deviceId = 0;
};

// The GPS window's command: nothing to do here; the GPS port streams by itself.
class NoCommand : public QXGsmCommand {
public:
    void executeCommand(const QString&, int, const QVariant&) override {}
    int error() const override { return 0; }
    int getDeviceId() const override { return 0; }
};

}  // namespace

// Makes a new command object owned by the caller; an unknown kind gives null.
std::unique_ptr<QXGsmCommand> SerialGsmKit::createCmd(int kind)
{
    if (kind == QXGsmCommandIdentifyDevice)
        return std::make_unique<IdentifyCommand>(this, d->locks);
    if (kind == QXGsmCommandGps)
        return std::make_unique<NoCommand>();
    return nullptr;
}

QString SerialGsmKit::getDeviceName(int deviceId)
{
    const QXGsmModel* m = findModel(deviceId);
    return m ? QString::fromLatin1(m->name) : QStringLiteral("Generic phone or modem");
}

QString SerialGsmKit::getDeviceType(int deviceId)
{
    const QXGsmModel* m = findModel(deviceId);
    return m ? QString::fromLatin1(m->type) : QStringLiteral("generic");
}

void SerialGsmKit::dump_at_cmd(const char* direction, const QString& text)
{
    if (!traceEnabled())
        return;
    // The command that carries the PIN passes through here too, so the text goes through
    // redactSecrets before it is written.
    const QByteArray line = QByteArrayLiteral("AT ") + direction + ' ' + at::redactSecrets(text).toLocal8Bit() + '\n';
    // The line goes out in one call, so that lines from several operation threads do not run into
    // each other.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Counts open shared ports, not their users: two operations on one device make 1.
int SerialGsmKit::numberOfPorts()
{
    std::lock_guard<std::mutex> g(d->mutex);
    return int(d->ports.size());
}

}  // namespace qxgsm
