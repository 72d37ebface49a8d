// The process-wide connection manager: the application type, the one current connection (of the
// default profile) and one reachability listener.
//
// Thrown texts are corvilo::QXException; the profile store's integer error codes pass through.
#pragma once

#include "QXConnectionManager/QXCVLManagerExport.h"

#include "QXNetWorker/QXNetWorker.h"

#include <QString>

#include <functional>
#include <memory>

namespace qxgsm {
class QXGsmKit;
}

namespace qxcvlmanager {

class QXConnection;

// Asked by init when there is no default profile: (1, out value, context). 1: a profile is there
// now, go on; 4: the caller waits (init returns 4); anything else: failure.
using QXInitHelper = std::function<int(int request, int* out, void* context)>;

class QXCVLMANAGER_EXPORT QXConnectionManager {
public:
    // Results of init().
    enum InitResult { DeviceReady = 1, DeviceNotReady = 3, Waiting = 4 };

    // The first call with a type above 0 creates the manager with that type; a call with 0 or less
    // only returns it (none before). kit: the GSM device kit to use (none: the kit library's).
    static QXConnectionManager* getInstance(int applicationType, qxgsm::QXGsmKit* kit = nullptr);
    // Forgets the singleton without deleting it.
    static void resetInstance();
    // Destroys the singleton when given it.
    static void release(QXConnectionManager* manager);

    QXConnectionManager(const QXConnectionManager&) = delete;
    QXConnectionManager& operator=(const QXConnectionManager&) = delete;
    // Removes the reachability listener and deletes the current connection. (A manager forgotten
    // by resetInstance belongs to whoever kept it.)
    ~QXConnectionManager();

    // Opens the default profile as the current connection and hands its PIN to the kit.
    // 1: device ready, 3: device not ready, 4: the helper asked to wait.
    int init(const QXInitHelper& helper, void* context);
    QXConnection* getConnection() const { return m_connection.get(); }
    // Deletes the current connection; 1, also when there is none.
    int removeConnection(QXConnection* connection);

    // Installs the reachability listener for host (empty: the default host) once; throws
    // "Error add reachability listener for corvilo" when it cannot be installed.
    QXNetListenerRef addReachabilityListener(QXNetBaseListener* listener, const QString& host = QString());
    void removeReachabilityListener();
    std::uint32_t getReachability(const QString& host = QString()) const;

    int getSoftType() const { return m_softType; }
    qxgsm::QXGsmKit& kit() const { return m_kit; }

private:
    QXConnectionManager(int applicationType, qxgsm::QXGsmKit& kit);

    int m_softType;
    qxgsm::QXGsmKit& m_kit;
    std::unique_ptr<QXConnection> m_connection;
    QXNetListenerRef m_reachability = nullptr;
};

}  // namespace qxcvlmanager
