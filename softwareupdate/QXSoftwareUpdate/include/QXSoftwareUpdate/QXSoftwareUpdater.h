// The main application's driver of the update framework: starts manual and automatic checks,
// posts the software details when a check begins, hands the service's answer back to the
// framework, retries failed uploads and keeps the update's progress in a state file.
#pragma once

#include "QXSoftwareUpdate/SDUploadAction.h"
#include "QXSoftwareUpdate/SoftwareDetails.h"

#include <QXUpdateFramework/QXUpdateFramework.h>
#include <corvilo/QXNotificationCenter.h>
#include <corvilo/clock.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Keys of the main application's information dictionary naming the update script.
inline constexpr const char kQXUpdateScriptHost[] = "QXUpdateScriptHost";
inline constexpr const char kQXUpdateScriptPath[] = "QXUpdateScriptPath";
// Posted by the application when an automatic check is due.
inline constexpr const char kQXApplicationReachedUpdateCondition[] =
    "QX_KV_CONNECT_APPLICATION_REACHED_UPDATE_CONDITION";

class QXSoftwareUpdater : public UpdateController, public SDUploadActionDelegate {
public:
    // The updater of the process over the framework set with setSharedFramework (made on the
    // first call; the framework must be set before).
    static QXSoftwareUpdater& getInstance();
    static void setSharedFramework(QXUpdateFramework* framework, const void* application = nullptr,
                                   corvilo::Clock* clock = nullptr, QXNotificationCenter* center = nullptr);
    // Drops the process's updater (tests).
    static void resetInstance();
    // The device manager of the process's updater, when there is one.
    static QXUpdateDeviceManager* sharedDeviceManager();

    QXSoftwareUpdater(QXUpdateFramework& framework, const void* application, corvilo::Clock& clock,
                      QXNotificationCenter& center);
    ~QXSoftwareUpdater() override;

    void checkForUpdates();
    void applicationReachedUpdateCondition();
    void checkForUpdateIfFirstStart();
    bool updateInProgress() const { return m_updaterExt->updateInProgress(); }
    bool updateFeatureActivated() const;

    void checkForUpdatesTriggered() override;
    void updateDone() override;
    void endWithDataDictionary(const std::optional<QVariantMap>& reply) override;
    void errorOccured() override;
    void updateAbandoned();
    void applicationWillTerminate();

    // The user's own folder (the application-support folder), never one shared with others.
    static QString updateControlDirectory();
    static QString updateStateFilename();
    // Where an older version kept the state, in the folder shared by all users.
    static QString sharedUpdateStateFilename();
    // The stored state, none for a missing or unreadable file, a missing key or 0. Without a
    // file of the user's own, a state in the shared folder counts (and moves home) only when it
    // is a small regular file of this user or of root.
    static std::optional<int> lookupUpdateStateFile();
    static bool writeUpdateStateFile(int state);
    static void removeUpdateStateFile();
    // 1 becomes no file, 2 becomes 3; then the application is asked to terminate.
    void updateStateFile();

    const std::shared_ptr<SDUploadAction>& action() const { return m_action; }
    void setAction(std::shared_ptr<SDUploadAction> action) { m_action = std::move(action); }
    QXUpdateFramework* updaterExt() const { return m_updaterExt; }
    void setUpdaterExt(QXUpdateFramework* framework) { m_updaterExt = framework; }
    QXUpdateDeviceManager* getDeviceManager() const { return m_deviceManager; }
    void setDeviceManager(QXUpdateDeviceManager* manager) { m_deviceManager = manager; }
    int retries() const { return m_retries; }
    // What asks the application to terminate (tests replace it).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

private:
    void uploadSoftwareDetails();
    void startCheck(bool automatic);

    QXUpdateFramework* m_updaterExt;
    corvilo::Clock& m_clock;
    QXNotificationCenter& m_center;
    std::shared_ptr<SDUploadAction> m_action;
    QXUpdateDeviceManager* m_deviceManager = nullptr;
    int m_retries = 0;
    std::vector<std::unique_ptr<corvilo::Timer>> m_retryTimers;
    std::function<void()> m_terminate;
};
