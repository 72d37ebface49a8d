// The main menu and the dock menu in step with the application: the profile items of the profiles
// menu, "Remove All", the GPS item, the SMS items and the items that must not be used while an
// operation of the core runs. The menus come from the main window's file; items are found by their
// dynamic property "tag" (on the item, or on the menu whose item it is).
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

namespace cvl {

class QXCVLMenuCore;

class QXCVLMenuManager {
public:
    // Tags of the items the manager knows.
    enum Tag : int {
        kAppMenu = 1000, kPreferencesItem = 1001, kUpdateItem = 1005, kGPSItem = 1006, kSMSItem = 1007,
        kNewSMSItem = 1008, kProfilesMenu = 2000, kChangeProfileItem = 2001, kFirstProfileItem = 2005,
        kRemoveAllSeparator = 2500, kRemoveAllItem = 2501, kHelpMenu = 3000, kUpdatePageItem = 3001,
        kGPSHelpItem = 3006, kDockConnectItem = 6002,
    };
    static constexpr std::uint32_t kNoOperation = 0xFFFF;

    virtual ~QXCVLMenuManager() = default;
    // The process's menu manager (replaceable, for tests).
    static QXCVLMenuManager& getInstance();
    static void setInstance(QXCVLMenuManager* manager);

    // The menus kept and the core asked; the SMS items get their actions here.
    void setMenus(QMenuBar* mainMenu, QMenu* dockMenu);
    void setCore(QXCVLMenuCore* core) { m_core = core; }
    QXCVLMenuCore* core() const { return m_core; }
    // Whether the device kit reports a device ready (tests replace the kit's answer).
    void setDeviceReadyQuery(std::function<bool(const QString&)> query) { m_deviceReady = std::move(query); }

    // Runs the main-menu hook and removes the update item when the update feature is off.
    virtual void setupMainMenu();
    // Rebuilds the profile items, "Remove All", the SMS items' states and the GPS item.
    virtual void updateMainMenu();
    virtual void changeMenuStatusForStartedOperation(std::uint32_t operation, int state);
    virtual void changeMenuStatusForTerminatedOperation(std::uint32_t operation, int state);
    // Titles and enables the dock menu's connect item after the core's state.
    virtual QMenu* updateDockMenu(QMenu* menu);
    virtual bool isGPS();
    virtual void gpsAction(QObject* sender);
    virtual void gpsHelpAction(QObject* sender);
    virtual void smsAction(QObject* sender);
    virtual void newSMSAction(QObject* sender);
    void enableSMS() { setSMSEnabled(true); }
    void disableSMS() { setSMSEnabled(false); }
    void changeDefaultProfile(QAction* item);
    void removeAllProfiles(QObject* sender);
    // Removes the item with the tag, then the next tag's, until a tag has no item.
    void clearMenu(QMenu* menu, int fromTag);
    // In the profiles menu: clearMenu from the tag and the "Remove All" block.
    void crearConfigureMenuFromTag(int tag);

    // The item with the tag in the main menu (any depth), or none.
    QAction* itemWithTag(int tag) const;
    static QAction* itemWithTag(const QMenu* menu, int tag);
    static int tagOf(const QAction* item);
    std::uint32_t previousOper() const { return m_previousOper; }
    QAction* defProfileMenuItem() const { return m_defProfileMenuItem; }
    QMenuBar* mainMenu() const { return m_mainMenu; }

private:
    QMenu* submenuOf(int tag) const;
    void setItemsEnabled(std::initializer_list<int> tags, bool enabled);
    void setSMSEnabled(bool enabled);
    bool deviceReady(const QString& device);
    void updateGPSItems();

    QPointer<QMenuBar> m_mainMenu;
    QPointer<QMenu> m_dockMenu;
    QXCVLMenuCore* m_core = nullptr;
    std::function<bool(const QString&)> m_deviceReady;
    std::uint32_t m_previousOper = 0;
    QPointer<QAction> m_defProfileMenuItem;
};

}  // namespace cvl
