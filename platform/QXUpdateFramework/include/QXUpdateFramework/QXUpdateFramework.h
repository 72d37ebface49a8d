// The application update framework as its controller sees it: checks for updates, continues a
// check with the appcast address the update service named, and reports through the controller
// and two notifications on the local notification centre (sender: the application object).
#pragma once

#include <QString>
#include <QUrl>

// The object that drives the framework (the software updater).
class UpdateController {
public:
    virtual ~UpdateController() = default;
    // A check begins: the controller posts the software details and answers with
    // continueCheckForUpdatesWithURL or abandonUpdateWithSWUploadFailedError.
    virtual void checkForUpdatesTriggered() = 0;
    // An update has been installed.
    virtual void updateDone() = 0;
};

class QXUpdateFramework {
public:
    static constexpr const char kWillRestartNotification[] = "QXUpdateFrameworkWillRestartNotification";
    static constexpr const char kUpdateAbandonedNotification[] = "QXUpdateFrameworkUpdateAbandonedNotification";

    virtual ~QXUpdateFramework() = default;

    virtual void resetToDefaults() = 0;
    virtual void setUpdateController(UpdateController* controller) = 0;
    virtual void startManualCheckForUpdates() = 0;
    virtual void startAutomaticCheckForUpdates() = 0;
    virtual bool updateInProgress() const = 0;
    virtual void abandonUpdateWithSWUploadFailedError() = 0;
    // updateType: 1 mandatory, 2 standard, others passed on; copyDownloadsIntoFolder may be empty.
    virtual void continueCheckForUpdatesWithURL(const QUrl& appcast, int updateType,
                                                bool restartAppAfterInstallerFinished,
                                                const QString& copyDownloadsIntoFolder,
                                                const QString& installerBundleName) = 0;
};
