/*
 * Drives one run at a time as a chain of timer callbacks: claim the port, open it, pause, send a
 * command, read lines until "ok", then pause before the next command. The watchdog covers only the
 * wait for reply lines; the lock wait and the pauses have timers of their own. Success, error
 * replies, timeouts and a lost port all leave through abort and lastStep, which give the port back
 * before listeners hear of the end. The handlers check m_running first, so a late callback does
 * nothing.
 */
#include "StateEngine.h"

#include "SerialIOEngine.h"
#include "core/QXCVLStrings.h"

#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/at/replies.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QDebug>

#include <exception>

namespace cvl {

StateEngine::StateEngine(qxgsm::QXGsmKit& kit, corvilo::Clock& clock)
    : m_kit(kit), m_clock(clock), m_watchdogTimer(clock.createTimer()), m_pauseTimer(clock.createTimer()),
      m_lockTimer(clock.createTimer())
{
    m_watchdogTimer->setCallback([this] { timeout(); });
    m_pauseTimer->setCallback([this] { doStep(); });
    m_lockTimer->setCallback([this] { tryLock(); });
}

StateEngine::~StateEngine()
{
    // Calls lastStep directly, as abort needs a shared owner to keep the engine alive and none is
    // left here. Only the finished notification goes out.
    if (m_running)
        lastStep(QStringLiteral("Aborted"));
}

QString StateEngine::lockName(const QString& device)
{
    // "/dev/ttyUSB2" gives "ttyUSB2"; a name without a slash comes back unchanged.
    return device.section(u'/', -1);
}

void StateEngine::runWithStates(const QStringList& states, const QString& device, const void* target, Parser parser)
{
    if (m_running || device.isEmpty()) {
        // A run that cannot start still ends, so that its command ends.
        qWarning().noquote() << "StateEngine.runWithStates: arguments rejected";
        // Uses the rejected caller's target, not m_target, so a run already under way keeps its
        // state and its listeners can tell that this end is not theirs.
        post(kStateEngineFinishedNotification, QLatin1String(kInitError), target);
        post(kStateEngineUpdateInfoNotification, QLatin1String(kInitError), target);
        return;
    }
    m_finished = false;
    m_currentStep = -1;
    m_retries = 0;
    cancelTimer();
    m_states = states;
    m_deviceName = device;
    m_parser = std::move(parser);
    m_target = target;
    // Must be set before tryLock, which returns at once when no run is on. A free port is opened
    // within this call, so a failure to open it is posted before runWithStates returns.
    m_running = true;
    m_lockTry = 1;
    m_lockTryStartMs = m_clock.monotonic().count();
    tryLock();
}

void StateEngine::tryLock()
{
    if (!m_running)
        return;
    corvilo::serial::Holder busy;
    m_claim = corvilo::serial::PortLock::tryClaim(m_deviceName, m_owner, &busy);
    if (m_claim) {
        m_locked = true;
        startWithLock();
        return;
    }
    const qint64 now = m_clock.monotonic().count();
    // Each try is a 3 s window polled every 100 ms. m_lockTry starts at 1, so the 40th expired
    // window makes it 41 and ends the run, after about two minutes.
    if (now - m_lockTryStartMs >= qint64(kLockWaitSeconds * 1000)) {
        qWarning().noquote() << "StateEngine.runWithStates: try again:" << busy.text();
        if (++m_lockTry > kLockTries) {
            abort(QLatin1String(kInitError));
            return;
        }
        m_lockTryStartMs = now;
    }
    m_lockTimer->start(corvilo::Millis(kLockPollMs), false);
}

void StateEngine::startWithLock()
{
    m_serialIOEngine = SerialIOEngine::engineForDeviceWithName(m_deviceName, m_owner);
    if (!m_serialIOEngine->isOK() || !m_serialIOEngine->start()) {
        // The claim is already held here; abort gives it back through lastStep.
        abort(QLatin1String(kInitError));
        return;
    }
    // The device has gone: no reply will come, the run ends now, not after its watchdog.
    connect(m_serialIOEngine.get(), &SerialIOEngine::gone, this, [this] { abort(QLatin1String(kModemFailure)); });
    connect(m_serialIOEngine.get(), &SerialIOEngine::notification, this,
            [this](const QString& name, const QVariantMap& info) {
                if (name == QLatin1String(kSerialIOEngineDataNotification))
                    dataArrived(info.value(QLatin1String(kSerialIOEngineResponseKey)).toString());
            });
    nextStep();
}

void StateEngine::nextStep()
{
    m_pauseTimer->start(corvilo::Millis(kPauseMs), false);
}

void StateEngine::doStep()
{
    while (!m_finished && m_running) {
        ++m_currentStep;
        if (m_currentStep >= m_states.size()) {
            // The end of the list is the success path. A list that is empty or holds only "nop"
            // also ends with Ok, with nothing sent.
            abort(QLatin1String(kOk));
            return;
        }
        const QString command = m_states.at(m_currentStep);
        if (command == QLatin1String("nop"))
            continue;
        post(kStateEngineUpdateInfoNotification, QString(), m_target);
        if (m_serialIOEngine->attention(command)) {
            armWatchdog();
        } else {
            qWarning().noquote() << QStringLiteral("StateEngine.doStep: sending at command %1 failed").arg(command);
            abort(QLatin1String(kModemFailure));
        }
        return;
    }
}

void StateEngine::dataArrived(const QString& line)
{
    if (!m_running)
        return;
    // Every line stops the watchdog and only non-final lines start it again, so the 5 s count from
    // the latest line, not from the command. A slow reply with a line every 4 s does not time out.
    cancelTimer();
    try {
        if (line == QLatin1String("ok")) {
            nextStep();
            return;
        }
        if (line == QLatin1String("error")) {
            abort(QLatin1String(kModemError));
            return;
        }
        // Catches replies such as "+CME ERROR: 10", but also any data line with "error" in it, so
        // such a line never reaches the parser.
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
            abort(QLatin1String(kCommandError));
            return;
        }
        // Every other line waits for the rest of the reply under a new watchdog.
        armWatchdog();
        const QString command = m_currentStep >= 0 && m_currentStep < m_states.size() ? m_states.at(m_currentStep) : QString();
        // An echo of the command is dropped, yet it has already renewed the watchdog.
        if (corvilo::at::isEcho(line, command, corvilo::at::EchoMatch::Exact))
            return;
        if (m_finished) {
            qWarning().noquote() << QStringLiteral("StateEngine.response: read junk after engine is finished junk(%1)").arg(line);
            return;
        }
        if (m_parser)
            m_parser({command, line});
    } catch (const std::exception& e) {
        // An exception from the parser loses only that line: the watchdog is already armed and the
        // run goes on.
        qWarning().noquote() << "StateEngine.response: excpetion:" << e.what();
    }
}

