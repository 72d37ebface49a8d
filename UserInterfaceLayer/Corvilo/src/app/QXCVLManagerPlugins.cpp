// The core as the plug-ins' host: their placement on the surfaces, the status broadcasts they and
// the core send, and their switch between the surfaces.
#include "QXCVLManager.h"

#include "plugins/QXCVLPluginLocator.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLMenuManager.h"

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QGuiApplication>
#include <QUuid>
#include <QWidget>

namespace cvl {
namespace {

// Placement of the plug-ins on the surfaces by UUID.
struct Placement {
    // Upper case without braces, the form into which postInitForPlugins brings a plug-in's UUID;
    // an entry in lower case would not match.
    const char* uuid;
    // Up to two surface numbers; 0 marks an unused place and is skipped.
    int surfaces[2];
};
// The first entry, {1, 2}, puts its plug-in on both surfaces, while {2, 0} means surface 2 alone.
// A plug-in without an entry still gets its delegate but is not placed.
constexpr Placement kPlacements[] = {
    {"F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54", {1, 2}},
    {"9E2B86C0-FC70-11DA-820C-000A95C7CBF8", {1, 0}},
    {"F5350BA8-FD1A-11DA-AB18-000A95C7CBF8", {1, 0}},
    {"74F582C3-4FD5-4B79-8039-F0ADFF0267C9", {2, 0}},
    {"95E2BEB2-6BB5-11DA-A6B4-0003939E0248", {2, 0}},
};

}  // namespace

// Sends one status message to the plug-ins, named by a pointer to the protocol's method. A null
// sender selects the overload without a sender.
void QXCVLManager::beginPluginBroadcast(QXCVLPluginLocator::StatusMessage message, std::uint32_t type, QObject* sender)
{
    if (!m_pluginsLocator)
        return;
    if (sender)
        m_pluginsLocator->sendStatusToAllPlugins(message, type, sender);
    else
        m_pluginsLocator->sendStatusToAllPlugins(message, type);
}

// Announces an operation that is about to start. The core's own state changes before the
// broadcast, so a plug-in that asks the core during it sees CVL_CONFIGURING already.
void QXCVLManager::statusWillChange(std::uint32_t type, QObject* sender)
{
    if (type == CVL_OP_CONFIGURE) {
        m_state = CVL_CONFIGURING;
        if (m_controller)
            m_controller->disableConnect();
    }
    if (type == CVL_OP_NETWORK_INFO && m_devicePresent) {
        setStatus(L("Checking signal strength..."));
        if (m_controller)
            m_controller->startProgress();
    }
    beginPluginBroadcast(&QXCVLCommProtocol::statusWillChange, type, sender);
    // Quitting comes after the broadcast, which is the plug-ins' last chance to react before
    // exitProcess.
    if (type == CVL_OP_QUIT) {
        // The SMS controller stores its mailboxes before the process ends.
        shutDownSMS();
        m_env.exitProcess(0);
        return;
    }
    QXCVLMenuManager::getInstance().changeMenuStatusForStartedOperation(type, m_state);
}

// Reports an operation's end to the plug-ins and the menus, except where the core handles it
// alone.
void QXCVLManager::statusDidChange(std::uint32_t type, QObject* sender)
{
    // The end of a configuration is not broadcast. The state returns to disconnected, and an
    // active main window runs the cycle at once; otherwise the window is brought forward.
    if (type == CVL_OP_CONFIGURE) {
        m_state = CVL_DISCONNECTED;
        QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
        if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
            if (window && window->isActiveWindow())
                updateApp();
            else if (m_controller)
                m_controller->showMainWindow();
        } else if (window) {
            window->activateWindow();
        }
        return;
    }
    if (type == CVL_OP_NETWORK_INFO_FAILED) {
        setStatus(L(""));
        if (m_controller)
            m_controller->stopProgress();
    }
    // networkInfoDidUpdate may hold the message back by returning false; plug-ins and menus then
    // hear nothing of this reading.
    if (type == CVL_OP_NETWORK_INFO && m_devicePresent && !networkInfoDidUpdate())
        return;
    beginPluginBroadcast(&QXCVLCommProtocol::statusDidChange, type, sender);
    QXCVLMenuManager::getInstance().changeMenuStatusForTerminatedOperation(type, m_state);
}

void QXCVLManager::stopPluginsNow()
{
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::stop, true);
}

// Makes the core the delegate of each loaded plug-in and drops it on the surfaces its UUID is
// listed for. The delegate is set first, so that it is there when the plug-in is placed.
void QXCVLManager::postInitForPlugins()
{
    if (!m_pluginsLocator)
        return;
    for (qxnetworker::QXCVLAbstractPlugin* p : m_pluginsLocator->plugins()) {
        p->setDelegate(this);
        const QString uuid = p->getUUID().toString(QUuid::WithoutBraces).toUpper();
        for (const Placement& place : kPlacements) {
            if (uuid != QLatin1String(place.uuid))
                continue;
            for (int surface : place.surfaces) {
                if (surface && m_pluginsContainerManager)
                    m_pluginsContainerManager->dropPlugin(p, surface);
            }
        }
    }
}

// While connected a switch is allowed at any time; otherwise the surface that would come next must
// be the first one.
bool QXCVLManager::isPluginsSwitchAllowed() const
{
    if (m_state == CVL_CONNECTED)
        return true;
    return m_pluginsContainerManager && m_pluginsContainerManager->testChangeSurface() == QLatin1String(kSurface1);
}

void QXCVLManager::updatePlugins()
{
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::update, false);
}

}  // namespace cvl
