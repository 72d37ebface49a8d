/*
 * Ties the device monitor to the GSM kit and reports on both to one delegate. The monitor's
 * arrivals and removals maintain m_deviceList; update() starts ground initialisation and the
 * device-information request on the default device, and a finished initialisation queues a
 * network-information request. That request runs from the priority queue, and its answer can arm a
 * timer that queues the next. Kit events pass through listener(), which checks that the facade
 * still exists, and post(), which moves them to the facade's thread, where state changes and the
 * delegate is called.
 */
#include "QXDeviceObserver.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/plist.h>

#include <QCoreApplication>

using namespace qxgsm;

namespace {
const QString kGroundInitString = QStringLiteral("ATE1;V1\r\n[CVL]AT&F\r\n[CVL]AT+CMEE=1\r\n");
}

QXDeviceObserver::QXDeviceObserver() : QXDeviceObserver(Dependencies{}) {}

QXDeviceObserver::QXDeviceObserver(Dependencies deps)
    : m_kit(deps.kit), m_queue(deps.queue ? *deps.queue : QXPrioQueue::getInstance()),
      m_clock(deps.clock ? *deps.clock : corvilo::Clock::system()),
      m_deviceMonitor(std::make_unique<QXDeviceMonitor>(
          deps.center ? *deps.center : QXDeviceNotificationCenter::defaultDeviceNotificationCenter(), deps.kit,
          std::move(deps.monitor))),
      m_quit([] { QCoreApplication::quit(); }), m_guard(std::make_shared<Guard>())
{
    m_guard->facade = this;
    m_deviceMonitor->setDelegate(this);
}

QXDeviceObserver::~QXDeviceObserver()
{
    {
        // Taking the lock waits for a listener that is posting right now; once facade is null,
        // later kit events stop at the check in listener(). The lock ends with this block, before
        // the queue is touched.
        std::lock_guard lock(m_guard->mutex);
        m_guard->facade = nullptr;
    }
    m_queue.removeTask(this, 0);
    m_queue.removeTask(this, 1);
    m_queue.removeTask(this, 2);
}

QXDeviceObserver& QXDeviceObserver::getInstance()
{
    static QXDeviceObserver* instance = [] {
        Dependencies deps;
        deps.kit = &QXGsmKit::instance();
        return new QXDeviceObserver(std::move(deps));
    }();
    return *instance;
}

void QXDeviceObserver::setGsmKit(qxgsm::QXGsmKit* kit)
{
    m_kit = kit;
    m_deviceMonitor->setGsmKit(kit);
}

void QXDeviceObserver::start()
{
    // The list must exist before the monitor starts, since arrivals are appended only while it
    // does; a restart begins with an empty one.
    m_deviceList = QList<QXUSBDevicePtr>();
    m_deviceMonitor->setDelegate(this);
    // Nothing else starts the queue, and the network-information requests wait in it.
    m_queue.startExecution();
    m_deviceMonitor->start();
}

void QXDeviceObserver::stop()
{
    // Detached before the teardown, so that nothing the teardown reports reaches this object.
    // start() attaches it again.
    m_deviceMonitor->setDelegate(nullptr);
    m_deviceMonitor->teardown();
    m_deviceList.reset();
}

QXUSBDevicePtr QXDeviceObserver::device(int index) const
{
    if (!m_deviceList || index < 0 || index >= m_deviceList->size())
        return nullptr;
    return m_deviceList->at(index);
}

void QXDeviceObserver::setDefaultDevice(int index)
{
    // With two devices, -1, 0 and 1 are accepted and 2 is ignored; before start() only -1 is.
    // Choosing a device sends no request; that takes devicesChanged() or update().
    if (index == -1 || (index >= 0 && index < deviceCount()))
        m_defaultDevice = index;
}

