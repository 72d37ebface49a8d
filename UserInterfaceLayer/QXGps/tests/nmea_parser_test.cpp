/*
 * Feeds hand-written NMEA sentences to CNMEAParser and checks the decoded fields, the counters and
 * the announced text. Tests mostly go through a Recorder, which gives the parser a private
 * notification centre and collects what it announces; withChecksum frames a sentence body so that
 * a wrong checksum does not hide the rule being tested. Parser state lasts from one feed to the
 * next, so the order of sentences within a test matters: an earlier one often sets the values that
 * a later, defective one must leave alone. Tables of cases use a new Recorder per row where rows
 * must not influence each other.
 */
#include "qxgps/NMEAParser.h"
#include "qxgps/QXGpsNotifications.h"
#include "corvilo/QXNotificationCenter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The checksum is the XOR of the bytes between '$' and '*', written as two hex digits. The caller
// adds the line ending.
std::string withChecksum(const std::string& body, bool lowerCase = false)
{
    unsigned x = 0;
    // Read as unsigned char, a byte such as 0x80 stays below 256. A sign-extended one would set
    // higher bits in x, and the result would no longer fit two digits.
    for (unsigned char c : body)
        x ^= c;
    char hex[3];
    std::snprintf(hex, sizeof hex, lowerCase ? "%02x" : "%02X", x);
    return "$" + body + "*" + hex;
}

// A parser on its own notification centre, recording every announcement.
struct Recorder {
    QXNotificationCenter center;
    // Built after the centre, whose address it takes, and destroyed before it.
    CNMEAParser parser{&center};
    std::vector<QString> announced;

