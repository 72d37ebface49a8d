// The per-user agent: starts the main application when a supported modem is plugged in, or when
// the computer wakes with one present, as the user's preferences ask; follows whether the user's
// login session is the active one; hosts the menu-bar extra when one is installed.
#pragma once

#include <QXCVLMenuExtraInterface.h>
#include <QXDeviceNotificationReceiver.h>
#include <QXDeviceObserver.h>
#include <QXZTESerialPortsEnabler.h>

#include <QObject>
#include <QPluginLoader>
#include <QString>

#include <functional>
#include <memory>

namespace qxnetworker {
class QXLoginSession;
}

class QXCVLDeviceObserver;

// Watches the non-USB rows of the id table (PC-card and PCI modems) and reports each arrival once.
class QXOldDeviceNotificator : public QXDeviceNotificationReceiver {
public:
    explicit QXOldDeviceNotificator(QXDeviceNotificationCenter& center);

    // Throws for a delegate that is none.
    void setDelegate(QXCVLDeviceObserver* delegate);
    void startNotyfiyngForOldDevices();

    // "pccard" for "IOPCCard16Device", "pci" for "IOPCIDevice"; throws for any other class.
    static QString prefixForClass(const QString& ioService);
    // The matching dictionaries of the table's non-USB rows.
    static QList<QVariantMap> matchingDictionaries();

protected:
    void handleDevice(const QXIODevicePtr& device) override;

private:
    QXCVLDeviceObserver* m_delegate = nullptr;
};

class QXCVLDeviceObserver : public QObject, public QXDeviceObserverEventCallbacks {
    Q_OBJECT
public:
    static constexpr const char kOpenMainApplication[] = "QXCVL_OpenMainApplication";
    static constexpr const char kPrefsChanged[] = "QXCVLPrefsChangedNotification";
    static constexpr const char kPrefsObject[] = "corvilo_prefs";
    static constexpr const char kStartOnPlugIn[] = "AppStartsWhenPCCardIsInserted";
    static constexpr const char kStartOnWake[] = "AppStartsWhenPCCardInAndSystemAwakes";
    static constexpr const char kShowInMenuBar[] = "ShowCVLStatusInMenuBar";
    static constexpr const char kNativeItemAdded[] = "NativeMenuExtraItemAdded";

    struct Dependencies {
        // Starts the program at the path without arguments; true when it started.
        std::function<bool(const QString&)> launch;
        // The device detection facade; none leaves device watching out (tests).
        QXDeviceObserver* deviceObserver = nullptr;
        // The center of the old-device watcher; none: the process-wide one.
        QXDeviceNotificationCenter* center = nullptr;
        // Follow logind (session activity and wake); off in tests that drive them by hand.
        bool followLogind = true;
    };

    explicit QXCVLDeviceObserver(Dependencies deps);
    ~QXCVLDeviceObserver() override;

    // The process's agent on the real devices and logind, made on first use.
    static QXCVLDeviceObserver& instance();

    void start();
    void stop();
    void startListeningForOldDevices();
    void startDeviceObserverWithAllowedDevices();

    bool checkConditionsForStartCVL() const { return m_isActive; }
    QString getPathForCVL() const;
    // Starts the main application; false when there is none or it could not be started.
    bool cvlOpen();

    // The plug-in: CORVILO_MENU_EXTRA when set, else the installed one (under the root).
    static QString menuExtraPath();
    // Whether the plug-in is loaded (its item may still be missing without a tray).
    bool hasMenuExtra() const { return m_cvlExtraItem != nullptr; }
    // Loads the plug-in once and adds its status item; false without plug-in or tray.
    bool loadCVLMenuExtra();
    void removeCVLMenuExtra();
    // Removes the item and unloads the plug-in.
    void unloadCVLMenuExtra();
    void preferencesChanged();

    void sessionActivated();
    void sessionDeactivated();
    void wakeup();

    // An arrival reported by device detection or the old-device watcher.
    void deviceBecameAvailable(const QString& productName);

    bool isActive() const { return m_isActive; }
    bool inWakeup() const { return m_inWakeup; }

    // Device detection delegate.
    void noteDeviceBecameAvailable(const QXUSBDevicePtr& device) override;
    void noteDeviceBecameMissing(const QXUSBDevicePtr& device) override;
    void noteDeviceIdentificationStopped();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    bool preference(const char* name) const;
    void watchLogind();

    Dependencies m_deps;
    bool m_isActive = true;
    bool m_inWakeup = false;
    bool m_started = false;
    std::unique_ptr<QXOldDeviceNotificator> m_oldDeviceNotificator;
    std::unique_ptr<QXZTESerialPortsEnabler> m_zteEnabler;
    std::unique_ptr<qxnetworker::QXLoginSession> m_session;
    std::unique_ptr<QPluginLoader> m_extraLoader;
    QXCVLMenuExtraInterface* m_cvlExtraItem = nullptr;  // owned by the loader
};