void QXDeviceObserver::noteDeviceBecameAvailable(const QXUSBDevicePtr& device)
{
    qxRecognitionLog(QStringLiteral("XQDeviceObserver.noteDeviceBecameAvailable:Device '%1' added...")
                         .arg(device->productName()));
    // Appended before the delegate hears of it, so the delegate can already choose the new device
    // with setDefaultDevice.
    if (m_deviceList)
        m_deviceList->append(device);
    if (m_delegate)
        m_delegate->noteDeviceBecameAvailable(device);
}

void QXDeviceObserver::noteDeviceBecameMissing(const QXUSBDevicePtr& device)
{
    qxRecognitionLog(QStringLiteral("XQDeviceObserver.noteDeviceBecameMissing: Device '%1' removed...")
                         .arg(device->productName()));
    // Told first, while the device is still in the list and the indexes are unchanged.
    if (m_delegate)
        m_delegate->noteDeviceBecameMissing(device);
    if (m_deviceList)
        m_deviceList->removeIf([&](const QXUSBDevicePtr& d) { return d == device || d->isEqual(*device); });
    m_deviceInfo = QVariantMap();
}

QString QXDeviceObserver::networkQueryPortName(const QXUSBDevicePtr& device) const
{
    const auto port = device->portWithCapability(QStringLiteral("NetworkQuery"));
    return port ? port->name() : QString();
}

void QXDeviceObserver::devicesChanged()
{
    qxRecognitionLog(QStringLiteral("==> Device list changed"));
    update();
}

void QXDeviceObserver::update()
{
    const QXUSBDevicePtr device = defaultDevice();
    if (!device)
        return;
    const QString port = networkQueryPortName(device);
    if (port.isEmpty() || !m_kit) {
        qxRecognitionLog(QStringLiteral("No port for network queries on '%1'").arg(device->productName()));
        return;
    }
    m_kit->startGroundInitEx(device->qxDeviceId(), port, kGroundInitString, listener(&groundInitListener), this);
    if (!m_kit->getTheDeviceInfo(device->qxDeviceId(), port, listener(&getDeviceInfoListener), this))
        qxRecognitionLog(QStringLiteral("Fatal error: Start Get AKVC status error(enabled or disabled)..."));
}

void QXDeviceObserver::fireStartGetNetInfo()
{
    // Also undoes an earlier setAutorepeatNetInfo(false), so a caller that wants a single request
    // must switch repeating off after this call.
    m_autorepeatNetInfo = true;
    m_queue.addTask(this, 2);
}

void QXDeviceObserver::executeInBackground(QXPrioQueue&)
{
    // Device, kit and port are looked up now, as they may have changed while the task waited.
    // Leaving early sends no request, so no answer comes to arm the next poll.
    const QXUSBDevicePtr device = defaultDevice();
    if (!device || !m_kit)
        return;
    const QString port = networkQueryPortName(device);
    if (port.isEmpty())
        return;
    m_kit->startGetNetworkInfoEx(device->qxDeviceId(), port, listener(&gsmGetNetworkInfoListener), this);
}

void QXDeviceObserver::deviceDidRecognize()
{
    if (m_delegate)
        m_delegate->noteDeviceDidRecognize(defaultDevice());
}

void QXDeviceObserver::deviceRecognitionError(int event)
{
    if (m_delegate)
        m_delegate->noteDeviceRecognitionError(event);
}

void QXDeviceObserver::networkInfoDidUpdate(const QVariantMap& info)
{
    m_netInfo = info;
    qxRecognitionLog(QStringLiteral("==> Network Info did update"));
    if (m_delegate)
        m_delegate->noteNetworkInfoDidUpdate(*m_netInfo, defaultDevice());
}

void QXDeviceObserver::deviceInfoDidUpdate(const std::optional<QVariantMap>& info)
{
    // No value becomes an empty map, so m_deviceInfo holds something after this call;
    // onDeviceInfoEvent relies on that when it dereferences it.
    m_deviceInfo = info.value_or(QVariantMap());
}

