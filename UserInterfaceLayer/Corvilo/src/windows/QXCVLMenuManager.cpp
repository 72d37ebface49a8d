/*
 * Keeps the menu bar and the dock menu matched to the stored connection profiles, the default
 * profile's device and the operation the core is running. setMenus and setCore come first, because
 * lookups start at the stored menu bar and the SMS, GPS and dock states are asked of the core.
 * Items are searched by tag when needed, since profile, GPS and "Remove All" items come and go
 * while the program runs. updateMainMenu refills the profile items on consecutive tags from 2005
 * and trims what is left over. The calls for started and terminated operations share
 * m_previousOper to decide what to enable again.
 */
#include "QXCVLMenuManager.h"

#include "QXCVLController.h"
#include "QXCVLWindowsCore.h"
#include "core/QXCVLStrings.h"
#include "device/QXSMSController.h"
#include "hooks/QXCVLHooksFactory.h"
#include "qxgps/QXGPSWindowController.h"

#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

#include <QAction>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace cvl {
namespace {

using qxnetworker::QXCVLProfileHolder;
using qxnetworker::QXCVLProfilesManager;

// isGPS goes on only if the default profile's device id is listed here; 0, the value it uses when
// there is no default profile, is not.
constexpr std::uint32_t kGPSDevices[] = {5119, 15329};

// A failed read gives an invalid QVariant, whose toBool() is false, so callers see an unreadable
// setting as switched off.
QVariant editionValue(const QString& path)
{
    try {
        return qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(path);
    } catch (const std::exception&) {
        return QVariant();
    }
}

// Copies of a profile's values, so that updateMainMenu can use them after the holder in
// readProfile has gone out of scope.
struct ProfileFacts {
    QString title, deviceName, imsi;
    std::uint32_t deviceId = 0;
};

// Exceptions from opening the profile pass through to updateMainMenu, which logs them and stops
// adding items.
ProfileFacts readProfile(const QString& name)
{
    ProfileFacts facts;
    QXCVLProfileHolder profile(QXCVLProfilesManager::getInstance()->open(name));
    facts.title = QStringLiteral("%1 / %2 (%3)")
                      .arg(profile->getHomeProviderName(), profile->getModemName(), profile->getProtocol());
    facts.deviceName = profile->getDeviceName();
    facts.imsi = profile->getIMSINumber();
    facts.deviceId = profile->getDeviceId();
    return facts;
}

}  // namespace

// The item's own tag wins over the tag of its submenu. A null or untagged item gives 0, so 0 is no
// use as a tag to search for.
int QXCVLMenuManager::tagOf(const QAction* item)
{
    if (!item)
        return 0;
    QVariant tag = item->property("tag");
    if (!tag.isValid()) {
        if (QMenu* menu = item->menu())
            tag = menu->property("tag");
    }
    return tag.isValid() ? tag.toInt() : 0;
}

// Depth-first search in menu order: an item is tested before its submenu, and the first match
// wins. A plain item has no submenu, and the null check ends the recursion there.
QAction* QXCVLMenuManager::itemWithTag(const QMenu* menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions()) {
        if (tagOf(item) == tag)
            return item;
        if (QAction* inner = itemWithTag(item->menu(), tag))
            return inner;
    }
    return nullptr;
}

// QMenuBar is not a QMenu, so the top level needs its own loop before the static search takes
// over. m_mainMenu is a QPointer and turns null once the menu bar is destroyed.
QAction* QXCVLMenuManager::itemWithTag(int tag) const
{
    if (!m_mainMenu)
        return nullptr;
    for (QAction* item : m_mainMenu->actions()) {
        if (tagOf(item) == tag)
            return item;
        if (QAction* inner = itemWithTag(item->menu(), tag))
            return inner;
    }
    return nullptr;
}

// Null means either that no item has the tag or that the item has no submenu; callers have to
// check.
QMenu* QXCVLMenuManager::submenuOf(int tag) const
{
    QAction* item = itemWithTag(tag);
    return item ? item->menu() : nullptr;
}

// Each item is the context object of its own connection, so the connection ends with the item. The
// lambdas also capture this, so the manager must outlive the items. A second call with the same
// menu bar would connect again and run each action twice per click.
void QXCVLMenuManager::setMenus(QMenuBar* mainMenu, QMenu* dockMenu)
{
    m_mainMenu = mainMenu;
    m_dockMenu = dockMenu;
    if (QAction* sms = itemWithTag(kSMSItem))
        QObject::connect(sms, &QAction::triggered, sms, [this, sms] { smsAction(sms); });
    if (QAction* compose = itemWithTag(kNewSMSItem))
        QObject::connect(compose, &QAction::triggered, compose, [this, compose] { newSMSAction(compose); });
    if (QAction* help = itemWithTag(kGPSHelpItem))
        QObject::connect(help, &QAction::triggered, help, [this, help] { gpsHelpAction(help); });
}

