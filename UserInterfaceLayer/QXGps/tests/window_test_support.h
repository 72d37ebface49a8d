// Shared set-up of the GPS window tests: a private user-defaults folder, a recording enabler,
// sheets answered by button text and a recording URL opener.
#pragma once

#include "qxgps/QXGPSDataProvider.h"
#include "qxgps/QXGPSWindowController.h"

#include <QXGsmKit/QXGsmKit.h>
#include <corvilo/clock.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Keeps the requests in order, so that a test can compare the whole on/off sequence and notice a
// repeated or missing call.
struct RecordingEnabler : GPSEnabler {
    void enableGPS(bool on) override { calls.push_back(on); }
    std::vector<bool> calls;
};

struct SheetRecord {
    QString title, text;
    QStringList buttons;
};

// Tests call makeController themselves, after preparing whatever ports and defaults they need;
// SetUp creates only the folders.
class GpsWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the test body but TearDown still runs, so TearDown must cope with a
        // controller and provider that were never made.
        ASSERT_TRUE(m_root.isValid());
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/dev")));
    }
    void TearDown() override
    {
        // The controller goes first, while the global provider still exists. The provider pointer
        // is then cleared so that the next test does not meet a deleted object.
        m_controller.reset();
        delete gpsDataProvider;
        gpsDataProvider = nullptr;
        qunsetenv("CORVILO_ROOT");
    }

    QXGPSWindowController& makeController(const QStringList& ports = {})
    {
        // On a second call the new controller is built before the old one is destroyed, so both
        // exist for a moment.
        m_controller = std::make_unique<QXGPSWindowController>(std::make_shared<QXConfiguredGpsPorts>(ports),
                                                               qxgsm::QXGsmKit::instance(), m_clock, m_center, m_gate);
        m_controller->setGPSEnabler(&m_enabler);
        // m_answer is read when a sheet runs, so a test may set it after this call. Without a
        // button of that exact text the answer is null.
        m_controller->setSheetRunner([this](QMessageBox& box) -> QAbstractButton* {
            SheetRecord r{box.windowTitle(), box.text(), {}};
            QAbstractButton* answer = nullptr;
            for (QAbstractButton* b : box.buttons()) {
                r.buttons << b->text();
                if (b->text() == m_answer)
                    answer = b;
            }
            m_sheets.push_back(r);
            return answer;
        });
        m_controller->setUrlOpener([this](const QUrl& url) { m_urls.push_back(url); });
        return *m_controller;
    }
    QString devPath(const QString& name) const { return m_root.path() + QStringLiteral("/dev/") + name; }

    QTemporaryDir m_root;
    corvilo::FakeClock m_clock;
    QXNotificationCenter m_center;
    QXMainThreadGate m_gate;
    RecordingEnabler m_enabler;
    // Declared after the clock, centre, gate and enabler it is given, so member destruction would
    // also end it before them.
    std::unique_ptr<QXGPSWindowController> m_controller;
    QString m_answer;
    std::vector<SheetRecord> m_sheets;
    std::vector<QUrl> m_urls;
};