// ---- kit listeners: every event is handed to the facade's thread, in order ----

qxgsm::QXGsmListener QXDeviceObserver::listener(void (*fn)(QXGsmStatusEvents, void*, const QVariantList&)) const
{
    // A kit event that arrives after the facade has gone is dropped.
    return [fn, guard = m_guard](QXGsmStatusEvents event, void* context, const QVariantList& values) {
        // The lambda shares ownership of the guard, so the mutex outlives the facade. The lock is
        // held during fn and std::mutex is not recursive, so fn must neither take it again nor
        // destroy the facade; the listeners here only post.
        std::lock_guard lock(guard->mutex);
        if (guard->facade && guard->facade == context)
            fn(event, context, values);
    };
}

// Queued even when the caller is already on the facade's thread, so handlers run from its event
// loop and not inside the kit's call. The lambda carries its own copy of values.
void QXDeviceObserver::post(void* context, Handler handler, int event, const QVariantList& values)
{
    auto* facade = static_cast<QXDeviceObserver*>(context);
    if (!facade)
        return;
    // The posted call is dropped when the facade (and its receiver) goes first.
    QMetaObject::invokeMethod(
        &facade->m_mainThread, [facade, handler, event, values] { (facade->*handler)(event, values); },
        Qt::QueuedConnection);
}

void QXDeviceObserver::groundInitListener(QXGsmStatusEvents event, void* context, const QVariantList& values)
{
    post(context, &QXDeviceObserver::onGroundInitEvent, event, values);
}

void QXDeviceObserver::gsmGetNetworkInfoListener(QXGsmStatusEvents event, void* context, const QVariantList& values)
{
    post(context, &QXDeviceObserver::onNetworkInfoEvent, event, values);
}

void QXDeviceObserver::getDeviceInfoListener(QXGsmStatusEvents event, void* context, const QVariantList& values)
{
    post(context, &QXDeviceObserver::onDeviceInfoEvent, event, values);
}

void QXDeviceObserver::onGroundInitEvent(int event, const QVariantList&)
{
    switch (event) {
    case QXGsmEventFinished:
    case QXGsmEventGroundInitFinished:
        deviceDidRecognize();
        fireGetNetInfo();
        break;
    case QXGsmEventTimeout:
    case QXGsmEventError:
    case QXGsmEventSimNotFound:
        deviceRecognitionError(event);
        break;
    case QXGsmEventMustQuit:
        if (m_quit)
            m_quit();
        break;
    default:
        break;
    }
}

void QXDeviceObserver::onNetworkInfoEvent(int event, const QVariantList& values)
{
    if (event == QXGsmEventFinished && values.size() == 1 && values.first().isValid()) {
        networkInfoDidUpdate(values.first().toMap());
        // Tested after the delegate has been told, so the delegate can switch repeating off from
        // inside its callback. The 5 s count from the answer: if a request takes 2 s, the next is
        // queued 7 s after it began.
        if (m_autorepeatNetInfo) {
            if (!m_pollTimer) {
                m_pollTimer = m_clock.createTimer();
                m_pollTimer->setCallback([this] { fireStartGetNetInfo(); });
            }
            m_pollTimer->start(corvilo::Millis(5000), false);
        }
    } else if (event == QXGsmEventError || event == QXGsmEventDeviceBusy) {
        qxRecognitionLog(QStringLiteral("Gsm fatal error. Error get network info"));
    }
}

void QXDeviceObserver::onDeviceInfoEvent(int event, const QVariantList& values)
{
    if (event != QXGsmEventFinished || values.isEmpty() || !values.first().isValid())
        return;
    deviceInfoDidUpdate(values.first().toMap());
    qxRecognitionLog(QStringLiteral("DeviceDict2--> %1").arg(QString::fromUtf8(corvilo::plist::toXml(*m_deviceInfo))));
}