void QXCVLMenuManager::setItemsEnabled(std::initializer_list<int> tags, bool enabled)
{
    for (int tag : tags) {
        if (QAction* item = itemWithTag(tag))
            item->setEnabled(enabled);
    }
}

void QXCVLMenuManager::setupMainMenu()
{
    // A failing hook is logged and does not keep the update item below from being checked.
    try {
        const QString hook = qxnetworker::QXCVLAppRepository().getHookNameTuneMainMenu();
        QXCVLHooksFactory::getInstance().hookByName(hook)->exec(QVariant());
    } catch (const std::exception& e) {
        qWarning().noquote() << "Main menu hook:" << e.what();
    }
    // The update feature's switch, as the software updater reads it.
    if (!editionValue(QStringLiteral("corvilo/UpdateFeatureActivated")).toBool()) {
        // removeAction takes the item out of the menu without deleting it; later tag searches no
        // longer find it.
        QMenu* menu = submenuOf(kAppMenu);
        if (QAction* update = itemWithTag(menu, kUpdateItem))
            menu->removeAction(update);
    }
}

// A query set through setDeviceReadyQuery takes precedence. Otherwise the connection manager's kit
// answers, or the shared kit instance when there is no core or no manager.
bool QXCVLMenuManager::deviceReady(const QString& device)
{
    if (m_deviceReady)
        return m_deviceReady(device);
    qxcvlmanager::QXConnectionManager* manager = m_core ? m_core->connectionManager() : nullptr;
    return (manager ? manager->kit() : qxgsm::QXGsmKit::instance()).isDeviceReady(device);
}

// Existing profile items are reused by tag, missing ones are created and surplus ones are deleted
// afterwards. Without a profiles menu it returns at once, so the SMS and GPS items are not
// refreshed either.
void QXCVLMenuManager::updateMainMenu()
{
    QMenu* profilesMenu = submenuOf(kProfilesMenu);
    if (!profilesMenu)
        return;
    int tag = kFirstProfileItem;
    QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
    try {
        // Without a repository the list is empty, the loop adds nothing and the old profile items
        // are cleared below.
        const QStringList names = store->isRepositoryExists() ? store->findAndCopyAll() : QStringList();
        QString defaultDevice, defaultImsi;
        if (!names.isEmpty() && store->isProfileExists()) {
            QXCVLProfileHolder def(store->open());
            defaultDevice = def->getDeviceName();
            defaultImsi = def->getIMSINumber();
        }
        qxcvlmanager::QXConnectionManager* manager = m_core ? m_core->connectionManager() : nullptr;
        qxgsm::QXGsmKit& kit = manager ? manager->kit() : qxgsm::QXGsmKit::instance();
        for (const QString& name : names) {
            const ProfileFacts facts = readProfile(name);
            bool enabled;
            // A profile on the default profile's device is usable only with the same, non-empty
            // IMSI; a profile on another device needs that device to be ready. With a default on
            // device A and IMSI 111, a profile on A with IMSI 222 is disabled, while one on B
            // follows deviceReady.
            if (facts.deviceName == defaultDevice)
                enabled = !facts.imsi.isEmpty() && !defaultImsi.isEmpty() && facts.imsi == defaultImsi;
            else
                enabled = deviceReady(facts.deviceName);
            QAction* item = itemWithTag(profilesMenu, tag);
            // Connecting only on creation keeps a reused item from running its action twice. The
            // click handler reads the profile name from the item's data, so it stays right when a
            // later update gives the item another profile.
            if (!item) {
                item = new QAction(profilesMenu);
                item->setProperty("tag", tag);
                item->setCheckable(true);
                profilesMenu->addAction(item);
                QObject::connect(item, &QAction::triggered, item, [this, item] { changeDefaultProfile(item); });
            }
            item->setEnabled(enabled);
            // The default profile's item is enabled whatever the check above said, and it is
            // remembered so that changeDefaultProfile can uncheck it.
            if (store->isDefault(name)) {
                item->setChecked(true);
                m_defProfileMenuItem = item;
                item->setEnabled(true);
            } else {
                item->setChecked(false);
            }
            // Resetting the plain title also drops a "SIM #" suffix from the previous update;
            // otherwise the comparison of titles below would miss equal ones.
            item->setText(facts.title);
            item->setData(name);
            const QString image = kit.qxGsmGetDeviceTypeImage(int(facts.deviceId));
            item->setIcon(image.isEmpty() ? QIcon() : QIcon(image));
            // Raised last, so a profile that throws midway leaves the tag at its own number and
            // its half-filled item is cleared with the surplus.
            ++tag;
        }
    } catch (int) {
        // A thrown int carries no text, so the message is fetched from the store.
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
    }
    // The tag is now one past the last finished profile: three profiles use 2005 to 2007 and leave
    // 2008, from where clearing starts. If the third one failed, it is 2007 and two items stay.
    const bool hadProfiles = tag > kFirstProfileItem;
    crearConfigureMenuFromTag(tag);

    // Equal titles are numbered "SIM #1", "SIM #2", ... in menu order.
    const QList<QAction*> items = profilesMenu->actions();
    // The list is read after the clearing, which deletes items. With three items titled T, the
    // first pass renames the second and third to "T - SIM #2" and "T - SIM #3", then the first to
    // "T - SIM #1". Renamed items no longer equal T, so later passes leave them alone.
    for (int i = 0; i < items.size(); ++i) {
        if (tagOf(items[i]) <= kFirstProfileItem - 1)
            continue;
        const QString title = items[i]->text();
        int number = 1;
        for (int j = i + 1; j < items.size(); ++j) {
            if (items[j]->text() == title)
                items[j]->setText(QStringLiteral("%1 - SIM #%2").arg(title).arg(++number));
        }
        if (number > 1)
            items[i]->setText(QStringLiteral("%1 - SIM #%2").arg(title).arg(1));
    }

    // The previous block was removed in crearConfigureMenuFromTag, so appending a new one keeps it
    // below newly added profile items.
    if (hadProfiles) {
        QAction* separator = profilesMenu->addSeparator();
        separator->setProperty("tag", int(kRemoveAllSeparator));
        QAction* removeAll = profilesMenu->addAction(L("Remove All"));
        removeAll->setProperty("tag", int(kRemoveAllItem));
        // Starts disabled after each rebuild; changeMenuStatusForTerminatedOperation is what
        // enables it.
        removeAll->setEnabled(false);
        QObject::connect(removeAll, &QAction::triggered, removeAll, [this, removeAll] { removeAllProfiles(removeAll); });
    }

    setSMSEnabled(m_core && m_core->devicePresent());
    updateGPSItems();
}

