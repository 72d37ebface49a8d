// The Halvik modem simulator with its ports under a temporary root's /dev, the real kit (for the
// port locks under that root), a fake clock, and a helper that lets real replies arrive while the
// clock moves in small steps.
#pragma once

#include "device/ConfigurationDataStore.h"
#include "device/DeviceCommand.h"
#include "device/StateEngine.h"

#include "QXGsmKit/SerialGsmKit.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <modemsim/fixture.h>
#include <testsupport/log.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace devtest {

// Every message of the local centre under one name, in order.
struct Heard {
    Heard(const char* name)
    {
        QXNotificationCenter::defaultCenter().addObserver(this, QLatin1String(name), nullptr, [this](const QXNotification& n) {
            messages << n.userInfo.value(QLatin1String(cvl::kMessageIdKey)).toString();
            senders << n.sender;
        });
    }
    ~Heard() { QXNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList messages;
    QList<const void*> senders;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        cvl::ConfigurationDataStore::setDatabasePath(QStringLiteral(NETWORKS_DB));
    }
    void TearDown() override
    {
        sim.stop();
        ::unsetenv("CORVILO_ROOT");
    }

    // The scenario file with the faults added (and the SIM unlocked when asked).
    bool startSim(const char* file = "halvik-tr620.json", const QJsonArray& faults = {}, bool simReady = true)
    {
        QFile f(QString::fromStdString(modemsim::scenario(file)));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QJsonObject scenario = QJsonDocument::fromJson(f.readAll()).object();
        if (!faults.isEmpty())
            scenario["faults"] = faults;
        if (simReady) {
            QJsonObject sim = scenario["sim"].toObject();
            sim["state"] = "ready";
            scenario["sim"] = sim;
        }
        sim.setLinkDir((root.path() + "/dev").toStdString());
        return sim.startJson(QJsonDocument(scenario).toJson().toStdString());
    }

    // Lets events arrive, moving the clock by stepMs each turn, until done (or 60 s real time).
    // With canAdvance, the clock moves only on the turns where it holds.
    bool settle(const std::function<bool()>& done, int stepMs = 5, const std::function<bool()>& canAdvance = {})
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
            if (!canAdvance || canAdvance())
                clock.advance(corvilo::Millis(stepMs));
        }
        return done();
    }

    // Command lines the port received, in order.
    QStringList received(const std::string& port) const
    {
        QStringList out;
        for (const std::string& line : sim.received(port))
            out << QString::fromStdString(line);
        return out;
    }

    // A device info for the simulator's two ports, with its step engine.
    cvl::CVLDeviceInfoPtr deviceInfo(const QString& model = QStringLiteral("15330"))
    {
        auto info = std::make_shared<cvl::CVLDeviceInfo>();
        info->setValue(cvl::devicekey::DeviceQXID, model);
        info->setValue(cvl::devicekey::DevicePath, QStringLiteral("/dev/ttyUSB1"));
        info->setValue(cvl::devicekey::DeviceMsgPath, QStringLiteral("/dev/ttyUSB3"));
        info->stateEngine = std::make_shared<cvl::StateEngine>(kit, clock);
        return info;
    }

    QTemporaryDir root;
    modemsim::Sim sim;
    corvilo::FakeClock clock;
    qxgsm::SerialGsmKit kit;
};

}  // namespace devtest
