// Real receiver logs through the parser, checked against the reference decoder's output (.chk:
// each sentence followed by the JSON reports it produced).
#include "qxgps/NMEAParser.h"
#include "testsupport/testdata.h"
#include "qxgps/QXGpsNotifications.h"
#include "corvilo/QXNotificationCenter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

QString nmeaDir()
{
    return testsupport::testdataDir() + QStringLiteral("/nmea");
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

struct ChkEntry {
    QByteArray sentence;  // without '*' and checksum
    QJsonObject tpv;      // the first position report after it, if any
};

// A '$' line opens an entry, and the first TPV object after it is attached to that entry. Other
// JSON classes, later TPV reports and anything before the first sentence are passed over, so an
// entry may keep an empty tpv.
std::vector<ChkEntry> readChk(const QString& path)
{
    // The parser announces sentences without their checksum, so it is cut here to make the two
    // texts comparable. The pattern is tied to the line end; a sentence without a checksum stays
    // whole.
    static const QRegularExpression checksum(QStringLiteral("\\*[0-9A-Fa-f]{2}$"));
    std::vector<ChkEntry> entries;
    for (QByteArray line : readAll(path).split('\n')) {
        line = line.trimmed();
        if (line.startsWith('$')) {
            entries.push_back({QString::fromLatin1(line).remove(checksum).toLatin1(), {}});
        } else if (line.startsWith('{') && !entries.empty() && entries.back().tpv.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("class")).toString() == QLatin1String("TPV"))
                entries.back().tpv = o;
        }
    }
    return entries;
}

// Crlf puts a CR before each LF, Mixed before every other one starting with the first, and a CR
// that is already there is not doubled.
enum class Ending { AsIs, Crlf, Mixed };

QByteArray withEndings(const QByteArray& log, Ending e)
{
    if (e == Ending::AsIs)
        return log;
    QByteArray out;
    int line = 0;
    for (char c : log) {
        if (c == '\n' && (e == Ending::Crlf || line++ % 2 == 0) && !out.endsWith('\r'))
            out.append('\r');
        out.append(c);
    }
    return out;
}

// Sentences the framing accepts: every '$' line with CR endings; with bare LF, a line without a
// checksum swallows the lines up to and including the next checksummed one (lost with it), or up
// to the next CR (accepted together).
int expectedSentences(const QByteArray& bytes)
{
    int count = 0;
    bool swallowing = false;
    // Example with bare LF: an unchecked line A, then B and C with checksums. A starts the
    // swallowing, B ends it without being counted, and C is counted, which gives 1.
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.startsWith('$') && !swallowing)
            continue;
        const bool hasChecksum = line.contains('*');
        const bool endsWithCr = line.endsWith('\r');
        if (swallowing) {
            // The joined text counts once, when a CR ends it. A line with a checksum ends it
            // uncounted, since that checksum covers B alone and not the joined text. A line with
            // neither keeps the swallowing going.
            if (!hasChecksum && endsWithCr)
                ++count;
            swallowing = !hasChecksum && !endsWithCr;
            continue;
        }
        if (hasChecksum || endsWithCr)
            ++count;
        else
            swallowing = true;
    }
    return count;
}

// Counts what was really compared. Empty fields are skipped silently, so without these numbers a
// log could pass with no check made.
struct Tally {
    int positions = 0, altitudes = 0, times = 0, dates = 0, joined = 0;
};

// Replays one log through a parser with its own notification centre and matches each decoded
// sentence to its reference entry. It keeps references to the entries and the tally, so both must
// outlive it, and the observer captures this, so the object must stay in place while it runs.
class LogReplay {
public:
    LogReplay(const std::vector<ChkEntry>& chk, Tally& tally) : m_chk(chk), m_tally(tally)
    {
        m_center.addObserver(this, QXGPSRawData, nullptr, [this](const QXNotification& n) {
            m_last = n.userInfo.value(QXGPSRawData).toString().toLatin1();
        });
    }

    // Feeds byte by byte and checks every sentence as soon as it is decoded.
    void run(const QByteArray& bytes)
    {
        // The parser's fields hold only the latest values, so they must be compared before the
        // next sentence overwrites them. A changed m_dwCommandCount marks the byte that completed
        // a sentence; its text must have reached m_last through the observer by then.
        int count = 0;
        for (char c : bytes) {
            m_parser.ProcessNMEA(static_cast<uint8_t>(c));
            if (m_parser.m_dwCommandCount != count) {
                count = m_parser.m_dwCommandCount;
                // The announced text ends in one LF, which is cut off to match the form of the
                // .chk entries. A failed ASSERT returns from run, which is why run returns void.
                ASSERT_TRUE(m_last.endsWith('\n'));
                check(m_last.chopped(1));
            }
        }
    }

