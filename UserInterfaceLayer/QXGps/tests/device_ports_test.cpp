// The GPS port from device detection: the shipped database marks the NMEA port of the models
// with a receiver, and the port source offers the current device's "GPS" ports.
#include "qxgps/QXDeviceGpsPorts.h"

#include "QXDevice.h"
#include "QXDeviceDatabase.h"
#include "QXDeviceMonitor.h"

#include <gtest/gtest.h>

TEST(GpsDevicePorts, ShippedDatabaseNamesTheGpsInterfaceOfGpsModels)
{
    const auto db = QXDeviceDatabase::databaseFromPropertyListString(QXDeviceMonitor::shippedDatabaseText());
    for (int id : {15329, 5119}) {  // a model with a receiver, and one that inherits from it
        SCOPED_TRACE(id);
        const auto entry = db->entryForTessaroID(id);
        ASSERT_TRUE(entry);
        bool control = false, gps = false;
        for (unsigned n = 0; entry->hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n) {
            control = control || entry->portIdentificationCapabilitiesAtIndex(n).contains("GPSControl");
            gps = gps || entry->portIdentificationCapabilitiesAtIndex(n).contains("GPS");
        }
        EXPECT_TRUE(control);
        EXPECT_TRUE(gps);
    }
    EXPECT_TRUE(qxdb::knownCapabilities().contains("GPS"));
    EXPECT_FALSE(qxdb::allCapabilities().contains("GPS")) << "no port becomes a GPS port by a shortcut";
}

TEST(GpsDevicePorts, OffersTheCurrentDevicesGpsPorts)
{
    QXDeviceGpsPorts ports;
    EXPECT_TRUE(ports.gpsPortNames().isEmpty());
    auto device = std::make_shared<QXDevice>();
    device->addInterface(std::make_shared<QXSerialInterface>(QSet<QString>{"DataTransport"}, "/dev/ttyACM0"));
    device->addInterface(std::make_shared<QXSerialInterface>(QSet<QString>{"GPS"}, "/dev/ttyACM2"));
    ports.setDevice(device);
    EXPECT_EQ(ports.gpsPortNames(), QStringList{"ttyACM2"});
    ports.setDevice(nullptr);
    EXPECT_TRUE(ports.gpsPortNames().isEmpty());
}