void StateEngine::timeout()
{
    if (!m_running)
        return;
    // Counted over the whole run; a successful step does not reset it. The 24th timeout gives up.
    ++m_retries;
    const QString first = m_states.value(0);
    if (m_retries <= kMaxRestarts) {
        qWarning().noquote() << QStringLiteral("StateEngine.timeout: retry: %1").arg(first);
        m_finished = false;
        // Restarts the whole list, not just the command that stalled, so commands already answered
        // are sent again and the parser may see their lines twice.
        m_currentStep = -1;
        nextStep();
    } else {
        qWarning().noquote() << QStringLiteral("StateEngine.timeout: give up: %1 ").arg(first);
        abort(QLatin1String(kTimeout));
    }
}

void StateEngine::cancelTimer()
{
    m_watchdogTimer->stop();
}

void StateEngine::armWatchdog()
{
    m_watchdogTimer->start(corvilo::Millis(kWatchdogMs), false);
}

void StateEngine::lastStep(const QString& message)
{
    m_finished = true;
    m_running = false;
    cancelTimer();
    m_pauseTimer->stop();
    m_lockTimer->stop();
    if (m_serialIOEngine) {
        // Disconnected before stopping, so that nothing the engine signals while closing comes
        // back into this run.
        m_serialIOEngine->disconnect(this);
        m_serialIOEngine->stop();
        m_serialIOEngine->finit();
        // This may run inside the engine's own signal: it goes on a later turn.
        m_serialIOEngine.release()->deleteLater();
    }
    if (m_locked) {
        m_claim.release();
        m_locked = false;
    }
    // Posted last: the port is free and m_running is false, so a listener may start the next run
    // from here.
    post(kStateEngineFinishedNotification, message, m_target);
}

void StateEngine::abort(const QString& message)
{
    if (!m_running)
        return;
    // A listener may drop the last owner of this engine while it posts.
    const auto keep = weak_from_this().lock();
    // Copied because a listener of the finished notification may start a new run, which overwrites
    // m_target before the second post.
    const void* target = m_target;
    lastStep(message);
    post(kStateEngineUpdateInfoNotification, message, target);
}

void StateEngine::post(const char* name, const QString& message, const void* target)
{
    // The target travels as a plain number for comparison only, so it need not point to a living
    // object. An empty message, as doStep posts for progress, skips the localization.
    QXNotificationCenter::defaultCenter().post(
        QLatin1String(name), this,
        {{QLatin1String(kMessageKey), message.isEmpty() ? message : QXCVLStrings::localized(message)},
         {QLatin1String(kMessageIdKey), message},
         {QLatin1String(kTargetKey), QVariant::fromValue(quintptr(target))}});
}

}  // namespace cvl