    const CNMEAParser& parser() const { return m_parser; }

private:
    void check(const QByteArray& sentence)
    {
        // The reference entries are single lines, so a joined text has no counterpart; it leaves
        // the search position where it was.
        if (sentence.contains('\n')) {
            // Unchecked lines joined up to a CR: accepted as one sentence, decoded as its name says.
            ++m_tally.joined;
            return;
        }
        // The search only goes forward from the last match. Reference sentences that the parser
        // dropped are stepped over, and a sentence that occurs twice in the log matches its next
        // occurrence, not the first again. If nothing matches, m_next stays put, so one stray
        // sentence does not spoil the rest.
        size_t j = m_next;
        while (j < m_chk.size() && m_chk[j].sentence != sentence)
            ++j;
        if (j == m_chk.size()) {
            ADD_FAILURE() << "decoded a sentence the reference did not see: " << sentence.constData();
            return;
        }
        // Must be set before compare, which takes the entry at m_next - 1 for its trace.
        m_next = j + 1;
        const QJsonObject& tpv = m_chk[j].tpv;
        const QList<QByteArray> f = sentence.split(',');
        // f[9] is read in both branches, as the altitude of a GGA and the date of an RMC, so at
        // least ten fields are needed.
        if (f[0] == "$GPGGA" && f.size() > 9) {
            m_ggaTime = f[1];
            compare(tpv, f[1], f[2], m_parser.m_dGGALatitude, f[4], m_parser.m_dGGALongitude, m_parser.m_btGGAHour,
                    m_parser.m_btGGAMinute, m_parser.m_btGGASecond, &f[9], nullptr);
        } else if (f[0] == "$GPRMC" && f.size() > 9) {
            // The report after an RMC carries the altitude of the GGA of the same second.
            const QByteArray* alt = !f[1].isEmpty() && f[1] == m_ggaTime ? &m_ggaAltitude : nullptr;
            compare(tpv, f[1], f[3], m_parser.m_dRMCLatitude, f[5], m_parser.m_dRMCLongitude, m_parser.m_btRMCHour,
                    m_parser.m_btRMCMinute, m_parser.m_btRMCSecond, alt, &f[9]);
        }
        if (f[0] == "$GPGGA" && f.size() > 9)
            m_ggaAltitude = f[9];
    }

    void compare(const QJsonObject& tpv, const QByteArray& timeField, const QByteArray& latField, double lat,
                 const QByteArray& lonField, double lon, int hour, int minute, int second,
                 const QByteArray* altField, const QByteArray* dateField)
    {
        SCOPED_TRACE(m_chk[m_next - 1].sentence.constData());
        // The parser keeps its last position when a coordinate is empty, so a comparison makes
        // sense only if the sentence carried both.
        if (!latField.isEmpty() && !lonField.isEmpty() && tpv.contains(QLatin1String("lat"))) {
            // 1e-8 degrees of latitude is about a millimetre on the ground.
            EXPECT_NEAR(lat, tpv.value(QLatin1String("lat")).toDouble(), 1e-8);
            EXPECT_NEAR(lon, tpv.value(QLatin1String("lon")).toDouble(), 1e-8);
            ++m_tally.positions;
        }
        const QString altKey = tpv.contains(QLatin1String("altMSL")) ? QStringLiteral("altMSL") : QStringLiteral("alt");
        // altField only tells whether an altitude was received. The number compared is the
        // parser's own, which after an RMC is still the one from the preceding GGA.
        if (altField && !altField->isEmpty() && tpv.contains(altKey)) {
            EXPECT_NEAR(m_parser.m_dGGAAltitude, tpv.value(altKey).toDouble(), 1e-3);
            ++m_tally.altitudes;
        }
        const QString time = tpv.value(QLatin1String("time")).toString();
        // An ISO time such as 2002-07-04T20:15:30 has 19 characters up to the seconds: the first
        // ten are the date, and the eight from position 11 the time. Fractions of a second are not
        // compared.
        if (time.size() >= 19 && !timeField.isEmpty()) {
            EXPECT_EQ(QStringLiteral("%1:%2:%3")
                          .arg(hour, 2, 10, QLatin1Char('0'))
                          .arg(minute, 2, 10, QLatin1Char('0'))
                          .arg(second, 2, 10, QLatin1Char('0')),
                      time.mid(11, 8));
            ++m_tally.times;
            if (dateField && !dateField->isEmpty()) {
                // The reference's dates may be 1024 GPS weeks late; the sentence's date holds.
                const QDate ours(m_parser.m_wRMCYear, m_parser.m_btRMCMonth, m_parser.m_btRMCDay);
                const QDate theirs = QDate::fromString(time.left(10), Qt::ISODate);
                // 1024 weeks are 7168 days, accepted in either direction. An invalid date from the
                // parser gives a distance of 0, so it still fails against a valid reference date.
                EXPECT_TRUE(ours == theirs || std::abs(ours.daysTo(theirs)) == 1024 * 7)
                    << ours.toString(Qt::ISODate).toStdString() << " vs " << theirs.toString(Qt::ISODate).toStdString();
                ++m_tally.dates;
            }
        }
    }

