// The network-information action: reads the network information of the device named in the
// default connection profile through the kit, stores it in the user repository under
// "/Application Info/GSM Network Info", records the operator in the profile when the device is
// registered, and posts "NetworkInfoUpdatedNotification" on the main thread. Also the edition's
// network time-out.
#pragma once

#include "CVLDeviceActionMachine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qxgsm {
class QXGsmKit;
}

namespace cvl {

inline constexpr char kNetworkInfoUpdatedNotification[] = "NetworkInfoUpdatedNotification";

// What the action needs of the application; empty parts: the process's kit, never connected,
// no window.
struct NetworkInfoEnvironment {
    qxgsm::QXGsmKit* kit = nullptr;
    std::function<bool()> isConnected;
    // The main window's progress indicator and status text.
    std::function<void()> startProgress;
    std::function<void()> stopProgress;
    std::function<void(const QString&)> setStatus;
};

class NetworkInfoAction : public CVLDeviceAction, public std::enable_shared_from_this<NetworkInfoAction> {
public:
    static std::shared_ptr<NetworkInfoAction> create(NetworkInfoEnvironment environment = {});

    // 704514 while a read (of any action) is requested or running; 44033 when the kit refused to
    // start the read; 704516 after a profile-store error; 0 otherwise (also when nothing was to
    // be read: connected without a monitor port).
    int startAction() override;
    // Marks the action aborted, removes it from the machine and clears the progress.
    void endAction(int code) override;
    void callEndAction() { endAction(0); }
    QString className() const override { return QStringLiteral("NetworkInfoAction"); }

    // The kit's listener (on the kit's thread).
    void gsmGetNetworkInfoListener(int event, const QVariantList& values);
    // The result of a read (main thread); an empty map: the read failed.
    void gsmNetworkInfoReady(const QVariantMap* info);

    void setOperationID(std::uint64_t id);
    std::uint64_t getOperationID() const { return m_getInfoOperationID; }
    bool terminated() const { return m_aborted; }
    int errorCount() const { return m_errorCount; }
    void clear() {}
    static bool isNetworkSameCountry(const QString& a, const QString& b);

private:
    explicit NetworkInfoAction(NetworkInfoEnvironment environment);
    bool startRead(int deviceId, const QString& device);
    // Runs work on the main thread, in order.
    void toMainThread(std::function<void()> work);

    NetworkInfoEnvironment m_env;
    std::atomic<std::uint64_t> m_getInfoOperationID{0};
    int m_errorCount = 0;
    std::atomic<bool> m_aborted{false};
    QObject m_mainThreadContext;
    // Held for the kit while a read runs.
    std::shared_ptr<NetworkInfoAction> m_heldForKit;
};

// The edition's network time-out in seconds ("corvilo/NetworkTimeout", 120 when absent), read
// once per process.
int getCVLNetworkTimeout();

}  // namespace cvl
