// The one-object face of device detection: owns a device monitor, keeps the list of available
// devices, forwards arrivals and removals to its delegate, and runs the GSM device kit's ground
// initialisation, device-information and network-information requests (polled every 5 s) on a
// chosen default device.
#pragma once

#include "QXDeviceMonitor.h"
#include "QXPrioQueue.h"

#include <QXGsmKit/QXGsmKit.h>

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The delegate of the facade. Every operation is optional: the defaults do nothing.
class QXDeviceObserverEventCallbacks {
public:
    virtual ~QXDeviceObserverEventCallbacks() = default;
    virtual void noteDeviceBecameAvailable(const QXUSBDevicePtr&) {}
    virtual void noteDeviceBecameMissing(const QXUSBDevicePtr&) {}
    virtual void noteDeviceDidRecognize(const QXUSBDevicePtr&) {}
    virtual void noteDeviceRecognitionError(int) {}
    virtual void noteNetworkInfoDidUpdate(const QVariantMap&, const QXUSBDevicePtr&) {}
};

class QXDeviceObserver final : public QXDeviceEventCallbacks, public QXPrioTask {
public:
    struct Dependencies {
        QXDeviceNotificationCenter* center = nullptr;   // none: the process-wide center
        qxgsm::QXGsmKit* kit = nullptr;                 // none: no kit requests (setGsmKit)
        QXPrioQueue* queue = nullptr;                   // none: the process-wide queue
        corvilo::Clock* clock = nullptr;                // none: the system clock
        QXDeviceMonitor::Options monitor;
    };

    // Must be made on the main thread: kit events are handed to the thread that made it.
    QXDeviceObserver();
    explicit QXDeviceObserver(Dependencies deps);
    ~QXDeviceObserver() override;
    QXDeviceObserver(const QXDeviceObserver&) = delete;
    QXDeviceObserver& operator=(const QXDeviceObserver&) = delete;

    // The process-wide facade, on the process's GSM device kit (QXGsmKit::instance()).
    static QXDeviceObserver& getInstance();

    void setDelegate(QXDeviceObserverEventCallbacks* delegate) { m_delegate = delegate; }
    QXDeviceObserverEventCallbacks* delegate() const { return m_delegate; }
    void setGsmKit(qxgsm::QXGsmKit* kit);
    qxgsm::QXGsmKit* gsmKit() const { return m_kit; }
    void setAllowedDevicesRules(const QVariantList& rules) { m_deviceMonitor->setAllowedDevicesRules(rules); }
    // What the application does on the kit's quit event (default: quit the event loop).
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }

    // Starts the monitor and the priority queue.
    void start();
    void stop();

    QXUSBDevicePtr device(int index) const;
    QXUSBDevicePtr defaultDevice() const { return device(m_defaultDevice); }
    int defaultDeviceIndex() const { return m_defaultDevice; }
    // -1 (none) or an index within the list; other values leave the default unchanged.
    void setDefaultDevice(int index);
    int deviceCount() const { return m_deviceList ? static_cast<int>(m_deviceList->size()) : 0; }
    QXDeviceMonitor& deviceMonitor() { return *m_deviceMonitor; }

    // ---- monitor events ----
    void noteDeviceIdentificationStarted() override {}
    void noteStartedIdentifyingDevice(const QXUSBDevicePtr&) override {}
    void noteDeviceBecameAvailable(const QXUSBDevicePtr& device) override;
    void noteCouldNotIdentifyDevice(const QXUSBDevicePtr&) override {}
    void noteDeviceBecameMissing(const QXUSBDevicePtr& device) override;
    void noteDeviceIdentificationStopped() override {}

    // ---- the GSM device kit side ----
    void devicesChanged();
    void update();
    void fireGetNetInfo() { fireStartGetNetInfo(); }
    void fireStartGetNetInfo();
    void executeInBackground(QXPrioQueue& queue) override;
    void setAutorepeatNetInfo(bool on) { m_autorepeatNetInfo = on; }
    bool autorepeatNetInfo() const { return m_autorepeatNetInfo; }
    const std::optional<QVariantMap>& getNetInfo() const { return m_netInfo; }
    const std::optional<QVariantMap>& getDeviceInfo() const { return m_deviceInfo; }
    void deviceDidRecognize();
    void deviceRecognitionError(int event);
    void networkInfoDidUpdate(const QVariantMap& info);
    void deviceInfoDidUpdate(const std::optional<QVariantMap>& info);
    bool isNetInfoPollScheduled() const { return m_pollTimer && m_pollTimer->isActive(); }

    // The kit's listeners (called on kit threads; context: the facade). Each hands the event to
    // the facade's thread.
    static void groundInitListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList& values);
    static void gsmGetNetworkInfoListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList& values);
    static void getDeviceInfoListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList& values);

private:
    struct Guard {
        std::mutex mutex;
        QXDeviceObserver* facade = nullptr;
    };
    using Handler = void (QXDeviceObserver::*)(int, const QVariantList&);
    static void post(void* context, Handler handler, int event, const QVariantList& values);
    qxgsm::QXGsmListener listener(void (*fn)(qxgsm::QXGsmStatusEvents, void*, const QVariantList&)) const;
    void onGroundInitEvent(int event, const QVariantList& values);
    void onNetworkInfoEvent(int event, const QVariantList& values);
    void onDeviceInfoEvent(int event, const QVariantList& values);
    QString networkQueryPortName(const QXUSBDevicePtr& device) const;

    int m_defaultDevice = -1;
    std::optional<QVariantMap> m_netInfo;
    std::optional<QVariantMap> m_deviceInfo;
    QXDeviceObserverEventCallbacks* m_delegate = nullptr;
    std::optional<QList<QXUSBDevicePtr>> m_deviceList;
    bool m_autorepeatNetInfo = true;
    qxgsm::QXGsmKit* m_kit;
    QXPrioQueue& m_queue;
    corvilo::Clock& m_clock;
    std::unique_ptr<QXDeviceMonitor> m_deviceMonitor;
    std::unique_ptr<corvilo::Timer> m_pollTimer;
    std::function<void()> m_quit;
    QObject m_mainThread;   // receives the kit's events on the facade's thread
    std::shared_ptr<Guard> m_guard;
};