    Recorder()
    {
        // The observer writes into this object, so a Recorder must not move while it is in use.
        center.addObserver(this, QXGPSRawData, nullptr, [this](const QXNotification& n) {
            announced.push_back(n.userInfo.value(QXGPSRawData).toString());
        });
    }
    // The bytes may hold several sentences, noise or part of a sentence; the length is passed on,
    // so no terminator is needed.
    void feed(const std::string& bytes)
    {
        parser.ParseBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

TEST(NmeaParser, DecodesTheStandardGgaExample)
{
    Recorder r;
    r.feed(kGga);
    const CNMEAParser& p = r.parser;
    // The first two digits are degrees and the rest minutes: 4807.038 is 48 + 7.038 / 60 =
    // 48.1173. A longitude has three degree digits, so 01131.000 is 11 + 31 / 60.
    EXPECT_NEAR(p.m_dGGALatitude, 48.1173, 1e-9);
    EXPECT_NEAR(p.m_dGGALongitude, 11.0 + 31.0 / 60.0, 1e-9);
    EXPECT_EQ(p.m_btGGAGPSQuality, 1);
    EXPECT_EQ(p.m_btGGANumOfSatsInUse, 8);
    EXPECT_DOUBLE_EQ(p.m_dGGAHDOP, 0.9);
    EXPECT_DOUBLE_EQ(p.m_dGGAAltitude, 545.4);
    EXPECT_EQ(p.m_btGGAHour, 12);
    EXPECT_EQ(p.m_btGGAMinute, 35);
    EXPECT_EQ(p.m_btGGASecond, 19);
    EXPECT_EQ(p.m_dwGGACount, 1);
    EXPECT_EQ(p.m_dwCommandCount, 1);
    ASSERT_EQ(r.announced.size(), 1u);
    // The announced text has neither checksum nor CR and ends in a single LF.
    EXPECT_EQ(r.announced[0], "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n");
}

TEST(NmeaParser, ChecksumRules)
{
    struct Row {
        std::string bytes;
        bool accepted;
    };
    // In ASCII 'a' lies 0x20 above 'A', so as second digit it counts as 0x2A instead of 0x0A. *1a
    // becomes 0x10 | 0x2A = 0x3A and misses 0x1A, while *2a becomes 0x20 | 0x2A = 0x2A and
    // matches. As first digit the extra bit is shifted beyond the byte and has no effect.
    const std::vector<Row> rows = {
        {kGga, true},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n", false},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", true},  // no CR LF needed
        {"$GPXYZ,B8*1A\r\n", true},
        {"$GPXYZ,B8*1a\r\n", false},  // a lower-case second digit carries an extra bit
        {"$GPXYZ,J*2A\r\n", true},
        {"$GPXYZ,J*2a\r\n", true},  // ... which 2A already has
        {"$GPXYZ,J\x80*AA\r\n", true},
        {"$GPXYZ,J\x80*aA\r\n", true},  // a lower-case first digit makes no difference
        {"$GPXYZ,J\x80*aa\r\n", true},
        {"$GPXYZ,J*\r\n", false},
        {"$GPXYZ,J*2", false},
        {"$GPXYZ,no checksum\r\n", true},  // CR without '*': accepted unchecked
    };
    for (const Row& row : rows) {
        Recorder r;
        r.feed(row.bytes);
        // A refused sentence leaves no trace: it is neither counted nor announced.
        EXPECT_EQ(r.parser.m_dwCommandCount, row.accepted ? 1 : 0) << row.bytes;
        EXPECT_EQ(r.announced.size(), row.accepted ? 1u : 0u) << row.bytes;
    }
}

TEST(NmeaParser, FramingOfLineFeedsAndSecondDollar)
{
    // Without a checksum, LF and the next '$' are data: the next sentence is swallowed, and the
    // joined sentence fails its checksum.
    Recorder lf;
    lf.feed("$POLYN,EPH,0,00000000\n" + kGga);
    EXPECT_EQ(lf.parser.m_dwCommandCount, 0);
    EXPECT_EQ(lf.parser.m_dwGGACount, 0);

    // Ended by CR, both are accepted.
    Recorder crlf;
    crlf.feed("$POLYN,EPH,0,00000000\r\n" + kGga);
    // The LF after the CR lies between sentences and is skipped like any other byte before a '$'.
    EXPECT_EQ(crlf.parser.m_dwCommandCount, 2);
    EXPECT_EQ(crlf.parser.m_dwGGACount, 1);
    ASSERT_EQ(crlf.announced.size(), 2u);
    EXPECT_EQ(crlf.announced[0], "$POLYN,EPH,0,00000000\n");

    // A checksummed sentence ends at its digits; what follows up to the next '$' is ignored.
    Recorder noise;
    noise.feed("garbage" + kGga + "\n\nmore garbage\r\n" + kGga);
    EXPECT_EQ(noise.parser.m_dwGGACount, 2);

    // A '*' inside the name ends the name like a comma.
    Recorder star;
    // This body has no comma, so the '*' comes directly after the name.
    star.feed(withChecksum("GPABC") + "\r\n");
    EXPECT_EQ(star.parser.m_dwCommandCount, 1);
}

TEST(NmeaParser, NameAndDataLengthLimits)
{
    struct Row {
        std::string body;
        bool accepted;
    };
    // One row on each side of both limits: a name may have 7 characters but not 8, and the data
    // after its comma 255 but not 256.
    const std::vector<Row> rows = {
        {"ABCDEFG,1", true},
        {"ABCDEFGH,1", false},
        {"GPXYZ," + std::string(255 - 0, 'x'), true},
        {"GPXYZ," + std::string(256, 'x'), false},
    };
    for (const Row& row : rows) {
        Recorder r;
        // The good GGA behind each row shows that an overlong sentence costs only itself: the
        // count is 2 if the row is accepted and 1 if not.
        r.feed(withChecksum(row.body) + "\r\n" + kGga);
        EXPECT_EQ(r.parser.m_dwCommandCount, row.accepted ? 2 : 1) << row.body.size();
        EXPECT_EQ(r.parser.m_dwGGACount, 1) << "the parser recovers at the next '$'";
    }
}

TEST(NmeaParser, GetFieldCutsAndRefuses)
{
    char out[CNMEAParser::kFieldCapacity];
    // Fields count from 0, and the result tells whether the field has any text. An empty field
    // gives false and an empty string, and an index beyond the last field gives false as well.
    EXPECT_TRUE(CNMEAParser::GetField("a,bc,,d", out, 1, sizeof out));
    EXPECT_STREQ(out, "bc");
    EXPECT_FALSE(CNMEAParser::GetField("a,bc,,d", out, 2, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(CNMEAParser::GetField("a,bc", out, 5, sizeof out));
    EXPECT_FALSE(CNMEAParser::GetField(nullptr, out, 0, sizeof out));
    // With a capacity of 0 there is no room even for the terminator, so the call must refuse.
    EXPECT_FALSE(CNMEAParser::GetField("a", out, 0, 0));
    EXPECT_TRUE(CNMEAParser::GetField("abc*12", out, 0, sizeof out));
    EXPECT_STREQ(out, "abc");
    const std::string longField = "x," + std::string(30, 'w');
    // Too long a field is cut, not refused: of 30 characters the first 24 arrive, followed by the
    // terminator.
    EXPECT_TRUE(CNMEAParser::GetField(longField.c_str(), out, 1, sizeof out));
    EXPECT_EQ(std::string(out), std::string(24, 'w'));

    // Through a decoder: a 30-character waypoint id arrives cut to 24.
    Recorder r;
    r.feed(withChecksum("GPRMB,A,0.66,L," + std::string(30, 'O') + ",DEST,4917.24,N,12309.57,W,001.3,052.5,000.5,V") +
           "\r\n");
    EXPECT_EQ(std::string(r.parser.m_lpszRMBOriginWaypoint), std::string(24, 'O'));
    EXPECT_STREQ(r.parser.m_lpszRMBDestWaypoint, "DEST");
}

TEST(NmeaParser, RmcDecodesDateSpeedAndVariation)
{
    Recorder r;
    r.feed(withChecksum("GPRMC,123519,A,4807.038,N,01131.000,W,022.4,084.4,230394,003.1,W") + "\r\n");
    const CNMEAParser& p = r.parser;
    ASSERT_EQ(p.m_dwRMCCount, 1);
    EXPECT_EQ(p.m_btRMCDay, 23);
    EXPECT_EQ(p.m_btRMCMonth, 3);
    // The two-digit year is always added to 2000, so 94 becomes 2094.
    EXPECT_EQ(p.m_wRMCYear, 2094);
    EXPECT_EQ(p.m_btRMCDataValid, 'A');
    EXPECT_NEAR(p.m_dRMCLatitude, 48.1173, 1e-9);
    EXPECT_NEAR(p.m_dRMCLongitude, -(11.0 + 31.0 / 60.0), 1e-9);
    EXPECT_DOUBLE_EQ(p.m_dRMCGroundSpeed, 22.4);
    EXPECT_DOUBLE_EQ(p.m_dRMCCourse, 84.4);
    // A variation to the west is stored as negative, like a western longitude.
    EXPECT_DOUBLE_EQ(p.m_dRMCMagVar, -3.1);
    EXPECT_EQ(p.m_btRMCHour * 10000 + p.m_btRMCMinute * 100 + p.m_btRMCSecond, 123519);

    // Empty fields: status V, speeds 0, date and position kept.
    r.feed(withChecksum("GPRMC,,,,,,,,,,,") + "\r\n");
    // A missing status counts as V, so an empty sentence never leaves an older A standing, even
    // though the old position is kept.
    EXPECT_EQ(p.m_btRMCDataValid, 'V');
    EXPECT_EQ(p.m_dRMCGroundSpeed, 0);
    EXPECT_EQ(p.m_wRMCYear, 2094);
    EXPECT_NEAR(p.m_dRMCLatitude, 48.1173, 1e-9);
}

TEST(NmeaParser, GsaAndGsvFillTheSatelliteTable)
{
    Recorder r;
    // The GSA comes first because its list decides which satellites of the GSV are marked as used:
    // 4 is in it, 7 is not.
    r.feed(withChecksum("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + "\r\n");
    r.feed(withChecksum("GPGSV,2,2,08,04,40,083,46,05,17,308,41,07,07,344,39,24,22,228,45") + "\r\n");
    const CNMEAParser& p = r.parser;
    EXPECT_EQ(p.m_btGSAMode, 'A');
    EXPECT_EQ(p.m_btGSAFixMode, 3);
    EXPECT_EQ(p.m_wGSASatsInSolution[0], 4);
    // An empty field stores 0 in its own slot; the satellites after it do not move up.
    EXPECT_EQ(p.m_wGSASatsInSolution[2], 0);
    EXPECT_DOUBLE_EQ(p.m_dGSAPDOP, 2.5);
    EXPECT_DOUBLE_EQ(p.m_dGSAVDOP, 2.1);
    EXPECT_EQ(p.m_wGSVTotalNumSatsInView, 8);
    EXPECT_EQ(p.m_dwGSVCount, 1);
    // Message 2 fills slots 4 to 7.
    EXPECT_EQ(p.m_GSVSatInfo[0].m_wPRN, 0);
    // Each message carries four satellites, so message 2 starts at slot (2 - 1) * 4 = 4.
    EXPECT_EQ(p.m_GSVSatInfo[4].m_wPRN, 4);
    EXPECT_EQ(p.m_GSVSatInfo[4].m_wElevation, 40);
    EXPECT_EQ(p.m_GSVSatInfo[4].m_wAzimuth, 83);
    EXPECT_EQ(p.m_GSVSatInfo[4].m_wSignalQuality, 46);
    EXPECT_EQ(p.m_GSVSatInfo[4].m_bUsedInSolution, 1);
    EXPECT_EQ(p.m_GSVSatInfo[6].m_wPRN, 7);
    EXPECT_EQ(p.m_GSVSatInfo[6].m_bUsedInSolution, 0);
    EXPECT_TRUE(p.IsSatUsedInSolution(24));
    // Empty slots hold 0, so a plain search of the list would find satellite 0; it must not count
    // as used.
    EXPECT_FALSE(p.IsSatUsedInSolution(0));
}

TEST(NmeaParser, GsvWithBadTotalsIsCountedButDecodesNothing)
{
    // In turn: a total of 9, message number 0, message 10 of 2, and no total at all.
    for (const char* body : {"GPGSV,9,1,08,04,40,083,46", "GPGSV,2,0,08,04,40,083,46", "GPGSV,2,10,08,04,40,083,46",
                             "GPGSV,,1,08,04,40,083,46"}) {
        Recorder r;
        r.feed(withChecksum(body) + "\r\n");
        EXPECT_EQ(r.parser.m_dwCommandCount, 1) << body;
        EXPECT_EQ(r.announced.size(), 1u) << body;
        EXPECT_EQ(r.parser.m_dwGSVCount, 0) << body;
        // Even the number of satellites in view stays 0, so the totals are checked before anything
        // is stored.
        EXPECT_EQ(r.parser.m_wGSVTotalNumSatsInView, 0) << body;
        EXPECT_EQ(r.parser.m_GSVSatInfo[0].m_wPRN, 0) << body;
    }
    // An empty message number takes the total: message 9 of 9 would be refused, 1 of 1 fills slot 0.
    Recorder r;
    r.feed(withChecksum("GPGSV,1,,01,11,10,100,20") + "\r\n");
    EXPECT_EQ(r.parser.m_GSVSatInfo[0].m_wPRN, 11);
}

TEST(NmeaParser, OtherSentencesAreOnlyCounted)
{
    Recorder r;
    // The second sentence has the content of a valid GGA, but the full name decides: GNGGA is not
    // decoded as GPGGA.
    r.feed(withChecksum("GPXYZ,1,2,3") + "\r\n" + withChecksum("GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
           "\r\n");
    EXPECT_EQ(r.parser.m_dwCommandCount, 2);
    EXPECT_EQ(r.announced.size(), 2u);
    EXPECT_EQ(r.parser.m_dwGGACount, 0);
    EXPECT_EQ(r.parser.m_dGGALatitude, 0);
}

TEST(NmeaParser, ZdaAndRmb)
{
    Recorder r;
    r.feed(withChecksum("GPZDA,201530.00,04,07,2002,-05,30") + "\r\n");
    const CNMEAParser& p = r.parser;
    EXPECT_EQ(p.m_btZDAHour, 20);
    EXPECT_EQ(p.m_btZDAMinute, 15);
    EXPECT_EQ(p.m_btZDASecond, 30);
    EXPECT_EQ(p.m_btZDADay, 4);
    EXPECT_EQ(p.m_btZDAMonth, 7);
    EXPECT_EQ(p.m_wZDAYear, 2002);
    // The zone hour has a sign, so it must be kept in a signed type.
    EXPECT_EQ(p.m_btZDALocalZoneHour, -5);
    EXPECT_EQ(p.m_btZDALocalZoneMinute, 30);
    r.feed(withChecksum("GPZDA,,,,,,") + "\r\n");
    // An empty date becomes day 1 of year 1, while an empty time keeps the last one. The sentence
    // is counted all the same.
    EXPECT_EQ(p.m_wZDAYear, 1);
    EXPECT_EQ(p.m_btZDADay, 1);
    EXPECT_EQ(p.m_btZDAHour, 20);
    EXPECT_EQ(p.m_dwZDACount, 2);

    r.feed(withChecksum("GPRMB,A,0.66,L,003,004,4917.24,S,12309.57,W,001.3,052.5,000.5,A") + "\r\n");
    EXPECT_EQ(p.m_btRMBDataStatus, 'A');
    EXPECT_EQ(p.m_btRMBDirectionToSteer, 'L');
    // South and west make the value negative, here -(49 + 17.24 / 60).
    EXPECT_NEAR(p.m_dRMBDestLatitude, -(49 + 17.24 / 60), 1e-9);
    EXPECT_NEAR(p.m_dRMBDestLongitude, -(123 + 9.57 / 60), 1e-9);
    EXPECT_DOUBLE_EQ(p.m_dRMBBearingToDest, 52.5);
    EXPECT_EQ(p.m_btRMBArrivalStatus, 'A');
}

TEST(NmeaParser, ShortFieldsAreNeverReadPastTheirEnd)
{
    Recorder r;
    r.feed(kGga);
    // Short time, coordinates and a one-digit satellite count.
    r.feed(withChecksum("GPGGA,12,4,N,1,E,1,8,,,M,,M,,") + "\r\n");
    const CNMEAParser& p = r.parser;
    // A time of only "12" fills the hour, and the missing minutes and seconds become 0 instead of
    // keeping the 35 and 19 of the sentence before.
    EXPECT_EQ(p.m_btGGAHour, 12);
    EXPECT_EQ(p.m_btGGAMinute, 0);
    EXPECT_EQ(p.m_btGGASecond, 0);
    // A coordinate with too few digits is read as whole degrees: "4" is 4 degrees, not 4 minutes.
    EXPECT_DOUBLE_EQ(p.m_dGGALatitude, 4.0);
    EXPECT_DOUBLE_EQ(p.m_dGGALongitude, 1.0);
    EXPECT_EQ(p.m_btGGANumOfSatsInUse, 8);
    // A short date leaves the missing items zero.
    r.feed(withChecksum("GPRMC,1234,A,,,,,,,2303,,") + "\r\n");
    EXPECT_EQ(p.m_btRMCMinute, 34);
    EXPECT_EQ(p.m_btRMCSecond, 0);
    EXPECT_EQ(p.m_btRMCDay, 23);
    EXPECT_EQ(p.m_btRMCMonth, 3);
    // The missing year counts as 0 and is added to 2000.
    EXPECT_EQ(p.m_wRMCYear, 2000);
}

TEST(NmeaParser, HemisphereWithoutCoordinateKeepsTheLastPosition)
{
    Recorder r;
    r.feed(withChecksum("GPRMC,123519,A,4807.038,N,01131.000,W,022.4,084.4,230394,003.1,W") + "\r\n");
    // The letters S and W arrive without numbers. Applied to the stored values, S would turn the
    // northern latitude negative and W could flip the longitude back to positive.
    r.feed(withChecksum("GPRMC,123520,A,,S,,W,,,,,") + "\r\n");
    EXPECT_NEAR(r.parser.m_dRMCLatitude, 48.1173, 1e-9);
    EXPECT_LT(r.parser.m_dRMCLongitude, 0);
}

TEST(NmeaParser, NonFiniteNumbersKeepTheLastValues)
{
    Recorder r;
    r.feed(kGga);
    r.feed(withChecksum("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n");
    const CNMEAParser& p = r.parser;
    // Coordinates, HDOP and altitude that are no finite number: the position stays the last one.
    for (const char* fields : {"nan,N,nan,E,1,08,nan,inf", "inf,S,-inf,W,1,08,INF,NaN", "48nan,N,011inf,E,1,08,1e999,-1e999",
                               "na,N,0x1p3,E,1,08,nan(1),infinity", "-4807.038,S,01131.000x,W,1,08,,"}) {
        // Besides spelled-out nan and inf the rows hold 1e999, which overflows a double to
        // infinity, and text that is a number only in part. In the last row HDOP and altitude are
        // empty, which keeps the old values too.
        SCOPED_TRACE(fields);
        r.feed(withChecksum(std::string("GPGGA,123520,") + fields + ",M,46.9,M,,") + "\r\n");
        EXPECT_NEAR(p.m_dGGALatitude, 48.1173, 1e-9);
        // The row that starts with '-' is exempt, so its longitude, a number with a letter behind
        // it, is left open here.
        EXPECT_TRUE(p.m_dGGALongitude == 11.0 + 31.0 / 60.0 || fields[0] == '-') << p.m_dGGALongitude;
        EXPECT_DOUBLE_EQ(p.m_dGGAHDOP, 0.9);
        EXPECT_DOUBLE_EQ(p.m_dGGAAltitude, 545.4);
        // The vertical speed is worked out from altitude differences, so one altitude that is not
        // finite would spread into it.
        EXPECT_TRUE(std::isfinite(p.m_dGGAVertSpeed));
    }
    r.feed(withChecksum("GPRMC,123520,A,nan,N,inf,E,nan,inf,230394,nan,W") + "\r\n");
    EXPECT_NEAR(p.m_dRMCLatitude, 48.1173, 1e-9);
    EXPECT_NEAR(p.m_dRMCLongitude, 11.0 + 31.0 / 60.0, 1e-9);
    // Fields that store 0 when empty store 0 for a number that is not finite.
    EXPECT_EQ(p.m_dRMCGroundSpeed, 0);
    EXPECT_EQ(p.m_dRMCCourse, 0);
    EXPECT_EQ(p.m_dRMCMagVar, 0);
    r.feed(withChecksum("GPRMB,A,inf,L,START,DEST,nan,N,inf,W,nan,inf,-inf,V") + "\r\n");
    EXPECT_EQ(p.m_dRMBCrosstrackError, 0);
    EXPECT_TRUE(std::isfinite(p.m_dRMBDestLatitude) && std::isfinite(p.m_dRMBDestLongitude));
    EXPECT_EQ(p.m_dRMBRangeToDest, 0);
}

TEST(NmeaParser, CoordinatesOutsideTheirRangeKeepTheLastPosition)
{
    Recorder r;
    r.feed(kGga);
    const CNMEAParser& p = r.parser;
    // Minutes of 60 and more, a latitude above 90 and a longitude above 180 are no position.
    for (const char* fields : {"4860.000,N,01131.000,E", "4807.038,N,01175.5,E", "9100.000,N,01131.000,E",
                               "9000.001,S,01131.000,E", "4807.038,N,18100.000,W", "4807.038,N,18000.600,E"}) {
        SCOPED_TRACE(fields);
        // The limit applies to degrees and minutes together: 9000.001 has 90 whole degrees, yet 90
        // + 0.001 / 60 is already outside. Likewise 18000.600 lies 0.01 degrees beyond 180.
        r.feed(withChecksum(std::string("GPGGA,123520,") + fields + ",1,08,0.9,545.4,M,46.9,M,,") + "\r\n");
        EXPECT_NEAR(p.m_dGGALatitude, 48.1173, 1e-9);
        EXPECT_NEAR(p.m_dGGALongitude, 11.0 + 31.0 / 60.0, 1e-9);
    }
    // The edges themselves are positions.
    r.feed(withChecksum("GPGGA,123521,9000.000,S,18000.000,W,1,08,0.9,545.4,M,46.9,M,,") + "\r\n");
    EXPECT_DOUBLE_EQ(p.m_dGGALatitude, -90.0);
    EXPECT_DOUBLE_EQ(p.m_dGGALongitude, -180.0);
    r.feed(withChecksum("GPGGA,123522,0059.999,N,00059.999,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n");
    // 59.999 minutes is just under the limit of 60 and is accepted as 0.99998 degrees.
    EXPECT_NEAR(p.m_dGGALatitude, 59.999 / 60.0, 1e-9);
}

TEST(NmeaParser, VerticalSpeedAndReset)
{
    Recorder r;
    r.feed(withChecksum("GPGGA,120100,4807.038,N,01131.000,E,1,08,0.9,100.0,M,,M,,") + "\r\n");
    r.feed(withChecksum("GPGGA,120130,4807.038,N,01131.000,E,1,08,0.9,110.0,M,,M,,") + "\r\n");
    CNMEAParser& p = r.parser;
    // The unit is metres per minute: (110 - 100) / 0.5 = 20.
    EXPECT_DOUBLE_EQ(p.m_dGGAVertSpeed, 20.0);  // 10 m in half a minute
    r.feed(withChecksum("GPGGA,120130,4807.038,N,01131.000,E,1,08,0.9,50.0,M,,M,,") + "\r\n");
    // No time has passed between the two sentences, so a new value would mean dividing by zero.
    EXPECT_DOUBLE_EQ(p.m_dGGAVertSpeed, 20.0);  // same second: unchanged

    p.Reset();
    EXPECT_EQ(p.m_dGGALatitude, 0);
    EXPECT_EQ(p.m_dwGGACount, 0);
    // Reset does not simply zero everything: modes, direction and date go back to their own
    // default values.
    EXPECT_EQ(p.m_btGSAMode, 'M');
    EXPECT_EQ(p.m_btGSAFixMode, 1);
    EXPECT_EQ(p.m_btRMBDirectionToSteer, '?');
    EXPECT_EQ(p.m_wRMCYear, 2000);
    EXPECT_EQ(p.m_btRMCDay, 1);
    EXPECT_EQ(p.m_dwCommandCount, 3);  // Reset keeps the sentence count
}

TEST(NmeaParser, NumbersIgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the returned
    // pointer refers to.
    const std::string saved = old ? old : "C";
    // The second spelling is tried only if the first is not installed. If both fail the locale is
    // unchanged, so leaving the test here needs no restoring.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE"))
        << "no locale with a decimal comma installed (scripts/setup.sh makes de_DE.UTF-8)";
    Recorder r;
    r.feed(kGga);
    // The locale belongs to the whole process, so it is restored as soon as the sentence is
    // decoded. A conversion that followed the decimal comma would have stopped at the point and
    // stored 545 instead of 545.4.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(r.parser.m_dGGAAltitude, 545.4);
    EXPECT_NEAR(r.parser.m_dGGALatitude, 48.1173, 1e-9);
}

}  // namespace
