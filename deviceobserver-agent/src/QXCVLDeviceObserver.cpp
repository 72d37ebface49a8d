/*
 * Runs an agent that opens the main application when a device appears and shows or removes a
 * status item according to the preferences. Reports from the USB observer and from the notificator
 * for PCI and PC Card devices meet in deviceBecameAvailable, which weighs the preferences and
 * m_inWakeup before calling cvlOpen. start loads the preferences, listens for their changes and
 * starts the observer with the rules from the application's repository. After sleep, wakeup runs
 * stop and start again with m_inWakeup set, until device identification stops.
 */
#include "QXCVLDeviceObserver.h"

#include <QXNetWorker/QXCVLFinder.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLRepository.h>
#include <QXNetWorker/QXLoginSession.h>
#include <corvilo/QXDistributedNotificationCenter.h>
#include <corvilo/QXNotificationCenter.h>
#include <corvilo/error.h>
#include <corvilo/paths.h>
#include <devicesInfo.h>

#include <QDBusConnection>
#include <QFileInfo>
#include <QPluginLoader>
#include <QProcess>

#include <cstdio>

using qxnetworker::QXCVLPreferencesStorage;

namespace {

void logLine(const QString& text)
{
    // The converted bytes are a temporary that lives until the end of this statement, long enough
    // for the call.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

const char* yesNo(bool on)
{
    return on ? "true" : "false";
}

}  // namespace

// ---- QXOldDeviceNotificator ----

QXOldDeviceNotificator::QXOldDeviceNotificator(QXDeviceNotificationCenter& center)
    : QXDeviceNotificationReceiver(center)
{
}

void QXOldDeviceNotificator::setDelegate(QXCVLDeviceObserver* delegate)
{
    // A null delegate is refused with an exception, so m_delegate, once set, can't be cleared
    // through here.
    if (!delegate)
        QX_THROW("Tried to set (null) as delegate, but it doesn't support -noteDeviceBecameAvailable:");
    m_delegate = delegate;
}

QString QXOldDeviceNotificator::prefixForClass(const QString& ioService)
{
    if (ioService == QLatin1String("IOPCCard16Device"))
        return QStringLiteral("pccard");
    if (ioService == QLatin1String("IOPCIDevice"))
        return QStringLiteral("pci");
    // An unknown class ends matchingDictionaries as well, since nothing there catches this. A new
    // class in the device table needs a prefix here or has to be skipped there.
    QX_THROW(QStringLiteral("classname %1 not recognized").arg(ioService).toStdString());
}

QList<QVariantMap> QXOldDeviceNotificator::matchingDictionaries()
{
    QList<QVariantMap> result;
    for (const DevPropertyMatch& row : devicesInfoRows()) {
        const QString ioService = QString::fromLatin1(row.ioService);
        // USB rows must be skipped before prefixForClass, which throws for them.
        if (ioService == QLatin1String("IOUSBDevice"))
            continue;
        // The numbers are lower-case hex without padding: vendor 0x1234 and product 0x00ab of an
        // IOPCIDevice give "pci1234,ab".
        const QString name = prefixForClass(ioService) + QString::number(row.vendorID, 16) + u','
                             + QString::number(row.productID, 16);
        result.append({{QStringLiteral("IOProviderClass"), ioService}, {QStringLiteral("IONameMatch"), name}});
    }
    return result;
}

void QXOldDeviceNotificator::startNotyfiyngForOldDevices()
{
    for (const QVariantMap& dict : matchingDictionaries())
        listenForNotificationsForMatchingDictionary(dict);
}

void QXOldDeviceNotificator::handleDevice(const QXIODevicePtr& device)
{
    logLine(QStringLiteral("got device: %1").arg(device->name()));
    // No product name is passed on for these devices, so the delegate's log lines show empty
    // quotes.
    if (m_delegate)
        m_delegate->deviceBecameAvailable(QString());
    removeDevice(device);
}

// ---- QXCVLDeviceObserver ----

QXCVLDeviceObserver::QXCVLDeviceObserver(Dependencies deps) : m_deps(std::move(deps))
{
    // Used when the caller supplies no launcher. The program runs detached, so it outlives the
    // agent, and the result says whether it could be started.
    if (!m_deps.launch)
        m_deps.launch = [](const QString& path) { return QProcess::startDetached(path, {}); };
    // The callback holds this, so the destructor has to remove the observer.
    QXNotificationCenter::defaultCenter().addObserver(this, QLatin1String(kOpenMainApplication), nullptr,
                                                      [this](const QXNotification&) { cvlOpen(); });
    if (m_deps.followLogind)
        watchLogind();
}

QXCVLDeviceObserver::~QXCVLDeviceObserver()
{
    unloadCVLMenuExtra();
    QXNotificationCenter::defaultCenter().removeObserver(this);
    QXDistributedNotificationCenter::defaultCenter().removeObserver(this);
    // Cleared only while it still points here, so an agent that has since taken over the observer
    // keeps its reports.
    if (m_deps.deviceObserver && m_deps.deviceObserver->delegate() == this)
        m_deps.deviceObserver->setDelegate(nullptr);
}

QXCVLDeviceObserver& QXCVLDeviceObserver::instance()
{
    // Created on first use and never deleted, so the destructor and the plug-in unloading in it
    // don't run for this instance at exit.
    static QXCVLDeviceObserver* agent = new QXCVLDeviceObserver({{}, &QXDeviceObserver::getInstance(), nullptr, true});
    return *agent;
}

void QXCVLDeviceObserver::watchLogind()
{
    // The session: active at start unless logind says otherwise; then its changes.
    m_session = std::make_unique<qxnetworker::QXLoginSession>();
    if (m_session->isSessionInfoAvailable())
        m_isActive = m_session->isSessionOnConsole();
    // The callback captures nothing, so the agent travels as the context pointer.
    m_session->addSessionListener(
        [](bool active, void* context) {
            auto* self = static_cast<QXCVLDeviceObserver*>(context);
            active ? self->sessionActivated() : self->sessionDeactivated();
        },
        this);
    // The slot is named as text: after renaming it or changing its parameter this still compiles
    // but no longer connects.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void QXCVLDeviceObserver::onPrepareForSleep(bool sleeping)
{
    // logind sends true before the machine sleeps and false once it is awake again; only the
    // second matters here.
    if (!sleeping)
        wakeup();
}

bool QXCVLDeviceObserver::preference(const char* name) const
{
    return QXCVLPreferencesStorage::getInstance()->getValueForPreference(QLatin1String(name)).toBool();
}

// The preferences are loaded before the device observer starts, so reports coming from it already
// find them. wakeup calls this again after stop, which has removed the observer for preference
// changes, so that one isn't registered twice.
void QXCVLDeviceObserver::start()
{
    logLine(QStringLiteral("Observer:start device observer..."));
    QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
    QXDistributedNotificationCenter::defaultCenter().addObserver(
        this, QLatin1String(kPrefsChanged), QLatin1String(kPrefsObject),
        [this](const QString&, const QString&, const QVariantMap&) { preferencesChanged(); });
    startDeviceObserverWithAllowedDevices();
    // ZTE modems out of their storage mode; on the real devices only (tests give a center).
    if (!m_zteEnabler && (m_deps.deviceObserver || m_deps.center)) {
        QXDeviceNotificationCenter& center =
            m_deps.center ? *m_deps.center : QXDeviceNotificationCenter::defaultDeviceNotificationCenter();
        // stop leaves this object alone, so a restart after sleep finds it and doesn't make
        // another.
        m_zteEnabler = std::make_unique<QXZTESerialPortsEnabler>(center);
        m_zteEnabler->startEnableSerialPortsForZTEDevices();
    }
    m_started = true;
}

// Ends the USB observer and the listening for preference changes. The ZTE enabler, the old device
// notificator and the request to open the application stay in force.
void QXCVLDeviceObserver::stop()
{
    logLine(QStringLiteral("Observer:Stop device observer..."));
    if (m_deps.deviceObserver)
        m_deps.deviceObserver->stop();
    QXDistributedNotificationCenter::defaultCenter().removeObserver(this, QLatin1String(kPrefsChanged));
    m_started = false;
}

void QXCVLDeviceObserver::startDeviceObserverWithAllowedDevices()
{
    const QString path = getPathForCVL();
    logLine(QStringLiteral("finally will use app repository from:\n  \"%1\"").arg(path));
    QVariantList rules;
    if (!path.isEmpty()) {
        try {
            qxnetworker::QXAppRepository repository(qxnetworker::QXCVLFinder::resourcesPathFor(path));
            rules = repository.getRepositoryValueForPath(QStringLiteral("DeviceFilterList")).toList();
        } catch (const corvilo::QXException& e) {
            // A repository that can't be read is logged and leaves the rules empty; the observer
            // below is started all the same.
            logLine(QString::fromStdString(e.what()));
        }
    }
    if (rules.isEmpty())
        logLine(QStringLiteral("startDeviceObserverWithAllowedDevices: DeviceList not found or empty !!!"));
    if (m_deps.deviceObserver) {
        // Delegate and rules are in place before start, so the first report already has a receiver
        // and a filter.
        m_deps.deviceObserver->setDelegate(this);
        m_deps.deviceObserver->setAllowedDevicesRules(rules);
        m_deps.deviceObserver->start();
    }
}

void QXCVLDeviceObserver::startListeningForOldDevices()
{
    // Made on first use and kept. The delegate has to be set before listening begins, because
    // handleDevice drops the report without one.
    if (!m_oldDeviceNotificator) {
        QXDeviceNotificationCenter& center =
            m_deps.center ? *m_deps.center : QXDeviceNotificationCenter::defaultDeviceNotificationCenter();
        m_oldDeviceNotificator = std::make_unique<QXOldDeviceNotificator>(center);
        m_oldDeviceNotificator->setDelegate(this);
    }
    m_oldDeviceNotificator->startNotyfiyngForOldDevices();
}

QString QXCVLDeviceObserver::getPathForCVL() const
{
    return qxnetworker::QXCVLFinder::cvlFinder()->getPathForCVL();
}

// False means that no application path was found or that the launch failed; both are logged.
bool QXCVLDeviceObserver::cvlOpen()
{
    logLine(QStringLiteral("Observer:Open corvilo application..."));
    const QString path = getPathForCVL();
    logLine(QStringLiteral("Application Path: %1").arg(path));
    if (path.isEmpty())
        return false;
    if (!m_deps.launch(path)) {
        logLine(QStringLiteral("Warning!!! CVL not launched..."));
        return false;
    }
    return true;
}

QString QXCVLDeviceObserver::menuExtraPath()
{
    // A non-empty environment variable takes precedence over the installed plug-in path.
    const QByteArray fromEnvironment = qgetenv("CORVILO_MENU_EXTRA");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return corvilo::paths::system(QStringLiteral(CORVILO_MENU_EXTRA_PLUGIN));
}

bool QXCVLDeviceObserver::loadCVLMenuExtra()
{
    // The status item is a plug-in of its own; without it the agent works on.
    if (!m_cvlExtraItem) {
        const QString path = menuExtraPath();
        if (!QFileInfo::exists(path)) {
            logLine(QStringLiteral("Observer: QXCVLMenuExtra Bundle not found."));
            return false;
        }
        m_extraLoader = std::make_unique<QPluginLoader>(path);
        // Null both when the library can't be loaded and when its object lacks the interface. The
        // item then stays unset, so the next call tries again with a new loader.
        m_cvlExtraItem = qobject_cast<QXCVLMenuExtraInterface*>(m_extraLoader->instance());
        if (!m_cvlExtraItem) {
            logLine(QStringLiteral("Observer: QXCVLMenuExtra not loaded: %1").arg(m_extraLoader->errorString()));
            return false;
        }
    }
    return m_cvlExtraItem->loadCVLMenuExtra();
}

void QXCVLDeviceObserver::unloadCVLMenuExtra()
{
    // The item's widgets go while the application still exists.
    if (m_extraLoader) {
        removeCVLMenuExtra();
        // The item lives in the plug-in, so the pointer is dropped before the library goes.
        m_cvlExtraItem = nullptr;
        m_extraLoader->unload();
        m_extraLoader.reset();
    }
}

void QXCVLDeviceObserver::removeCVLMenuExtra()
{
    if (m_cvlExtraItem)
        m_cvlExtraItem->removeCVLMenuExtra();
}

void QXCVLDeviceObserver::preferencesChanged()
{
    logLine(QStringLiteral("Observer:Preferences changed..."));
    // The notification's contents are ignored; the new values are read from the shared file.
    QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
    auto* prefs = QXCVLPreferencesStorage::getInstance();
    auto storeNativeFlag = [prefs](bool on) {
        prefs->setValue(on, QLatin1String(kNativeItemAdded));
        // A failed store is only logged, so the rest of the agent carries on.
        try {
            prefs->store();
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
    };
    if (preference(kShowInMenuBar)) {
        loadCVLMenuExtra();
        // The flag is written only if the item really got loaded and is native; a missing plug-in
        // leaves it as it was.
        if (m_cvlExtraItem && m_cvlExtraItem->isCVLMenuExtraLoaded() && m_cvlExtraItem->isNative())
            storeNativeFlag(true);
    } else {
        removeCVLMenuExtra();
        // Without a plug-in loaded by this agent there is no item to ask, and the flag stays
        // untouched.
        if (m_cvlExtraItem && !m_cvlExtraItem->isCVLMenuExtraLoaded())
            storeNativeFlag(false);
    }
}

void QXCVLDeviceObserver::sessionActivated()
{
    // The state is only recorded; observing devices neither starts nor stops with the session.
    m_isActive = true;
    logLine(QStringLiteral("Observer:Login session activated"));
}

void QXCVLDeviceObserver::sessionDeactivated()
{
    m_isActive = false;
    logLine(QStringLiteral("Observer:Login session deactivated"));
}

void QXCVLDeviceObserver::wakeup()
{
    logLine(QStringLiteral("QXCVLDeviceObserver wakeup..."));
    if (!preference(kStartOnWake))
        return;
    // Set before the restart, so devices reported by it count as found on waking and not as
    // plugged in.
    m_inWakeup = true;
    logLine(QStringLiteral("QXCVLDeviceObserver wakeup and restart device recognition"));
    stop();
    start();
}

void QXCVLDeviceObserver::deviceBecameAvailable(const QString& productName)
{
    logLine(QStringLiteral("Observer:Device '%1' added... ").arg(productName));
    if (!checkConditionsForStartCVL())
        return;
    const bool onPlugIn = preference(kStartOnPlugIn);
    logLine(QStringLiteral("Observer:Device '%1' added inWakeup(%2)").arg(productName, QLatin1String(yesNo(m_inWakeup))));
    logLine(QStringLiteral("Observer:Device '%1' added START_WHEN_PCCARD_INSERTED(%2)")
                .arg(productName, QLatin1String(yesNo(onPlugIn))));
    // During a wake-up only the wake preference counts, otherwise only the plug-in one. With
    // plug-in on and wake off, a device reported while m_inWakeup is set opens nothing.
    if (onPlugIn && !m_inWakeup) {
        logLine(QStringLiteral("Observer:Device '%1' added...  start CVL after plugin").arg(productName));
        cvlOpen();
    } else if (m_inWakeup && preference(kStartOnWake)) {
        logLine(QStringLiteral("Observer:Device '%1' added...  start CVL after wakup").arg(productName));
        cvlOpen();
    }
}

void QXCVLDeviceObserver::noteDeviceBecameAvailable(const QXUSBDevicePtr& device)
{
    // A null device is still reported, with an empty name.
    deviceBecameAvailable(device ? device->productName() : QString());
}

void QXCVLDeviceObserver::noteDeviceBecameMissing(const QXUSBDevicePtr& device)
{
    logLine(QStringLiteral("Observer:Device '%1' removed...").arg(device ? device->productName() : QString()));
}

void QXCVLDeviceObserver::noteDeviceIdentificationStopped()
{
    logLine(QStringLiteral("Observer:Device identification stopped..."));
    // Ends the wake-up phase: devices that appear from now on are judged by the plug-in preference
    // again.
    m_inWakeup = false;
}
