/*
 * Presents the SMS library's window controller to the core through the core's own controller
 * interface. Settings and start-up go to the base class first and then to the library's object, so
 * both hold the same values. Opening the window, writing a message and counting unread ones go to
 * the library alone.
 */
#include "CVLSMSController.h"

#include "CVLDeviceActionMachine.h"
#include "IconLoaderProtocol.h"

#include "qxsms/QXSMSController.h"

namespace cvl {

CVLSMSController::CVLSMSController(corvilo::Clock& clock) : m_sms(std::make_unique<::QXSMSController>(clock)) {}

CVLSMSController::~CVLSMSController() = default;

void CVLSMSController::setActionMachine(CVLDeviceActionMachine* machine)
{
    // Unqualified, the name means the base class in this namespace; with a leading :: it is the
    // library's class, which m_sms holds.
    QXSMSController::setActionMachine(machine);
    m_sms->setActionMachine(machine);
}

void CVLSMSController::setIconLoader(IconLoaderProtocol* loader)
{
    QXSMSController::setIconLoader(loader);
    m_sms->setIconLoader(loader);
}

void CVLSMSController::setBackgroundMode(bool background)
{
    QXSMSController::setBackgroundMode(background);
    m_sms->setBackgroundMode(background);
}

void CVLSMSController::setDeviceFamily(const QString& family)
{
    QXSMSController::setDeviceFamily(family);
    m_sms->setDeviceFamily(family);
}

void CVLSMSController::enableNotifications(bool enable)
{
    QXSMSController::enableNotifications(enable);
    m_sms->enableNotifications(enable);
}

void CVLSMSController::startUp()
{
    QXSMSController::startUp();
    m_sms->startUp();
}

void CVLSMSController::shutDown()
{
    // The reverse of startUp: the library's controller stops before the base class does.
    m_sms->shutDown();
    QXSMSController::shutDown();
}

void CVLSMSController::showSMSWindow()
{
    m_sms->showSMSWindow();
}

void CVLSMSController::newSMS(QObject*)
{
    m_sms->newSMS();
}

int CVLSMSController::unreadMessagesInInbox()
{
    return m_sms->unreadMessagesInInbox();
}

}  // namespace cvl