    const std::vector<ChkEntry>& m_chk;
    Tally& m_tally;
    // Declared before the parser, which takes its address: members are built in this order and
    // destroyed in reverse, so the centre outlives the parser.
    QXNotificationCenter m_center;
    CNMEAParser m_parser{&m_center};
    QByteArray m_last;
    // Kept as raw text and compared byte for byte, so an RMC takes over the altitude only if its
    // time is written exactly like that of the GGA.
    QByteArray m_ggaTime;
    QByteArray m_ggaAltitude;
    // Index of the entry after the last one matched.
    size_t m_next = 0;
};

class NmeaLogs : public ::testing::TestWithParam<Ending> {};

TEST_P(NmeaLogs, MatchReferenceDecoder)
{
    const QStringList logs = QDir(nmeaDir()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(logs.isEmpty()) << "no NMEA logs in " << nmeaDir().toStdString();

    for (const QString& name : logs) {
        SCOPED_TRACE(name.toStdString());
        // Only the log's line endings are changed; the reference stays the same for all three
        // variants.
        const QByteArray bytes = withEndings(readAll(nmeaDir() + u'/' + name), GetParam());
        const std::vector<ChkEntry> chk = readChk(nmeaDir() + u'/' + name + QStringLiteral(".chk"));
        if (chk.empty()) {
            ADD_FAILURE() << "no reference output for " << name.toStdString();
            continue;
        }

        Tally tally;
        LogReplay replay(chk, tally);
        replay.run(bytes);
        const CNMEAParser& p = replay.parser();
        // The expected count is worked out from the converted bytes, since the endings decide
        // which sentences survive the framing.
        EXPECT_EQ(p.m_dwCommandCount, expectedSentences(bytes));
        EXPECT_GT(tally.positions + tally.times, 0) << "nothing compared";
        std::printf("%s: %d sentences (%d joined), compared %d positions, %d altitudes, %d times, %d dates\n",
                    qPrintable(name), p.m_dwCommandCount, tally.joined, tally.positions, tally.altitudes, tally.times,
                    tally.dates);

        // The same bytes in uneven chunks end in the same state.
        CNMEAParser chunked;
        // The chunks end at bytes 1, 8, 72, 327, 330 and 460, then the sizes repeat, so the cuts
        // fall at changing places within the sentences. The parser must carry its state from one
        // call to the next.
        const int sizes[] = {1, 7, 64, 255, 3, 130};
        for (qsizetype at = 0, i = 0; at < bytes.size(); ++i) {
            const qsizetype n = std::min<qsizetype>(sizes[i % 6], bytes.size() - at);
            chunked.ParseBuffer(reinterpret_cast<const uint8_t*>(bytes.constData() + at), static_cast<size_t>(n));
            at += n;
        }
        EXPECT_EQ(chunked.m_dwCommandCount, p.m_dwCommandCount);
        EXPECT_EQ(chunked.m_dwGGACount, p.m_dwGGACount);
        EXPECT_EQ(chunked.m_dwGSVCount, p.m_dwGSVCount);
        // Exact equality is right here: the same digits go through the same arithmetic.
        EXPECT_EQ(chunked.m_dGGALatitude, p.m_dGGALatitude);
        EXPECT_EQ(chunked.m_dRMCLongitude, p.m_dRMCLongitude);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, NmeaLogs, ::testing::Values(Ending::AsIs, Ending::Crlf, Ending::Mixed),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique.
                             switch (info.param) {
                             case Ending::AsIs: return std::string("AsRecorded");
                             case Ending::Crlf: return std::string("Crlf");
                             default: return std::string("MixedCrlfLf");
                             }
                         });

TEST(NmeaLogs, TheMtkLogLosesTheSentenceAfterEachUncheckedLine)
{
    const QByteArray log = testsupport::readTestdata(QStringLiteral("nmea/mtk-3301.log"));
    CNMEAParser lf;
    lf.ParseBuffer(reinterpret_cast<const uint8_t*>(log.constData()), static_cast<size_t>(log.size()));
    CNMEAParser crlf;
    const QByteArray withCr = withEndings(log, Ending::Crlf);
    crlf.ParseBuffer(reinterpret_cast<const uint8_t*>(withCr.constData()), static_cast<size_t>(withCr.size()));
    // The three $POLYN lines and the GGA after them.
    EXPECT_EQ(crlf.m_dwCommandCount - lf.m_dwCommandCount, 4);
    EXPECT_EQ(crlf.m_dwGGACount - lf.m_dwGGACount, 1);
}

}  // namespace
