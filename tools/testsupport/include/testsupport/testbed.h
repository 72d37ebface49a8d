// A umockdev test bed: fake USB modems with their interfaces, serial ports, network interfaces
// and CD-ROM drives in a private sysfs. Programs see it under the umockdev preload
// (LD_PRELOAD=libumockdev-preload.so.0) with UMOCKDEV_DIR naming root(); making the bed sets
// UMOCKDEV_DIR in this process, so that its children inherit it.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace testsupport {

class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // The bed's folder (the value of UMOCKDEV_DIR).
    QString root() const;

    // A USB device at a port ("1-1"); its sysfs path.
    QString addUsb(const QString& location, const char* vid, const char* pid, const char* product,
                   const char* manufacturer = "Maker");
    // The USB interface with that number (made on first use).
    QString interface(const QString& usb, int number);
    // A serial port ("ttyUSB1", node /dev/ttyUSB1) on an interface of the device.
    QString addTty(const QString& usb, int itf, const QString& name);
    QString addNet(const QString& usb, int itf, const QString& name);
    QString addCdrom(const QString& usb, int itf, const QString& name);
    // Any device; attributes and properties as name, value, name, value, ...
    QString add(const char* subsystem, const QString& name, const QString& parent, const std::vector<const char*>& attrs,
                const std::vector<const char*>& props);
    // Sends the removal and removes the device and everything below it (so the names can come
    // again).
    void unplug(const QString& syspath);

private:
    UMockdevTestbed* m_tb;
    QStringList m_added;
    QSet<QString> m_interfaces;
};

}  // namespace testsupport
