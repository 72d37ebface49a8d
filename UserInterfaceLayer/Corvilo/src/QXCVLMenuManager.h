// The main menu, the dock menu and the menu items' states. The menus are not built yet: every
// operation does nothing.
#pragma once

#include <cstdint>

class QMenu;
class QObject;

namespace cvl {

class QXCVLMenuManager {
public:
    virtual ~QXCVLMenuManager() = default;
    // The process's menu manager (replaceable, for tests).
    static QXCVLMenuManager& getInstance();
    static void setInstance(QXCVLMenuManager* manager);

    virtual void setupMainMenu() {}
    virtual void changeMenuStatusForStartedOperation(std::uint32_t /*operation*/, int /*state*/) {}
    virtual void changeMenuStatusForTerminatedOperation(std::uint32_t /*operation*/, int /*state*/) {}
    virtual QMenu* updateDockMenu(QMenu* menu) { return menu; }
    virtual void smsAction(QObject* /*sender*/) {}
    virtual void gpsAction(QObject* /*sender*/) {}
};

}  // namespace cvl
