// Outside input of device detection: /proc/self/mountinfo text, device-database property lists
// and stored device archives.
#include "QXDevice.h"
#include "QXDeviceDatabase.h"
#include "QXSystemHelper.h"

#include <corvilo/error.h>
#include <corvilo/plist.h>

#include <cstdint>

// Returns 0 for every input; a crash or an escaped exception is what counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const QXMountEntry& m : QXSystemHelper::parseMountInfo(bytes))
        (void)m.source.size();

    try {
        const auto db = QXDeviceDatabase::databaseFromPropertyListString(bytes);
        for (const auto& e : db->entries()) {
            // Caught per entry, so one broken entry doesn't end the walk over the others.
            try {
                (void)e->portIdentificationPatternsAndCapabilities();
                (void)e->shouldSupressDisk();
                (void)e->hasKey(QStringLiteral("Nothing"));
            } catch (const corvilo::QXException&) {
                // a missing ancestor
            }
        }
    } catch (const corvilo::QXException&) {
    }

    // There is no catch here: unarchive() must answer malformed input with null. A value that
    // isn't a map becomes an empty one, which gives null as well.
    if (const auto value = corvilo::plist::parse(bytes)) {
        if (const auto device = QXDevice::unarchive(value->toMap()))
            (void)device->archive();
    }
    return 0;
}