// Changes the menus only when the item's presence disagrees with isGPS, so repeated calls do not
// add a second item.
void QXCVLMenuManager::updateGPSItems()
{
    QMenu* appMenu = submenuOf(kAppMenu);
    QAction* gps = itemWithTag(kGPSItem);
    const bool hasGPS = isGPS();
    // The item is taken out of both its owner and the application menu before it is deleted, as
    // the two can differ.
    if (!hasGPS && gps) {
        if (QMenu* owner = qobject_cast<QMenu*>(gps->parent()))
            owner->removeAction(gps);
        if (appMenu)
            appMenu->removeAction(gps);
        delete gps;
        QMenu* helpMenu = submenuOf(kHelpMenu);
        if (QAction* help = itemWithTag(helpMenu, kGPSHelpItem))
            helpMenu->removeAction(help);
    } else if (hasGPS && !gps && appMenu) {
        gps = new QAction(L("GPS"), appMenu);
        gps->setProperty("tag", int(kGPSItem));
        gps->setEnabled(true);
        gps->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
        QObject::connect(gps, &QAction::triggered, gps, [this, gps] { gpsAction(gps); });
        const QList<QAction*> actions = appMenu->actions();
        // With five actions the item goes before the one at index 2 and becomes the third; with
        // two or fewer the null position makes insertAction append it.
        appMenu->insertAction(actions.size() > 2 ? actions.at(2) : nullptr, gps);
    }
}

void QXCVLMenuManager::setSMSEnabled(bool enabled) { setItemsEnabled({kSMSItem, kNewSMSItem}, enabled); }

