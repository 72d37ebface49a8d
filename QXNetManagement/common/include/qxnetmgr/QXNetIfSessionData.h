// One statistics row of an interface session: 656 bytes, little-endian. The same bytes are kept
// in memory by the daemon, mapped to the statistics database, and sent as parameter 13 of a
// statistics reply.
#pragma once

#include <QByteArray>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qxnetmgr_command {

static_assert(std::endian::native == std::endian::little, "the statistics row is stored as little-endian");

#pragma pack(push, 1)
struct QXNetIfSessionData {
    double startTime;                       // seconds since 2001-01-01
    double stopTime;                        // same unit; 0 while the session runs
    std::uint32_t hash;                     // settings hash of the connection
    std::uint64_t totalBytesIn;
    std::uint64_t totalBytesOut;
    float speedIn;                          // bytes per second
    float speedOut;
    float peakIn;
    float peakOut;
    float averageSpeedIn;
    float averageSpeedOut;
    char interfaceName[10];                 // NUL-terminated
    char deviceName[50];                    // the modem's serial device
    char32_t interfaceDescription[50];      // UTF-32
    char sessionId[37];                     // session GUID, 36 characters and NUL
    std::uint8_t padding1[3];
    char32_t connectionTypeDescription[50]; // UTF-32
    char additionalInfo[50];                // connection tags
    char ipAddress[16];                     // dotted IPv4
    std::uint8_t padding2[2];
    std::uint32_t costProfileId;            // 0 for none
    std::int32_t connectionType;            // 1 PPP, 2 other
    std::uint32_t prefsSnapshot;
    std::uint32_t prefsSnapshotLength;
    std::uint32_t timeLimit;                // seconds; statistics replies only
    std::uint32_t bytesLimit;               // statistics replies only
    std::uint32_t unused;
};
#pragma pack(pop)

inline constexpr std::size_t kQXNetIfSessionDataSize = 656;

static_assert(sizeof(QXNetIfSessionData) == kQXNetIfSessionDataSize);
static_assert(offsetof(QXNetIfSessionData, startTime) == 0);
static_assert(offsetof(QXNetIfSessionData, stopTime) == 8);
static_assert(offsetof(QXNetIfSessionData, hash) == 16);
static_assert(offsetof(QXNetIfSessionData, totalBytesIn) == 20);
static_assert(offsetof(QXNetIfSessionData, totalBytesOut) == 28);
static_assert(offsetof(QXNetIfSessionData, speedIn) == 36);
static_assert(offsetof(QXNetIfSessionData, speedOut) == 40);
static_assert(offsetof(QXNetIfSessionData, peakIn) == 44);
static_assert(offsetof(QXNetIfSessionData, peakOut) == 48);
static_assert(offsetof(QXNetIfSessionData, averageSpeedIn) == 52);
static_assert(offsetof(QXNetIfSessionData, averageSpeedOut) == 56);
static_assert(offsetof(QXNetIfSessionData, interfaceName) == 60);
static_assert(offsetof(QXNetIfSessionData, deviceName) == 70);
static_assert(offsetof(QXNetIfSessionData, interfaceDescription) == 120);
static_assert(offsetof(QXNetIfSessionData, sessionId) == 320);
static_assert(offsetof(QXNetIfSessionData, padding1) == 357);
static_assert(offsetof(QXNetIfSessionData, connectionTypeDescription) == 360);
static_assert(offsetof(QXNetIfSessionData, additionalInfo) == 560);
static_assert(offsetof(QXNetIfSessionData, ipAddress) == 610);
static_assert(offsetof(QXNetIfSessionData, padding2) == 626);
static_assert(offsetof(QXNetIfSessionData, costProfileId) == 628);
static_assert(offsetof(QXNetIfSessionData, connectionType) == 632);
static_assert(offsetof(QXNetIfSessionData, prefsSnapshot) == 636);
static_assert(offsetof(QXNetIfSessionData, prefsSnapshotLength) == 640);
static_assert(offsetof(QXNetIfSessionData, timeLimit) == 644);
static_assert(offsetof(QXNetIfSessionData, bytesLimit) == 648);
static_assert(offsetof(QXNetIfSessionData, unused) == 652);

// A zero-filled row.
inline QXNetIfSessionData emptySessionData()
{
    QXNetIfSessionData d;
    std::memset(&d, 0, sizeof d);
    return d;
}

inline QByteArray sessionDataBytes(const QXNetIfSessionData& d)
{
    return QByteArray(reinterpret_cast<const char*>(&d), static_cast<qsizetype>(sizeof d));
}

// The row at the start of bytes; a zero-filled row when fewer than 656 bytes are given.
inline QXNetIfSessionData sessionDataFromBytes(const void* bytes, std::size_t length)
{
    QXNetIfSessionData d = emptySessionData();
    if (bytes && length >= sizeof d)
        std::memcpy(&d, bytes, sizeof d);
    return d;
}

}  // namespace qxnetmgr_command
