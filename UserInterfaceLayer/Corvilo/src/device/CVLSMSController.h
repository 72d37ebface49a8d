// The SMS user interface as the application core drives it: the SMS window controller of the
// SMS library, over the core's action machine, icon loader and clock.
#pragma once

#include <QObject>

#include "QXSMSController.h"

#include <memory>

class QXSMSController;
namespace corvilo {
class Clock;
}

namespace cvl {

class CVLSMSController : public QXSMSController {
public:
    explicit CVLSMSController(corvilo::Clock& clock);
    ~CVLSMSController() override;

    void setActionMachine(CVLDeviceActionMachine* machine) override;
    void setIconLoader(IconLoaderProtocol* loader) override;
    void setBackgroundMode(bool background) override;
    void setDeviceFamily(const QString& family) override;
    void enableNotifications(bool enable) override;
    void startUp() override;
    void shutDown() override;
    void showSMSWindow() override;
    void newSMS(QObject* sender) override;
    int unreadMessagesInInbox() override;

    ::QXSMSController& sms() const { return *m_sms; }

private:
    std::unique_ptr<::QXSMSController> m_sms;
};

}  // namespace cvl
