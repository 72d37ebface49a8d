// The step engine of one device: sends a list of AT commands to the device's message port one
// after another, hands every data line of the replies to a parser, watches each reply with a
// watchdog and holds the port (claimed as "device commands") for the whole run. A port that goes
// away ends the run at once with the modem failure. Everything runs on the main thread on the
// clock's timers; nothing here sleeps.
#pragma once

#include "corvilo/serial/lock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class SerialIOEngine;
namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo
namespace qxgsm {
class QXGsmKit;
}

namespace cvl {

// Notifications of the local centre; the sender is the engine, the message is under kMessageKey
// (localized) and kMessageIdKey (as the engine names it).
inline constexpr char kStateEngineUpdateInfoNotification[] = "stateEngineUpdateInfoNotification";
inline constexpr char kStateEngineFinishedNotification[] = "stateEngineFinishedNotification";
inline constexpr char kMessageKey[] = "object";
inline constexpr char kMessageIdKey[] = "messageId";
// The target that the run was started for (as a number), so that a command hears its own run.
inline constexpr char kTargetKey[] = "target";

class StateEngine : public QObject, public std::enable_shared_from_this<StateEngine> {
    Q_OBJECT
public:
    static constexpr double kLockWaitSeconds = 3.0;
    static constexpr int kLockTries = 40;
    static constexpr int kLockPollMs = 100;
    static constexpr int kPauseMs = 250;
    static constexpr int kWatchdogMs = 5000;
    static constexpr int kMaxRestarts = 23;

    // Final messages.
    static constexpr const char kOk[] = "Ok";
    static constexpr const char kModemError[] = "Modem error";
    static constexpr const char kCommandError[] = "Command error";
    static constexpr const char kTimeout[] = "Timeout ...";
    static constexpr const char kModemFailure[] = "StateEngine.doStep: Modem failure";
    static constexpr const char kInitError[] = "StateEngine.runWithStates: initialization error";

    using Parser = std::function<void(const QStringList& commandAndLine)>;

    StateEngine(qxgsm::QXGsmKit& kit, corvilo::Clock& clock);
    ~StateEngine() override;

    // Starts a run for the target over the commands on the port (a path or kernel name; the lock
    // is named by the kernel name). Ends at once with the initialisation error when the port name
    // is empty or another run is under way.
    void runWithStates(const QStringList& states, const QString& device, const void* target, Parser parser);
    // Ends the running run with the message (nothing when none runs).
    void abort(const QString& message);

    bool isRunning() const { return m_running; }
    bool finished() const { return m_finished; }
    int currentStep() const { return m_currentStep; }
    int retries() const { return m_retries; }
    const QString& deviceName() const { return m_deviceName; }
    static QString lockName(const QString& device);

private:
    void tryLock();
    void startWithLock();
    void nextStep();
    void doStep();
    void dataArrived(const QString& line);
    void timeout();
    void cancelTimer();
    void armWatchdog();
    void lastStep(const QString& message);
    void post(const char* name, const QString& message, const void* target);

    qxgsm::QXGsmKit& m_kit;
    corvilo::Clock& m_clock;
    std::unique_ptr<SerialIOEngine> m_serialIOEngine;
    QStringList m_states;
    Parser m_parser;
    const void* m_target = nullptr;
    int m_currentStep = -1;
    bool m_finished = false;
    bool m_running = false;
    bool m_locked = false;
    corvilo::serial::PortOwner m_owner{QStringLiteral("device commands")};
    corvilo::serial::PortClaim m_claim;  // for the run
    QString m_deviceName;
    int m_retries = 0;
    int m_lockTry = 0;
    qint64 m_lockTryStartMs = 0;
    std::unique_ptr<corvilo::Timer> m_watchdogTimer;
    std::unique_ptr<corvilo::Timer> m_pauseTimer;
    std::unique_ptr<corvilo::Timer> m_lockTimer;
};

}  // namespace cvl
