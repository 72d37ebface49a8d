// The AT command front end of the attached device; not part of the application yet: it finds no
// device and knows no firmware revision.
#pragma once

#include <QString>

namespace cvl {

class CVLDeviceActionMachine;

class QXCVLDeviceController {
public:
    virtual ~QXCVLDeviceController() = default;
    virtual void setActionMachine(CVLDeviceActionMachine* machine) { m_machine = machine; }
    virtual void start() { m_started = true; }
    virtual QString getRevisionForCurrentDevice() { return QString(); }
    bool isStarted() const { return m_started; }

private:
    CVLDeviceActionMachine* m_machine = nullptr;
    bool m_started = false;
};

}  // namespace cvl
