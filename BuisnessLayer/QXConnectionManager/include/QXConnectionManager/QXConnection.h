// The connection of the default profile: prepares the device through the GSM device kit and
// starts, watches and stops the PPP connection through the daemon.
//
// Requests return the daemon's status as the last error code (12: the daemon could not be
// reached). The kit's device lock is held from an accepted start request until disconnect().
// Used from one thread (the application's main thread); kit listeners run on the kit's threads.
#pragma once

#include "QXConnectionManager/QXCVLManagerExport.h"

#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXNetWorker.h"

#include <QString>

#include <cstdint>

namespace qxnetworker {
class QXCVLProfile;
}

namespace qxcvlmanager {

class QXConnectionManager;

class QXCVLMANAGER_EXPORT QXConnection {
public:
    ~QXConnection();  // closes the profile, removes the status listener
    QXConnection(const QXConnection&) = delete;
    QXConnection& operator=(const QXConnection&) = delete;

    // Results of isConnected().
    enum ConnectedState { NotConnected = 0, ConnectedWithoutSession = 1, Connected = 2 };

    // Asks the daemon about the profile's device; the reply's service id (or none) replaces the
    // kept one. 2 on status 0, 1 on status 21, else 0.
    int isConnected();
    // The kit reports the profile's device ready. Throws "Invalid connection profile" when the
    // profile has no device name.
    bool isConnectable();

    // 0 when the kit started the ground initialisation, 1 when it did not.
    int startGroundInit(qxgsm::QXGsmListener callback, void* context);
    bool continueGroundInit();
    // The kit's connect initialisation with "[LABEL_APN_LINE]" replaced by the profile's
    // data-context set-up; the connect script it writes is sent with the next start request.
    bool startConnectInit(qxgsm::QXGsmListener callback, void* context);
    bool startGetNetworkInfo(qxgsm::QXGsmListener callback, void* context);
    bool terminateOperation(qxgsm::QXGsmOperationId operation);

    bool acquireGsmLock(double timeoutSeconds, bool exclusive);
    bool isAcquiredGsmLock();
    // Releases the device lock when it is held; true when it was not held.
    bool unlockGsmLock();

    // Start request with the profile's values; takes the device lock, releases it again when the
    // request fails (the kept service id then stays). True on status 0.
    bool connect();
    // Sends the current limits to the daemon for the running connection (nothing without a
    // service id). True on status 0.
    bool updateSrv();
    // Stop request for the kept service id; releases the device lock. True on status 0.
    bool disconnect();

    // The running session's GUID from the daemon; a null string without a service id or on error.
    QString getSessionGUID();
    QString getLastSessionGUID() const;
    // "imsi=<IMSI>;" ("*" without an IMSI); hasImsi tells whether there was one.
    QString copyConnectionTags(bool* hasImsi = nullptr) const;

    // Installs the status listener for the kept service id once (the installed one is returned
    // again); none without a service id. Throws
    // "Error add listener for the connection. Invalid reference." when it cannot be installed.
    QXNetListenerRef addConnectionStatusListener(QXNetBaseListener* listener);
    void removeConnectionStatusListener();

    // Fallback limits, used where the profile has none (0: none).
    void setTimeLimit(std::uint32_t seconds) { m_timeLimit = seconds; }
    void setIdleTime(std::uint32_t seconds) { m_idleTime = seconds; }
    void setBytesLimit(std::uint32_t bytes) { m_bytesLimit = bytes; }
    void setIdleReminderTime(std::uint32_t seconds) { m_idleReminderTime = seconds; }

    int getErrorCode() const { return m_lastError; }
    QString getDeviceName() const;
    // The kept service id (null: none) and connect script path.
    QString serviceId() const { return m_serviceId; }
    QString connectScriptPath() const { return m_connectScriptPath; }

    // A double limit of the profile as the daemon's unsigned 32-bit number: clamped, truncated.
    static std::uint32_t toU32(double value);

private:
    friend class QXConnectionManager;
    // Takes over one reference of profile.
    QXConnection(qxnetworker::QXCVLProfile* profile, qxgsm::QXGsmKit& kit);

    std::uint32_t timeLimit() const;
    std::uint32_t bytesLimit() const;
    std::uint32_t idleTime() const;

    qxnetworker::QXCVLProfile* m_profile;
    qxgsm::QXGsmKit& m_kit;
    QString m_serviceId;
    QXNetListenerRef m_statusListener = nullptr;
    int m_lastError = 0;
    std::uint32_t m_timeLimit = 0;
    std::uint32_t m_idleTime = 0;
    std::uint32_t m_bytesLimit = 0;
    std::uint32_t m_idleReminderTime = 0;
    QString m_connectScriptPath;
};

}  // namespace qxcvlmanager
