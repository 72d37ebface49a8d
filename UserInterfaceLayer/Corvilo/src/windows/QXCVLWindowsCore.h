// What the windows ask of the application object and of the application core: the main window's
// controller and its dialogs, and the menus. The two implement these; the windows know nothing else
// of them.
#pragma once

#include "core/QXCVLStates.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class QXGPSWindowController;
namespace qxcvlmanager {
class QXConnectionManager;
}

namespace cvl {

class IconLoaderProtocol;
class QXCVLController;
class QXDockIconManager;
class QXSMSController;

// What the application object offers the windows: a request to quit.
class QXCVLApplicationCore {
public:
    virtual ~QXCVLApplicationCore() = default;
    virtual void terminate() = 0;
    // The running application object; none when it is not the application's own.
    static QXCVLApplicationCore* instance() { return dynamic_cast<QXCVLApplicationCore*>(QCoreApplication::instance()); }
};

// The active configuration dialog's requests.
class QXCVLConfigDialogCore {
public:
    virtual ~QXCVLConfigDialogCore() = default;
    virtual void goToState(int state) = 0;
    virtual void cvlChangeProfile() = 0;
    virtual void _cvlTerminate() = 0;
};

// What the profile choice window lists.
class QXCVLSelectProfileCore {
public:
    virtual ~QXCVLSelectProfileCore() = default;
    virtual QStringList connectableProfiles() const = 0;
};

// The main window's controller and toolbar; the controller hands the core on to its dialogs.
class QXCVLControllerCore : public QXCVLConfigDialogCore, public QXCVLSelectProfileCore {
public:
    virtual bool initApp(QXCVLController* controller) = 0;
    virtual int currentState() const = 0;
    virtual bool devicePresent() const = 0;
    virtual TerminateReply terminate() = 0;
    virtual bool closeMainWindow() = 0;
    virtual void startInactiveMode() = 0;
    virtual void stopInactiveMode() = 0;
    virtual void preferences() = 0;
    virtual void process() = 0;
    virtual void reset() = 0;
    virtual void configDialog() = 0;
    virtual void support() = 0;
    virtual void supportInfo() = 0;
    // Help's save request for the support report; postRequest posts it to a running agent.
    virtual void saveSupportInfo(const std::function<void()>& postRequest) { postRequest(); }
    virtual void showUserHelp() = 0;
    virtual void checkForUpdate() = 0;
    virtual void startManualCheckForUpdates() = 0;
    virtual QString getRevisionForCurrentDevice() = 0;
    virtual QXDockIconManager* dockIconManager() const = 0;
    virtual IconLoaderProtocol* iconLoader() = 0;
};

// The menus' requests and what they show.
class QXCVLMenuCore {
public:
    virtual ~QXCVLMenuCore() = default;
    virtual int currentState() const = 0;
    virtual bool devicePresent() const = 0;
    virtual qxcvlmanager::QXConnectionManager* connectionManager() const = 0;
    virtual QXCVLController* getQXCVLController() const = 0;
    virtual QXGPSWindowController* getGPSWindowController() const = 0;
    virtual QXSMSController* getSMSController() const = 0;
    virtual void updateApp() = 0;
    virtual void defaultProfileChanged() = 0;
    virtual void removeAllProfiles() = 0;
    virtual void updateConfiguratorInitFile() = 0;
    virtual void showUserGPSHelp() = 0;
};

}  // namespace cvl
