// The SMS window and mailboxes as the application core drives them. The SMS user interface is not
// part of the application yet: the controller keeps its settings and its started state only.
#pragma once

#include <QString>

namespace cvl {

class CVLDeviceActionMachine;
class IconLoaderProtocol;

class QXSMSController {
public:
    virtual ~QXSMSController() = default;
    virtual void setActionMachine(CVLDeviceActionMachine* machine) { m_machine = machine; }
    virtual void setIconLoader(IconLoaderProtocol* loader) { m_iconLoader = loader; }
    virtual void setBackgroundMode(bool background) { m_background = background; }
    virtual void setDeviceFamily(const QString& family) { m_family = family; }
    virtual void enableNotifications(bool enable) { m_notifications = enable; }
    virtual void startUp() { m_started = true; }
    // Stores the mailboxes (once there are any) and marks the controller stopped.
    virtual void shutDown() { m_started = false; }
    virtual void showSMSWindow() {}
    virtual void newSMS(QObject* /*sender*/) {}
    virtual int unreadMessagesInInbox() { return 0; }

    bool isStarted() const { return m_started; }
    CVLDeviceActionMachine* actionMachine() const { return m_machine; }
    IconLoaderProtocol* iconLoader() const { return m_iconLoader; }
    bool backgroundMode() const { return m_background; }
    QString deviceFamily() const { return m_family; }
    bool notificationsEnabled() const { return m_notifications; }

private:
    CVLDeviceActionMachine* m_machine = nullptr;
    IconLoaderProtocol* m_iconLoader = nullptr;
    bool m_background = true;
    QString m_family;
    bool m_notifications = false;
    bool m_started = false;
};

}  // namespace cvl
