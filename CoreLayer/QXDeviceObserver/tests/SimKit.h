// The real GSM device kit on the modem simulator: the simulator's modem port is the device node
// CORVILO_ROOT/dev/<port>, where the kit opens a port that detection found.
#pragma once

#include <QXGsmKit/SerialGsmKit.h>

#include <modemsim/fixture.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

class SimKit {
public:
    // Registration is polled quickly; the time-outs only bound failures, so they stay generous
    // for loaded machines.
    static constexpr qxgsm::SerialGsmKitOptions kOptions{10000, 10000, 50, 10};

    SimKit() : kit(std::make_unique<qxgsm::SerialGsmKit>(kOptions)) {}
    ~SimKit()
    {
        kit.reset();
        sim.stop();
        ::unsetenv("CORVILO_ROOT");
    }

    // Starts the scenario with its modem port linked as `port` (its other ports left out).
    bool start(const char* scenarioFile, const QString& port)
    {
        if (!root.isValid() || !QDir().mkpath(root.path() + "/dev"))
            return false;
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        QFile f(QString::fromStdString(modemsim::scenario(scenarioFile)));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QJsonObject scenario = QJsonDocument::fromJson(f.readAll()).object();
        scenario["ports"] = QJsonArray{QJsonObject{{"name", "modem"}, {"role", "at"}, {"link", port}}};
        sim.setLinkDir((root.path() + "/dev").toStdString());
        return sim.startJson(QJsonDocument(scenario).toJson().toStdString());
    }
    // How often the modem received exactly this command line.
    int received(const std::string& command) const
    {
        const auto lines = sim.received("modem");
        return int(std::count(lines.begin(), lines.end(), command));
    }

    QTemporaryDir root;
    modemsim::Sim sim;
    std::unique_ptr<qxgsm::SerialGsmKit> kit;
};
