/*
 * Turns the profile's values into daemon commands and GSM kit calls, and keeps what comes back for
 * later requests. startConnectInit() leaves a script path that the next connect() sends; connect()
 * and isConnected() store the service id that updateSrv(), disconnect(), getSessionGUID() and the
 * status listener depend on. An accepted connect() leaves the device lock in place for
 * disconnect() to release, while a failed one releases it at once. Limits come from the profile
 * first and from the setters' fallbacks second.
 */
#include "QXConnectionManager/QXConnection.h"

#include "QXNetWorker/QXCVLProfile.h"

#include "QXRegistrationCore/QXMemory.h"
#include "corvilo/error.h"
#include "qxnetmgr/QXNetProtocol.h"

#include <QMap>
#include <QStringList>

#include <cmath>
#include <limits>
#include <memory>

namespace qxcvlmanager {
namespace {

using namespace qxnetmgr_command;

// Ties releaseCommand() to scope, so a command is also released when execCommand() throws.
struct CommandReleaser {
    void operator()(QXNetCommandOpaque* command) const { releaseCommand(command); }
};
using Command = std::unique_ptr<QXNetCommandOpaque, CommandReleaser>;

void addString(QXNetCommandRef command, std::uint32_t id, const QString& text)
{
    // The temporary UTF-8 buffer lives until the end of this statement, so addStringParam() can
    // read it during the call.
    addStringParam(command, id, text.toUtf8().constData());
}

// The reply's first parameter as text; null when the reply carries none.
QString returnString(QXNetCommandRef command)
{
    char* text = getReturnString(command);
    if (!text)
        return QString();
    QString s = QString::fromUtf8(text);
    // The text belongs to the caller and goes back through qxFree() once it has been copied into
    // the QString.
    qxFree(text);
    return s;
}

}  // namespace

QXConnection::QXConnection(qxnetworker::QXCVLProfile* profile, qxgsm::QXGsmKit& kit) : m_profile(profile), m_kit(kit) {}

QXConnection::~QXConnection()
{
    // The listener was installed through this object's handle, so it has to go while that handle
    // is still known.
    removeConnectionStatusListener();
    if (m_profile) {
        // An exception leaving a destructor would end the process, so a failed close is reported
        // and swallowed.
        try {
            m_profile->close();
        } catch (...) {
            QX_REPORT_ERROR("The connection's profile could not be closed");
        }
    }
}

std::uint32_t QXConnection::toU32(double value)
{
    // Written as a negation because a comparison with NaN is false: NaN, 0 and -3 all return 0
    // here.
    if (!(value > 0))  // also NaN
        return 0;
    // Converting a double beyond the target's range is undefined behaviour, so 1e12 is caught here
    // and becomes 4294967295. What passes is truncated: 3600.9 gives 3600.
    if (value >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

QString QXConnection::getDeviceName() const { return m_profile->getDeviceName(); }

int QXConnection::isConnected()
{
    Command command(getIsConnectedCommand());
    addString(command.get(), QXNetParamDeviceName, m_profile->getDeviceName());
    setProperty(command.get(), QXNetPropReplyWanted, 1);
    const int status = execCommand(command.get());
    // Stored before the status is looked at: a reply without a parameter gives a null string and
    // so clears the id of an earlier connection.
    m_serviceId = returnString(command.get());
    if (status == 0)
        return Connected;
    return status == static_cast<int>(QXNetStatusNoInterfaceSession) ? ConnectedWithoutSession : NotConnected;
}

bool QXConnection::isConnectable()
{
    const QString device = m_profile->getDeviceName();
    if (device.isEmpty())
        QX_THROW("Invalid connection profile");
    return m_kit.isDeviceReady(device);
}

int QXConnection::startGroundInit(qxgsm::QXGsmListener callback, void* context)
{
    const bool started = m_kit.startGroundInitEx(static_cast<int>(m_profile->getDeviceId()), m_profile->getDeviceName(),
                                                 m_profile->getCoreInitString(), std::move(callback), context);
    // Inverts the kit's bool: 0 means started.
    return started ? 0 : 1;
}

bool QXConnection::continueGroundInit() { return m_kit.continueGroundInit(m_profile->getDeviceName()); }

bool QXConnection::startConnectInit(qxgsm::QXGsmListener callback, void* context)
{
    const QString device = m_profile->getDeviceName();
    const QString initString = m_profile->getConnectInitString();
    const QString gprsSetup = m_profile->getGPRSSetupString();
    QMap<QString, QString> replacements;
    // Without a set-up string the map stays empty and the label is left in the init string as it
    // is.
    if (!gprsSetup.isEmpty())
        replacements.insert(QLatin1String(qxgsm::kApnLineLabel), gprsSetup);
    QString script;
    const bool started = m_kit.startConnectInitEx(static_cast<int>(m_profile->getDeviceId()), device, initString,
                                                  replacements, std::move(callback), context, &script);
    // The kit may hand back no path; the earlier script then stays in use for connect().
    if (!script.isEmpty())
        m_connectScriptPath = script;
    return started;
}

bool QXConnection::startGetNetworkInfo(qxgsm::QXGsmListener callback, void* context)
{
    return m_kit.startGetNetworkInfoEx(static_cast<int>(m_profile->getDeviceId()), m_profile->getDeviceName(),
                                       std::move(callback), context);
}

bool QXConnection::terminateOperation(qxgsm::QXGsmOperationId operation) { return m_kit.terminateOperation(operation); }

bool QXConnection::acquireGsmLock(double timeoutSeconds, bool exclusive)
{
    return m_kit.acquireDeviceLockEx(m_profile->getDeviceName(), timeoutSeconds, exclusive);
}

bool QXConnection::isAcquiredGsmLock() { return m_kit.isDeviceLocked(m_profile->getDeviceName()); }

bool QXConnection::unlockGsmLock()
{
    const QString device = m_profile->getDeviceName();
    // Asks first, so that releasing an unheld lock counts as success and does not reach the kit.
    if (m_kit.isDeviceLocked(device))
        return m_kit.unlockDeviceLock(device);
    return true;
}

std::uint32_t QXConnection::timeLimit() const
{
    // A profile value of 0 or below counts as unset: -1 with a fallback of 600 gives 600, while
    // 90.5 gives 90.
    const double own = m_profile->getTimeLimit();
    return own > 0 ? toU32(own) : m_timeLimit;
}

std::uint32_t QXConnection::bytesLimit() const
{
    const std::uint32_t own = m_profile->getBytesLimit();
    return own != 0 ? own : m_bytesLimit;
}

std::uint32_t QXConnection::idleTime() const
{
    const double own = m_profile->getIdleTime();
    return own > 0 ? toU32(own) : m_idleTime;
}

// Builds the start request in a fixed parameter order, takes and lends the device lock, then
// sends. The lock outlives this call when the status is 0; a failing status or an exception gives
// it back.
bool QXConnection::connect()
{
    Command command(getConnectCommand());
    QXNetCommandRef c = command.get();
    // Tests for null, not for empty: a text that is set but empty is still sent.
    auto addIfThere = [c](std::uint32_t id, const QString& text) {
        if (!text.isNull())
            addString(c, id, text);
    };
    // Zero stands for "no value", so the parameter is left out of the start request.
    auto addIfNotZero = [c](std::uint32_t id, std::uint32_t value) {
        if (value != 0)
            addNumberParam(c, id, value);
    };
    addIfThere(QXNetParamProviderName, m_profile->getNetwork());
    addIfThere(QXNetParamDeviceName, m_profile->getDeviceName());
    addIfThere(QXNetParamDeviceDescription, m_profile->getModemName());
    addIfThere(QXNetParamAuthName, m_profile->getAuthName());
    addIfThere(QXNetParamAuthPassword, m_profile->getAuthPasswd());
    addIfThere(QXNetParamDialNumber, m_profile->getDialNumber());
    // Sent unconditionally, because the tags have a text even without an IMSI: "imsi=*;".
    addString(c, QXNetParamAdditionalInfo, copyConnectionTags());
    addIfThere(QXNetParamConnectScript, m_connectScriptPath);
    QStringList dns;
    for (const QString& address : m_profile->getDNSAddrs()) {
        if (!address.isEmpty() && address != QLatin1String("0.0.0.0"))
            dns << address;
    }
    if (!dns.isEmpty())
        addString(c, QXNetParamDNSAddresses, dns.join(u';'));
    addIfNotZero(QXNetParamBaudrate, m_profile->getMaxDownSpeed());
    addIfNotZero(QXNetParamTimeLimit, timeLimit());
    addIfNotZero(QXNetParamBytesLimit, bytesLimit());
    addIfNotZero(QXNetParamIdleTime, idleTime());
    addIfNotZero(QXNetParamIdleReminder, m_idleReminderTime);
    addIfNotZero(QXNetParamMTU, m_profile->getMTU());
    setProperty(c, QXNetPropReplyWanted, 1);

    // The daemon takes the port's lock file for its pppd: our device lock is lent to it.
    if (acquireGsmLock(0.0, true))
        m_kit.lendDeviceLock(m_profile->getDeviceName(), QStringLiteral("dial-up link"));
    int status = 0;
    // Without this handler an exception would leave the device locked although no link was
    // started.
    try {
        status = execCommand(c);
    } catch (...) {
        unlockGsmLock();
        throw;
    }
    m_lastError = status;
    if (status != 0) {
        unlockGsmLock();
        return false;
    }
    // Reached with status 0, so a refused start does not overwrite the id kept from before.
    m_serviceId = returnString(c);
    return true;
}

bool QXConnection::updateSrv()
{
    if (m_serviceId.isNull())
        return true;
    Command command(makeSetPropertyCommand());
    QXNetCommandRef c = command.get();
    addString(c, QXNetParamServiceID, m_serviceId);
    // Unlike connect(), zeros are sent too, so the daemon also learns of a limit that has gone
    // back to none.
    addNumberParam(c, QXNetParamTimeLimit, timeLimit());
    addNumberParam(c, QXNetParamBytesLimit, bytesLimit());
    addNumberParam(c, QXNetParamIdleTime, idleTime());
    setProperty(c, QXNetPropReplyWanted, 1);
    m_lastError = setProperties(c);
    return m_lastError == 0;
}

bool QXConnection::disconnect()
{
    Command command(getDisconnectCommand());
    QXNetCommandRef c = command.get();
    // Without a kept id the request still goes out, with no service named in it.
    if (!m_serviceId.isNull())
        addString(c, QXNetParamServiceID, m_serviceId);
    setProperty(c, QXNetPropReplyWanted, 1);
    int status = 0;
    try {
        status = execCommand(c);
    } catch (...) {
        unlockGsmLock();
        throw;
    }
    m_lastError = status;
    // Released whatever the daemon answered. The service id is kept, so it can still be read after
    // the stop.
    unlockGsmLock();
    return status == 0;
}

QString QXConnection::getSessionGUID()
{
    if (m_serviceId.isNull())
        return QString();
    Command command(makeGetPropertyCommand(QXNetPropertySessionGUID));
    addString(command.get(), QXNetParamServiceID, m_serviceId);
    setProperty(command.get(), QXNetPropReplyWanted, 1);
    // The early return above leaves the last error code alone; from here on it holds this
    // request's status.
    m_lastError = execCommand(command.get());
    return m_lastError == 0 ? returnString(command.get()) : QString();
}

QString QXConnection::getLastSessionGUID() const { return m_profile->getLastConnectionSessionGUID(); }

QString QXConnection::copyConnectionTags(bool* hasImsi) const
{
    const QString imsi = m_profile->getIMSINumber();
    if (hasImsi)
        *hasImsi = !imsi.isEmpty();
    return QStringLiteral("imsi=%1;").arg(imsi.isEmpty() ? QStringLiteral("*") : imsi);
}

QXNetListenerRef QXConnection::addConnectionStatusListener(QXNetBaseListener* listener)
{
    // The handle is checked before the service id, so a repeated call ignores its argument and
    // returns the first listener, even after the id has changed.
    if (m_statusListener)
        return m_statusListener;
    if (m_serviceId.isNull())
        return nullptr;
    // The leading "::" selects the library function, which this member of the same name would
    // otherwise hide.
    m_statusListener = ::addConnectionStatusListener(m_serviceId.toLatin1().constData(), listener);
    if (!m_statusListener)
        QX_THROW("Error add listener for the connection. Invalid reference.");
    return m_statusListener;
}

void QXConnection::removeConnectionStatusListener()
{
    if (m_statusListener) {
        ::removeConnectionStatusListener(m_statusListener);
        // Cleared so that a second removal does nothing and a later add can install again.
        m_statusListener = nullptr;
    }
}

}  // namespace qxcvlmanager
