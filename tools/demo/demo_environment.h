// What the demo runs beside its client when no modem is plugged in: a temporary root, the modem
// simulator on pseudo-terminals in it, a private D-Bus bus standing for the system bus, and the
// daemon in the foreground with the simulated PPP backend.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace demo {

// Prints one step of the demo ("[demo] ...").
void step(const QString& text);
// Prints a detail line under a step.
void detail(const QString& text);
// Prints a failure ("[demo] FAILED: ...") to standard error.
void failure(const QString& text);

// Lines of a file that contain every one of the words (case ignored).
QStringList linesWith(const QString& path, const QStringList& words);

// Runs the event loop until done() or the time is up (or an interrupt asked to stop).
bool waitFor(const std::function<bool()>& done, int ms);
// SIGINT or SIGTERM arrived.
bool interrupted();
void installInterruptHandlers();

// An X server (Xvfb) on a display it chooses itself (-displayfd); stopped with its owner.
class XServer {
public:
    ~XServer() { stop(); }
    // Screen size "WxH"; false with error when Xvfb does not start.
    bool start(const char* size, QString* error);
    void stop();
    QString display() const { return m_display; }

private:
    int m_pid = -1;
    QString m_display;
};

struct EnvironmentOptions {
    QString scenarioFile;  // the modem simulator's scenario
    bool verbose = false;  // the daemon's own lines as they come
    QString daemonProgram;  // empty: the service build (qxnetmgrd_launchd)
    bool busAsSessionBus = false;  // the private bus also stands for the session bus
    bool managerLog = false;  // the daemon's manager lines (requests, connections) in its log file
};

class SimulatedEnvironment {
public:
    explicit SimulatedEnvironment(EnvironmentOptions options);
    ~SimulatedEnvironment();  // stops whatever still runs
    SimulatedEnvironment(const SimulatedEnvironment&) = delete;
    SimulatedEnvironment& operator=(const SimulatedEnvironment&) = delete;

    // Each step prints what it does; false with error() when it fails.
    bool makeRoot();
    bool startModem();
    bool startBus();
    bool startDaemon();
    // Stops the daemon (SIGTERM; it ends its sessions and removes its socket), the simulator and
    // the bus, in that order. False when one of them did not end cleanly.
    bool shutDown();

    // The daemon to start (before startDaemon()).
    void setDaemonProgram(const QString& program) { m_options.daemonProgram = program; }

    QString error() const { return m_error; }
    QString busAddress() const { return m_busAddress; }
    QString root() const { return m_root ? m_root->path() : QString(); }
    // The modem's port name in the root ("ttyUSB0").
    QString modemPort() const { return m_modemPort; }
    // The modem simulator's control socket (a port dropped and brought back, say).
    QString modemControl() const { return root() + QStringLiteral("/modemsim.ctl"); }
    // The simulated link has an interface of its own (the daemon runs in a private network
    // namespace, which needs root): it gets an interface session and statistics.
    bool linkHasInterface() const { return m_privateNetwork; }
    // The last lines the daemon printed.
    QString daemonTail(int lines = 15) const;

private:
    bool stopProcess(QProcess& process, const QString& name, bool expectZero);
    bool fail(const QString& text);

    EnvironmentOptions m_options;
    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_modem;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_busAddress;
    QString m_modemPort;
    QByteArray m_daemonOutput;
    QString m_error;
    bool m_privateNetwork = false;
};

}  // namespace demo
