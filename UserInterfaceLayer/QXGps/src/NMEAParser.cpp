/*
 * Turns a byte stream from a GPS receiver into member values that other code reads directly.
 * ProcessNMEA is a state machine that collects the name and data of one sentence; a completed
 * sentence goes through ProcessCommand, which posts the raw text and then, under the optional
 * values lock, lets dispatch pick the decoder by name. The decoders cut out fields with GetField
 * and convert them with the helpers at the top. Depending on the field, an empty one keeps the
 * earlier value or stores a default, so check each field before changing a decoder.
 */
#include "qxgps/NMEAParser.h"

#include "qxgps/QXGpsNotifications.h"
#include "corvilo/QXNotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <locale.h>

namespace {

constexpr int kField = CNMEAParser::kFieldCapacity;

// Decimal numbers are read as the C locale writes them, whatever locale the process runs in.
locale_t cLocale()
{
    // Created once on first use and kept for the life of the process, so it is never freed.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// A finite number, else none: "nan", "inf" and numbers beyond a double's range are refused.
std::optional<double> number(const char* text)
{
    char* end = nullptr;
    const double v = strtod_l(text, &end, cLocale());
    // Only a text without any leading number is refused here; trailing characters are ignored, so
    // "12.5x" reads as 12.5.
    if (end == text || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The number of a field whose empty or refused value stores 0.
double numberOrZero(const char* text)
{
    return number(text).value_or(0);
}

template <typename T>
T toInt(const char* text)
{
    const long v = strtol(text, nullptr, 10);
    // Clamping avoids wrap-around in narrow types: "300" read as int8_t gives 127, not 44. Text
    // without digits gives 0.
    return static_cast<T>(std::clamp<long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The integer value of the two characters at `offset`; characters past the end of the field
// count as absent.
int twoDigits(const char* field, size_t offset)
{
    // The third character stays zero and ends the string. For "123519", offset 2 picks "35"; for
    // "1235", offset 4 finds nothing and the result is 0.
    char item[3] = {};
    const size_t len = std::strlen(field);
    for (size_t i = 0; i < 2 && offset + i < len; ++i)
        item[i] = field[offset + i];
    return toInt<int>(item);
}

// ddmm.mmmm (latitude, `degreeDigits` 2) or dddmm.mmmm (longitude, 3) to decimal degrees; none
// when the degrees are not digits, the minutes given are no number from 0 to below 60, or the
// value lies beyond 90 (latitude) or 180 (longitude) degrees.
std::optional<double> coordinate(const char* field, size_t degreeDigits)
{
    // Room for three digits and the terminator, so degreeDigits must not exceed 3.
    char degrees[4] = {};
    const size_t head = std::min(std::strlen(field), degreeDigits);
    std::memcpy(degrees, field, head);
    for (size_t i = 0; i < head; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(degrees[i])))
            return std::nullopt;
    }
    const char* rest = field + head;
    // A field that ends after the degrees means zero minutes. "4807.038" with two degree digits
    // splits into 48 and 7.038, giving 48 + 7.038 / 60 = 48.1173.
    const std::optional<double> minutes = *rest ? number(rest) : std::optional<double>(0.0);
    if (head == 0 || !minutes || *minutes < 0 || *minutes >= 60)
        return std::nullopt;
    const double value = toInt<int>(degrees) + *minutes / 60.0;
    // The limit itself is allowed: "9000" gives 90 and passes, while "9000.5" gives about 90.008
    // and is refused.
    if (value > (degreeDigits == 2 ? 90.0 : 180.0))
        return std::nullopt;
    return value;
}

unsigned digitValue(uint8_t byte)
{
    const unsigned b = byte;
    // Maps an uppercase hexadecimal digit to its value: '7' is 55 - 48 = 7 and 'A' is 65 - 55 =
    // 10.
    return (b <= '9' ? b - '0' : b - 55) & 0xFFu;
}

}  // namespace

CNMEAParser::CNMEAParser(QXNotificationCenter* center) : m_center(center)
{
    Reset();
}

CNMEAParser::~CNMEAParser() = default;

// Puts the decoded values and the counters of each sentence type back to their starting state. The
// position of the state machine and m_dwCommandCount are not touched.
void CNMEAParser::Reset()
{
    m_btGGAHour = m_btGGAMinute = m_btGGASecond = 0;
    m_dGGALatitude = m_dGGALongitude = 0;
    m_btGGAGPSQuality = 0;
    m_btGGANumOfSatsInUse = 0;
    m_dGGAHDOP = 0;
    m_dGGAAltitude = 0;
    m_dwGGACount = 0;
    m_nGGAOldVSpeedSeconds = 0;
    m_dGGAOldVSpeedAlt = 0;
    m_dGGAVertSpeed = 0;

    m_btGSAMode = 'M';
    m_btGSAFixMode = 1;
    std::fill(std::begin(m_wGSASatsInSolution), std::end(m_wGSASatsInSolution), int16_t(0));
    m_dGSAPDOP = m_dGSAHDOP = m_dGSAVDOP = 0;
    m_dwGSACount = 0;

    m_wGSVTotalNumSatsInView = 0;
    std::fill(std::begin(m_GSVSatInfo), std::end(m_GSVSatInfo), CNPSatInfo{});
    m_dwGSVCount = 0;

    // These RMB starting values match the ones ProcessGPRMB stores for empty fields, so "no data
    // yet" and "field empty" look alike to a reader.
    m_btRMBDataStatus = 'V';
    m_dRMBCrosstrackError = 0;
    m_btRMBDirectionToSteer = '?';
    m_lpszRMBOriginWaypoint[0] = '\0';
    m_lpszRMBDestWaypoint[0] = '\0';
    m_dRMBDestLatitude = m_dRMBDestLongitude = 0;
    m_dRMBRangeToDest = m_dRMBBearingToDest = m_dRMBDestClosingVelocity = 0;
    m_btRMBArrivalStatus = 'V';
    m_dwRMBCount = 0;

    m_btRMCHour = m_btRMCMinute = m_btRMCSecond = 0;
    m_btRMCDataValid = 'V';
    m_dRMCLatitude = m_dRMCLongitude = 0;
    m_dRMCGroundSpeed = 0;
    m_dRMCCourse = 0;
    // Day and month start at 1 because 0 would make no valid date.
    m_btRMCDay = 1;
    m_btRMCMonth = 1;
    m_wRMCYear = 2000;
    m_dRMCMagVar = 0;
    m_dwRMCCount = 0;

    m_btZDAHour = m_btZDAMinute = m_btZDASecond = 0;
    m_btZDADay = 1;
    m_btZDAMonth = 1;
    m_wZDAYear = 2000;
    m_btZDALocalZoneHour = m_btZDALocalZoneMinute = 0;
    m_dwZDACount = 0;
}

// A sentence may be split over several calls, since the collected text and the state live in
// members. The result is true whatever the bytes hold.
bool CNMEAParser::ParseBuffer(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        ProcessNMEA(bytes[i]);
    return true;
}

void CNMEAParser::ProcessNMEA(uint8_t byte)
{
    // State 0 waits for '$', 1 collects the name, 2 collects the data, 3 and 4 read the two
    // checksum digits. Bytes outside a sentence, such as line ends, are skipped in state 0.
    switch (m_nState) {
    case 0:
        if (byte == '$') {
            // The checksum starts after the '$', which is not part of it.
            m_btChecksum = 0;
            m_wIndex = 0;
            m_nState = 1;
        }
        break;
    case 1:
        // Added before the test because the comma that ends the name belongs to the checksum.
        m_btChecksum ^= byte;
        if (byte == ',' || byte == '*') {
            m_pCommand[m_wIndex] = '\0';
            m_wIndex = 0;
            m_nState = 2;
        } else {
            m_pCommand[m_wIndex] = static_cast<char>(byte);
            // A name can have at most kNameSize - 1 characters, which leaves the last slot for the
            // terminator. A longer one abandons the sentence, and the parser waits for the next
            // '$'.
            if (++m_wIndex > kNameSize - 1)
                m_nState = 0;
        }
        break;
    case 2:
        // The '*' ends the data and stays out of the checksum, unlike the commas between fields.
        if (byte == '*') {
            m_pData[m_wIndex] = '\0';
            m_nState = 3;
        } else if (byte == '\r') {
            // A carriage return before any '*' means the sentence carries no checksum, and it is
            // processed without one.
            m_pData[m_wIndex] = '\0';
            m_nState = 0;
            ProcessCommand(m_pCommand, m_pData);
        } else {
            m_btChecksum ^= byte;
            m_pData[m_wIndex] = static_cast<char>(byte);
            // Same limit as for the name: data that fills the buffer without an end mark is
            // dropped as a whole.
            if (++m_wIndex > kDataSize - 1)
                m_nState = 0;
        }
        break;
    case 3:
        // The first digit is the high half: for "47" this stores 0x40, and state 4 adds the 7 to
        // make 0x47.
        m_btReceivedChecksum = static_cast<uint8_t>((digitValue(byte) << 4) & 0xFFu);
        m_nState = 4;
        break;
    case 4:
        m_btReceivedChecksum = static_cast<uint8_t>(m_btReceivedChecksum | digitValue(byte));
        m_nState = 0;
        // On a mismatch the sentence is dropped silently: nothing is posted, decoded or counted.
        if (m_btReceivedChecksum == m_btChecksum)
            ProcessCommand(m_pCommand, m_pData);
        break;
    default:
        m_nState = 0;
        break;
    }
}

bool CNMEAParser::ProcessCommand(const char* name, const char* data)
{
    if (m_center) {
        QByteArray text;
        // The extra 3 bytes are for the '$', the comma and the newline. The posted text is rebuilt
        // from name and data, so it has no checksum.
        text.reserve(static_cast<qsizetype>(std::strlen(name) + std::strlen(data) + 3));
        text.append('$').append(name).append(',').append(data).append('\n');
        m_center->post(QXGPSRawData, nullptr, {{QXGPSRawData, QString::fromLatin1(text)}});
    }
    // The notification above is posted before locking, so an observer that runs inside post and
    // reads the values under the same lock cannot deadlock on this non-recursive mutex. Without a
    // lock set, decoding runs unguarded.
    std::unique_lock<std::mutex> lock;
    if (m_valuesLock)
        lock = std::unique_lock<std::mutex>(*m_valuesLock);
    dispatch(name, data);
    // Counts sentences of any name, including those dispatch ignores. It is raised under the lock
    // because processedSentences reads it there.
    ++m_dwCommandCount;
    return true;
}

void CNMEAParser::dispatch(const char* name, const char* data)
{
    // The names are compared whole, so a sentence with another talker prefix, such as "GNGGA",
    // matches no branch and changes no values.
    if (std::strcmp(name, "GPGGA") == 0)
        ProcessGPGGA(data);
    else if (std::strcmp(name, "GPGSA") == 0)
        ProcessGPGSA(data);
    else if (std::strcmp(name, "GPGSV") == 0)
        ProcessGPGSV(data);
    else if (std::strcmp(name, "GPRMB") == 0)
        ProcessGPRMB(data);
    else if (std::strcmp(name, "GPRMC") == 0)
        ProcessGPRMC(data);
    else if (std::strcmp(name, "GPZDA") == 0)
        ProcessGPZDA(data);
}

// Copies one comma-separated field, counted from 0 after the sentence name: in "123519,4807.038,N"
// field 1 is "4807.038". An empty field and a missing one both return false and leave an empty
// string in output. A field too long for the buffer is cut to capacity - 1 characters.
bool CNMEAParser::GetField(const char* data, char* output, int fieldNumber, int capacity)
{
    if (!output || capacity <= 0)
        return false;
    output[0] = '\0';
    if (!data || fieldNumber < 0)
        return false;
    size_t i = 0;
    // The index moves on after the comma is counted, so the loop ends on the first character of
    // the wanted field.
    for (int field = 0; field < fieldNumber; ++i) {
        if (data[i] == '\0')
            return false;
        if (data[i] == ',')
            ++field;
    }
    int n = 0;
    while (data[i] != '\0' && data[i] != ',' && data[i] != '*' && n < capacity - 1)
        output[n++] = data[i++];
    output[n] = '\0';
    return n > 0;
}

bool CNMEAParser::IsSatUsedInSolution(int16_t satellite) const
{
    // 0 fills the unused slots of the list, so it must not count as a satellite.
    if (satellite == 0)
        return false;
    return std::find(m_wGSASatsInSolution, m_wGSASatsInSolution + 12, satellite) != m_wGSASatsInSolution + 12;
}

// Empty fields keep the values of earlier sentences, so the members can mix data from several
// sentences.
void CNMEAParser::ProcessGPGGA(const char* data)
{
    char f[kField];
    if (GetField(data, f, 0, kField)) {
        m_btGGAHour = static_cast<int8_t>(twoDigits(f, 0));
        m_btGGAMinute = static_cast<int8_t>(twoDigits(f, 2));
        m_btGGASecond = static_cast<int8_t>(twoDigits(f, 4));
    }
    // A hemisphere applies only to the coordinate of the same sentence.
    const std::optional<double> latitude = GetField(data, f, 1, kField) ? coordinate(f, 2) : std::nullopt;
    const bool haveLatitude = latitude.has_value();
    if (haveLatitude)
        m_dGGALatitude = *latitude;
    // The sign is flipped only on a value stored just above. Without that condition, an 'S' beside
    // an empty latitude would turn a stored -33.5 into 33.5.
    if (GetField(data, f, 2, kField) && haveLatitude && f[0] == 'S')
        m_dGGALatitude = -m_dGGALatitude;
    const std::optional<double> longitude = GetField(data, f, 3, kField) ? coordinate(f, 3) : std::nullopt;
    const bool haveLongitude = longitude.has_value();
    if (haveLongitude)
        m_dGGALongitude = *longitude;
    if (GetField(data, f, 4, kField) && haveLongitude && f[0] == 'W')
        m_dGGALongitude = -m_dGGALongitude;
    if (GetField(data, f, 5, kField))
        m_btGGAGPSQuality = static_cast<int8_t>(f[0] - '0');
    if (GetField(data, f, 6, kField))
        m_btGGANumOfSatsInUse = static_cast<int8_t>(twoDigits(f, 0));
    if (GetField(data, f, 7, kField))
        m_dGGAHDOP = number(f).value_or(m_dGGAHDOP);
    if (GetField(data, f, 8, kField))
        m_dGGAAltitude = number(f).value_or(m_dGGAAltitude);

    // The time is counted within the hour. When it falls from 3599 to 0, or two sentences share a
    // second, no speed is worked out and the last one stays. The result is altitude change per
    // minute: from 100 to 110 in 30 seconds gives 10 / 0.5 = 20.
    const int seconds = m_btGGAMinute * 60 + m_btGGASecond;
    if (seconds > m_nGGAOldVSpeedSeconds)
        m_dGGAVertSpeed = (m_dGGAAltitude - m_dGGAOldVSpeedAlt) / ((seconds - m_nGGAOldVSpeedSeconds) / 60.0);
    m_dGGAOldVSpeedAlt = m_dGGAAltitude;
    m_nGGAOldVSpeedSeconds = seconds;
    ++m_dwGGACount;
}

void CNMEAParser::ProcessGPGSA(const char* data)
{
    char f[kField];
    if (GetField(data, f, 0, kField))
        m_btGSAMode = static_cast<int8_t>(f[0]);
    if (GetField(data, f, 1, kField))
        m_btGSAFixMode = static_cast<int8_t>(f[0] - '0');
    // Fields 2 to 13 are the twelve satellite slots. Empty ones must be cleared, or satellites of
    // an earlier solution would still count as used.
    for (int i = 0; i < 12; ++i)
        m_wGSASatsInSolution[i] = GetField(data, f, 2 + i, kField) ? static_cast<int16_t>(twoDigits(f, 0)) : 0;
    m_dGSAPDOP = GetField(data, f, 14, kField) ? numberOrZero(f) : 0;
    m_dGSAHDOP = GetField(data, f, 15, kField) ? numberOrZero(f) : 0;
    m_dGSAVDOP = GetField(data, f, 16, kField) ? numberOrZero(f) : 0;
    ++m_dwGSACount;
}

void CNMEAParser::ProcessGPGSV(const char* data)
{
    char f[kField];
    // An empty or implausible total or message number rejects the sentence before anything is
    // stored or counted.
    const int total = GetField(data, f, 0, kField) ? toInt<int>(f) : 0;
    if (total < 1 || total > 8)
        return;
    // With no message number given, the sentence is taken as the last of its group.
    const int message = GetField(data, f, 1, kField) ? toInt<int>(f) : total;
    if (message < 1 || message > 9)
        return;
    if (GetField(data, f, 2, kField))
        m_wGSVTotalNumSatsInView = toInt<int16_t>(f);
    for (int k = 1; k <= 4; ++k) {
        // Each message fills four entries: message 3 with k = 2 writes entry 2 * 4 + 1 = 9 from
        // fields 7 to 10. Message 9 reaches entry 35, so the range check above and the array size
        // belong together.
        CNPSatInfo& sat = m_GSVSatInfo[(message - 1) * 4 + (k - 1)];
        sat.m_wPRN = GetField(data, f, 4 * k - 1, kField) ? static_cast<int16_t>(twoDigits(f, 0)) : 0;
        sat.m_wElevation = GetField(data, f, 4 * k, kField) ? toInt<int16_t>(f) : 0;
        sat.m_wAzimuth = GetField(data, f, 4 * k + 1, kField) ? toInt<int16_t>(f) : 0;
        sat.m_wSignalQuality = GetField(data, f, 4 * k + 2, kField) ? toInt<int16_t>(f) : 0;
        // Compares with the satellite list of the latest GPGSA sentence; a later one does not
        // refresh this flag until the next GPGSV arrives.
        sat.m_bUsedInSolution = IsSatUsedInSolution(sat.m_wPRN) ? 1 : 0;
    }
    ++m_dwGSVCount;
}

// Most fields fall back to a default when empty, but the destination coordinates keep their
// earlier values.
void CNMEAParser::ProcessGPRMB(const char* data)
{
    char f[kField];
    m_btRMBDataStatus = GetField(data, f, 0, kField) ? static_cast<int8_t>(f[0]) : int8_t('V');
    m_dRMBCrosstrackError = GetField(data, f, 1, kField) ? numberOrZero(f) : 0;
    m_btRMBDirectionToSteer = GetField(data, f, 2, kField) ? static_cast<int8_t>(f[0]) : int8_t('?');
    // Written straight into the member, which must hold kField characters. A missing name leaves
    // it empty.
    GetField(data, m_lpszRMBOriginWaypoint, 3, kField);
    GetField(data, m_lpszRMBDestWaypoint, 4, kField);
    const std::optional<double> latitude = GetField(data, f, 5, kField) ? coordinate(f, 2) : std::nullopt;
    const bool haveLatitude = latitude.has_value();
    if (haveLatitude)
        m_dRMBDestLatitude = *latitude;
    if (GetField(data, f, 6, kField) && haveLatitude && f[0] == 'S')
        m_dRMBDestLatitude = -m_dRMBDestLatitude;
    const std::optional<double> longitude = GetField(data, f, 7, kField) ? coordinate(f, 3) : std::nullopt;
    const bool haveLongitude = longitude.has_value();
    if (haveLongitude)
        m_dRMBDestLongitude = *longitude;
    if (GetField(data, f, 8, kField) && haveLongitude && f[0] == 'W')
        m_dRMBDestLongitude = -m_dRMBDestLongitude;
    m_dRMBRangeToDest = GetField(data, f, 9, kField) ? numberOrZero(f) : 0;
    m_dRMBBearingToDest = GetField(data, f, 10, kField) ? numberOrZero(f) : 0;
    m_dRMBDestClosingVelocity = GetField(data, f, 11, kField) ? numberOrZero(f) : 0;
    m_btRMBArrivalStatus = GetField(data, f, 12, kField) ? static_cast<int8_t>(f[0]) : int8_t('V');
    ++m_dwRMBCount;
}

void CNMEAParser::ProcessGPRMC(const char* data)
{
    char f[kField];
    if (GetField(data, f, 0, kField)) {
        m_btRMCHour = static_cast<int8_t>(twoDigits(f, 0));
        m_btRMCMinute = static_cast<int8_t>(twoDigits(f, 2));
        m_btRMCSecond = static_cast<int8_t>(twoDigits(f, 4));
    }
    // A missing status counts as 'V', the value for which updateDictionary leaves out the date.
    m_btRMCDataValid = GetField(data, f, 1, kField) ? static_cast<int8_t>(f[0]) : int8_t('V');
    const std::optional<double> latitude = GetField(data, f, 2, kField) ? coordinate(f, 2) : std::nullopt;
    const bool haveLatitude = latitude.has_value();
    if (haveLatitude)
        m_dRMCLatitude = *latitude;
    if (GetField(data, f, 3, kField) && haveLatitude && f[0] == 'S')
        m_dRMCLatitude = -m_dRMCLatitude;
    const std::optional<double> longitude = GetField(data, f, 4, kField) ? coordinate(f, 3) : std::nullopt;
    const bool haveLongitude = longitude.has_value();
    if (haveLongitude)
        m_dRMCLongitude = *longitude;
    if (GetField(data, f, 5, kField) && haveLongitude && f[0] == 'W')
        m_dRMCLongitude = -m_dRMCLongitude;
    m_dRMCGroundSpeed = GetField(data, f, 6, kField) ? numberOrZero(f) : 0;
    m_dRMCCourse = GetField(data, f, 7, kField) ? numberOrZero(f) : 0;
    if (GetField(data, f, 8, kField)) {
        // The date is packed as day, month and year: "140308" gives 14, 3 and 8 + 2000 = 2008.
        m_btRMCDay = static_cast<int8_t>(twoDigits(f, 0));
        m_btRMCMonth = static_cast<int8_t>(twoDigits(f, 2));
        m_wRMCYear = static_cast<int16_t>(twoDigits(f, 4) + 2000);
    }
    m_dRMCMagVar = GetField(data, f, 9, kField) ? numberOrZero(f) : 0;
    // Needs no check like the coordinates do, since the line above stores a new value each time
    // and an old one cannot be flipped twice.
    if (GetField(data, f, 10, kField) && f[0] == 'W')
        m_dRMCMagVar = -m_dRMCMagVar;
    ++m_dwRMCCount;
}

void CNMEAParser::ProcessGPZDA(const char* data)
{
    char f[kField];
    if (GetField(data, f, 0, kField)) {
        m_btZDAHour = static_cast<int8_t>(twoDigits(f, 0));
        m_btZDAMinute = static_cast<int8_t>(twoDigits(f, 2));
        m_btZDASecond = static_cast<int8_t>(twoDigits(f, 4));
    }
    m_btZDADay = GetField(data, f, 1, kField) ? static_cast<int8_t>(twoDigits(f, 0)) : int8_t(1);
    m_btZDAMonth = GetField(data, f, 2, kField) ? static_cast<int8_t>(twoDigits(f, 0)) : int8_t(1);
    m_wZDAYear = GetField(data, f, 3, kField) ? toInt<int16_t>(f) : int16_t(1);
    // Read as a whole number because it may be signed: "-05" gives -5, while twoDigits would see
    // only "-0".
    m_btZDALocalZoneHour = GetField(data, f, 4, kField) ? toInt<int8_t>(f) : int8_t(0);
    m_btZDALocalZoneMinute = GetField(data, f, 5, kField) ? toInt<int8_t>(f) : int8_t(0);
    ++m_dwZDACount;
}
