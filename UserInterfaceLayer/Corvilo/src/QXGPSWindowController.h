// The GPS window as the application core drives it; the window itself is not part of the
// application yet.
#pragma once

#include <QString>

class QWidget;

namespace cvl {

// Switches the device's GPS receiver on or off.
class GPSEnabler {
public:
    virtual ~GPSEnabler() = default;
    virtual void enableGPS(bool enable) = 0;
};

class QXGPSWindowController {
public:
    virtual ~QXGPSWindowController() = default;
    virtual void setGPSEnabler(GPSEnabler* enabler) { m_enabler = enabler; }
    virtual void showGPSWindowFor(unsigned /*deviceId*/, const QString& /*bsdName*/, QWidget* /*mainWindow*/,
                                  bool /*textured*/) {}
    virtual bool hasGPSDevice() { return false; }
    GPSEnabler* gpsEnabler() const { return m_enabler; }

private:
    GPSEnabler* m_enabler = nullptr;
};

}  // namespace cvl