bool QXCVLMenuManager::isGPS()
{
    if (!m_core)
        return false;
    try {
        // The session ends however the reading ends, a throw included.
        struct Session {
            // Members are initialised in declaration order, so the repository has to stand before
            // open, which calls it. endSession is called only if beginSession returned true.
            std::unique_ptr<qxnetworker::QXCVLUserRepository> repository =
                qxnetworker::QXCVLUserRepository::sharedUserRepository();
            const bool open = repository->beginSession();
            ~Session()
            {
                // An exception leaving a destructor would end the program, so it is swallowed
                // here.
                try {
                    if (open)
                        repository->endSession();
                } catch (...) {
                }
            }
        } session;
        std::uint32_t deviceId = 0;
        QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
        if (store->isProfileExists()) {
            QXCVLProfileHolder profile(store->open());
            deviceId = profile->getDeviceId();
        }
        if (std::find(std::begin(kGPSDevices), std::end(kGPSDevices), deviceId) == std::end(kGPSDevices))
            return false;
    } catch (...) {
        return false;
    }
    // Reached after the try block, so the session has already ended when the window controller is
    // asked.
    QXGPSWindowController* gps = m_core->getGPSWindowController();
    return gps && gps->hasGPSDevice();
}

void QXCVLMenuManager::gpsAction(QObject*)
{
    // Asked again at the click, since the default profile or the device may have changed after the
    // item was added. A true result also means that the core and its GPS window controller are not
    // null, which the calls below rely on.
    if (!isGPS())
        return;
    QString port;
    std::uint32_t deviceId = 0;
    try {
        QXCVLProfileHolder profile(QXCVLProfilesManager::getInstance()->open());
        port = profile->getMonitorDeviceName();
        deviceId = profile->getDeviceId();
    } catch (...) {
        return;
    }
    const bool textured = editionValue(QStringLiteral("/corvilo/Skin/MainWindow/Textured")).toBool();
    QXCVLController* controller = m_core->getQXCVLController();
    m_core->getGPSWindowController()->showGPSWindowFor(deviceId, port, controller ? controller->getMainWindow() : nullptr,
                                                       textured);
}

void QXCVLMenuManager::gpsHelpAction(QObject*)
{
    if (m_core)
        m_core->showUserGPSHelp();
}

void QXCVLMenuManager::smsAction(QObject*)
{
    if (m_core && m_core->getSMSController())
        m_core->getSMSController()->showSMSWindow();
}

void QXCVLMenuManager::newSMSAction(QObject* sender)
{
    if (m_core && m_core->getSMSController())
        m_core->getSMSController()->newSMS(sender);
}

// The profile items are checkable but in no action group, so keeping a single one checked is done
// by hand here.
void QXCVLMenuManager::changeDefaultProfile(QAction* item)
{
    if (!item)
        return;
    // Compares the profile names in the items' data, so choosing the current default again does
    // not touch the store or the core.
    if (m_defProfileMenuItem && m_defProfileMenuItem->data() == item->data()) {
        m_defProfileMenuItem->setChecked(true);  // a click on the checked item unchecks it
        return;
    }
    if (m_defProfileMenuItem)
        m_defProfileMenuItem->setChecked(false);
    m_defProfileMenuItem = item;
    item->setChecked(true);
    QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
    try {
        store->changeDefault(item->data().toString());
    } catch (int) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
    }
    // The core is told after the store was asked to change, so that whatever it reads then can
    // reflect the new default.
    if (m_core) {
        m_core->defaultProfileChanged();
        m_core->updateConfiguratorInitFile();
    }
}

