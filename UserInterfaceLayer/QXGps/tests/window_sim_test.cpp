// The GPS window on the modem simulator's NMEA port: the whole chain from the port to the fields,
// the log and the map request.
#include "window_test_support.h"

#include "qxgps/QXListView.h"

#include <corvilo/userdefaults.h>
#include <testsupport/pump.h>

#include <modemsim/fixture.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

// Replays a recorded NMEA log through a simulated port, switches reception on in the window and
// compares the fields, the log and the requested map addresses with the recording. The simulator
// starts before the controller is made, because the controller is handed the port name that the
// simulator's link provides. Each stage builds on the one before: the map checks need a received
// position, and the last checks need that position to outlive switching off. Waits pump events for
// at most 30 seconds, since lines are appended on this thread.
TEST_F(GpsWindowFixture, ShowsTheSimulatorsReceiverEachSecond)
{
    const QString logPath = QStringLiteral(CORVILO_TESTDATA_DIR "/nmea/bu353s4.log");
    ASSERT_TRUE(QFile::exists(logPath));
    // Looping keeps lines coming past the end of the recording, which the later waits for a
    // growing line count rely on.
    const QJsonObject port{{"name", "gps"}, {"role", "nmea"}, {"link", "gps0"},
                           {"file", logPath}, {"rate", 20},    {"loop", true}};
    const QJsonObject scenario{{"name", "GPS receiver"}, {"ports", QJsonArray{port}}};
    modemsim::Sim sim;
    // An empty name makes devPath return the private dev folder itself, so the link lands where
    // SetUp prepared it.
    sim.setLinkDir(devPath(QString()).toStdString());
    ASSERT_TRUE(sim.startJson(QJsonDocument(scenario).toJson().toStdString(), 30000)) << sim.error();
    ASSERT_TRUE(corvilo::UserDefaults::setValue(QStringLiteral("UrlForMapping"), QStringLiteral("maps.test")));

    // The simulator links only gps0; ttyUSB9 comes first in the list and has to be passed over, as
    // the comPort check below shows.
    QXGPSWindowController& c = makeController({QStringLiteral("ttyUSB9"), QStringLiteral("gps0")});
    EXPECT_TRUE(c.hasGPSDevice());
    c.showGPSWindowFor(3, QStringLiteral("ttyUSB0"), nullptr, false);
    GPSWindow* w = c.window();
    w->findChild<QPushButton*>(QStringLiteral("gpsToggleOnOff"))->click();
    EXPECT_EQ(m_enabler.calls, std::vector<bool>{true});

    // Lines arrive on the reader thread and are appended on this one.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return c.lineCount() >= 12; }, 30000));
    EXPECT_EQ(static_cast<uint32_t>(c.gpsLogView()->listViewImp()->count()), c.lineCount());
    EXPECT_TRUE(c.gpsLogView()->listViewImp()->entries().front().text().startsWith('$'));

    auto field = [&](const char* name) { return w->findChild<QLineEdit*>(QLatin1String(name))->text(); };
    const QString deg = QString(QChar(0x00B0));
    for (int second = 0; second < 2; ++second) {
        // The fake clock moves only here, and the fields are read straight after it, without
        // pumping in between.
        m_clock.advance(1000ms);
        // bu353s4.log: 37 47.087x S, 175 18.89xx E, about 60 m.
        EXPECT_TRUE(field("latitude").startsWith("S 37" + deg + " 47\u2032 05.")) << field("latitude").toStdString();
        // Fractions of a minute are shown as seconds: 0.087 * 60 = 5.22 gives the 05. above, 0.89
        // * 60 = 53.4 the 53. here.
        EXPECT_TRUE(field("longitude").startsWith("E 175" + deg + " 18\u2032 53.")) << field("longitude").toStdString();
        EXPECT_TRUE(field("altitude").startsWith(QStringLiteral("60.")) ||
                    field("altitude").startsWith(QStringLiteral("59.")));
        EXPECT_EQ(field("gpsStatus"), QStringLiteral("Locked and tracking"));
        EXPECT_EQ(field("comPort"), QStringLiteral("gps0"));
        EXPECT_FALSE(field("gpsTime").isEmpty());
        // Waiting for one more line makes the next round run on newer input.
        const uint32_t before = c.lineCount();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return c.lineCount() > before; }, 30000));
    }

    w->findChild<QPushButton*>(QStringLiteral("mapCurrentPosition"))->click();
    ASSERT_EQ(m_urls.size(), 1u);
    const QString url = m_urls[0].toString(QUrl::FullyEncoded);
    // The address takes signed decimal degrees, south negative: 37 + 47.087 / 60 = 37.785 and 175
    // + 18.89 / 60 = 175.315.
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://maps.test/maps?ll=-37.78"))) << url.toStdString();
    EXPECT_TRUE(url.contains(QStringLiteral(",175.31"))) << url.toStdString();
    EXPECT_TRUE(url.contains(QStringLiteral("&t=m&z=13&q=-37.78"))) << url.toStdString();

    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("searchTerm")), QStringLiteral("Train Station"));
    w->findChild<QPushButton*>(QStringLiteral("searchMap"))->click();
    ASSERT_EQ(m_urls.size(), 2u);
    EXPECT_TRUE(m_urls[1].toString(QUrl::FullyEncoded).contains(QStringLiteral("&t=s&z=13&q=Train%20Station&near=-37.78")));

    // Off: the provider stops and announces it; the window shows the stored position.
    w->findChild<QPushButton*>(QStringLiteral("gpsToggleOnOff"))->click();
    EXPECT_EQ(m_enabler.calls, (std::vector<bool>{true, false}));
    // The provider does not have to be stopped when click() returns, so its end is awaited before
    // the status is read.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !gpsDataProvider->isRunning(); }, 30000));
    EXPECT_EQ(field("gpsStatus"), QStringLiteral("Off"));
    EXPECT_TRUE(field("latitude").startsWith("S 37" + deg));
}
