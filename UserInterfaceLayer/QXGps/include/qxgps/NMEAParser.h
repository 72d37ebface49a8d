// NMEA 0183 sentence reader: frames the byte stream of a GPS receiver, checks each sentence's
// checksum and decodes GGA, GSA, GSV, RMB, RMC and ZDA into the public members below.
#pragma once

#include <cstdint>
#include <mutex>

class QXNotificationCenter;

// One satellite of the GSV table.
struct CNPSatInfo {
    int16_t m_wPRN = 0;            // satellite number, 0 for an empty slot
    int16_t m_wSignalQuality = 0;  // SNR in dB
    int8_t m_bUsedInSolution = 0;  // 1 when the satellite is one of the GSA slots
    int16_t m_wAzimuth = 0;        // degrees
    int16_t m_wElevation = 0;      // degrees
};

class CNMEAParser {
public:
    static constexpr int kMaxSatellites = 36;
    static constexpr int kNameSize = 8;
    static constexpr int kDataSize = 256;
    static constexpr int kFieldCapacity = 25;

    // Accepted sentences are announced as "QXGPSRawData" on `center` (none when null).
    explicit CNMEAParser(QXNotificationCenter* center = nullptr);
    virtual ~CNMEAParser();

    CNMEAParser(const CNMEAParser&) = delete;
    CNMEAParser& operator=(const CNMEAParser&) = delete;

    // The decoders' stores and the sentence count are made under this lock when set; the
    // announcement is made outside it.
    void setValuesLock(std::mutex* lock) { m_valuesLock = lock; }

    bool ParseBuffer(const uint8_t* bytes, size_t length);
    void ProcessNMEA(uint8_t byte);
    bool ProcessCommand(const char* name, const char* data);

    void ProcessGPGGA(const char* data);
    void ProcessGPGSA(const char* data);
    void ProcessGPGSV(const char* data);
    void ProcessGPRMB(const char* data);
    void ProcessGPRMC(const char* data);
    void ProcessGPZDA(const char* data);

    // Copies field `fieldNumber` (0 = the first after the name) of `data` into `output`, at most
    // capacity - 1 characters. False, with `output` empty, when the field is missing or empty.
    static bool GetField(const char* data, char* output, int fieldNumber, int capacity);
    bool IsSatUsedInSolution(int16_t satellite) const;
    void Reset();

    // Framing state.
    int32_t m_nState = 0;
    uint8_t m_btChecksum = 0;
    uint8_t m_btReceivedChecksum = 0;
    int16_t m_wIndex = 0;
    char m_pCommand[kNameSize] = {};
    char m_pData[kDataSize] = {};
    int32_t m_dwCommandCount = 0;

    // GGA
    int8_t m_btGGAHour = 0, m_btGGAMinute = 0, m_btGGASecond = 0;
    double m_dGGALatitude = 0, m_dGGALongitude = 0;
    int8_t m_btGGAGPSQuality = 0;
    int8_t m_btGGANumOfSatsInUse = 0;
    double m_dGGAHDOP = 0;
    double m_dGGAAltitude = 0;
    int32_t m_dwGGACount = 0;
    int32_t m_nGGAOldVSpeedSeconds = 0;
    double m_dGGAOldVSpeedAlt = 0;
    double m_dGGAVertSpeed = 0;

    // GSA
    int8_t m_btGSAMode = 'M';
    int8_t m_btGSAFixMode = 1;
    int16_t m_wGSASatsInSolution[kMaxSatellites] = {};
    double m_dGSAPDOP = 0, m_dGSAHDOP = 0, m_dGSAVDOP = 0;
    int32_t m_dwGSACount = 0;

    // GSV
    int16_t m_wGSVTotalNumSatsInView = 0;
    CNPSatInfo m_GSVSatInfo[kMaxSatellites];
    int32_t m_dwGSVCount = 0;

    // RMB
    int8_t m_btRMBDataStatus = 'V';
    double m_dRMBCrosstrackError = 0;
    int8_t m_btRMBDirectionToSteer = '?';
    char m_lpszRMBOriginWaypoint[32] = {};
    char m_lpszRMBDestWaypoint[32] = {};
    double m_dRMBDestLatitude = 0, m_dRMBDestLongitude = 0;
    double m_dRMBRangeToDest = 0, m_dRMBBearingToDest = 0, m_dRMBDestClosingVelocity = 0;
    int8_t m_btRMBArrivalStatus = 'V';
    int32_t m_dwRMBCount = 0;

    // RMC
    int8_t m_btRMCHour = 0, m_btRMCMinute = 0, m_btRMCSecond = 0;
    int8_t m_btRMCDataValid = 'V';
    double m_dRMCLatitude = 0, m_dRMCLongitude = 0;
    double m_dRMCGroundSpeed = 0;
    double m_dRMCCourse = 0;
    int8_t m_btRMCDay = 1, m_btRMCMonth = 1;
    int16_t m_wRMCYear = 2000;
    double m_dRMCMagVar = 0;
    int32_t m_dwRMCCount = 0;

    // ZDA
    int8_t m_btZDAHour = 0, m_btZDAMinute = 0, m_btZDASecond = 0;
    int8_t m_btZDADay = 1, m_btZDAMonth = 1;
    int16_t m_wZDAYear = 2000;
    int8_t m_btZDALocalZoneHour = 0, m_btZDALocalZoneMinute = 0;
    int32_t m_dwZDACount = 0;

private:
    void dispatch(const char* name, const char* data);

    QXNotificationCenter* m_center;
    std::mutex* m_valuesLock = nullptr;
};