// Returns as soon as the question is open; the removal runs later in the finished handler. That
// handler deletes the "Remove All" item, which by then is no longer in the middle of its own
// triggered signal.
void QXCVLMenuManager::removeAllProfiles(QObject*)
{
    // Every stored profile goes for good: the user confirms first, and Cancel is the default.
    QWidget* window = m_mainMenu ? m_mainMenu->window() : nullptr;
    // Allocated on the heap because it outlives this function; WA_DeleteOnClose frees it.
    auto* question = new QMessageBox(window);
    question->setObjectName(QStringLiteral("removeAllProfilesQuestion"));
    question->setIcon(QMessageBox::Warning);
    question->setWindowTitle(L("Remove All"));
    question->setText(L("Remove all connection profiles?"));
    question->setInformativeText(
        L("Every stored connection profile is deleted. This cannot be undone; new profiles are made with the "
          "configurator."));
    QPushButton* remove = question->addButton(L("Remove All"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question->addButton(L("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block, so without one the whole application is
    // blocked.
    question->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The clicked button is compared because the result code of finished is not meaningful for
    // buttons added with custom text.
    QObject::connect(question, &QMessageBox::finished, question, [this, question, remove] {
        if (question->clickedButton() != remove)
            return;
        if (m_core)
            m_core->removeAllProfiles();
        crearConfigureMenuFromTag(kFirstProfileItem);
        if (m_core)
            m_core->updateApp();
    });
    question->open();
}

void QXCVLMenuManager::clearMenu(QMenu* menu, int fromTag)
{
    if (!menu)
        return;
    // Starting at 2006 with items 2005 to 2007, this removes 2006 and 2007 and stops at 2008.
    // Profile tags must therefore have no gaps, or items behind a gap would stay.
    for (int tag = fromTag;; ++tag) {
        QAction* item = itemWithTag(menu, tag);
        if (!item)
            break;
        // The QPointer clears itself only on deletion, and an item owned by another parent is
        // removed but not deleted, so it is reset explicitly.
        if (item == m_defProfileMenuItem)
            m_defProfileMenuItem = nullptr;
        menu->removeAction(item);
        if (item->parent() == menu)
            delete item;
    }
}

void QXCVLMenuManager::crearConfigureMenuFromTag(int tag)
{
    QMenu* menu = submenuOf(kProfilesMenu);
    if (!menu)
        return;
    clearMenu(menu, tag);
    // These tags lie beyond the gap at which clearMenu stops, so the block is removed separately.
    for (int blockTag : {int(kRemoveAllItem), int(kRemoveAllSeparator)}) {
        if (QAction* item = itemWithTag(menu, blockTag)) {
            menu->removeAction(item);
            if (item->parent() == menu)
                delete item;
        }
    }
}

void QXCVLMenuManager::changeMenuStatusForStartedOperation(std::uint32_t operation, int)
{
    switch (operation) {
    case 0:
    case 1:
    case 5:
    case 6:
    case 8:
    case 9:
        setItemsEnabled({kUpdatePageItem, kPreferencesItem, kChangeProfileItem, kRemoveAllItem}, false);
        break;
    // Operation 10 blocks only the profile items; preferences and the update page keep their
    // state.
    case 10:
        setItemsEnabled({kChangeProfileItem, kRemoveAllItem}, false);
        break;
    default:
        break;
    }
    // Recorded for operations without a case too, since the terminated call compares against the
    // last one started.
    m_previousOper = operation;
}

// If 8 starts and then 0, the end of 8 gives back only the profile items, and the end of 0 then
// handles the rest. m_previousOper begins as 0, so before the first start operation 0 counts as
// the running one.
void QXCVLMenuManager::changeMenuStatusForTerminatedOperation(std::uint32_t operation, int)
{
    if (m_previousOper != kNoOperation && m_previousOper != operation) {
        // Another operation's start was reported last: only a finished device initialisation
        // gives the profile items back.
        if (operation == 8)
            setItemsEnabled({kChangeProfileItem, kRemoveAllItem}, true);
        // m_previousOper is kept, because the end of that other operation is still to come.
        return;
    }
    switch (operation) {
    case 3:
        setItemsEnabled({kPreferencesItem, kUpdatePageItem}, true);
        break;
    case 1:
        setItemsEnabled({kPreferencesItem}, true);
        break;
    case 6:
    case 8:
    case 9:
        setItemsEnabled({kUpdatePageItem, kPreferencesItem, kChangeProfileItem, kRemoveAllItem}, true);
        break;
    case 5:
        setItemsEnabled({kUpdatePageItem, kPreferencesItem}, true);
        break;
    case 0:
        setItemsEnabled({kUpdatePageItem, kPreferencesItem}, true);
        // The profile items come back only when the core is disconnected; in another state, or
        // without a core, they are disabled.
        setItemsEnabled({kChangeProfileItem, kRemoveAllItem}, m_core && m_core->currentState() == CVL_DISCONNECTED);
        break;
    default:
        break;
    }
    m_previousOper = kNoOperation;
}

// Hands back the menu it was given, null included, as the tag search accepts null. In a state
// without a case the item is disabled and keeps its last text.
QMenu* QXCVLMenuManager::updateDockMenu(QMenu* menu)
{
    QAction* item = itemWithTag(menu, kDockConnectItem);
    if (!item)
        return menu;
    const int state = m_core ? m_core->currentState() : 0;
    switch (state) {
    case CVL_DISCONNECTED:
        item->setText(L("Connect"));
        item->setEnabled(true);
        break;
    case CVL_CONNECTING:
        item->setText(L("Stop Connecting"));
        item->setEnabled(true);
        break;
    case CVL_CONNECTED:
        item->setText(L("Disconnect"));
        item->setEnabled(true);
        break;
    default:
        item->setEnabled(false);
        break;
    }
    return menu;
}

}  // namespace cvl
