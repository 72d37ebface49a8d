// A clean network service for each test: the engine test's session, windows and simulator, the
// general settings, a small operator database, and neighbours that record the main window and
// answer the warning and the manual selection from scripts.
#pragma once

#include "engine_fixture.h"
#include "operatordb_fixture.h"

#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/differfunktions.h"
#include "cvl/klphone.h"
#include "cvl/networkselect.h"
#include "cvl/networkservice.h"
#include "cvl/preferences.h"

#include <QList>

namespace cvl::testing {

// A choice of the manual selection; no operator stands for a cancel.
struct ManualChoice {
    std::shared_ptr<NetworkOperator> op;
    std::shared_ptr<Config> setting;
};

class TestNeighbours : public DetectionNeighbours {
public:
    TestNeighbours() : ctrl(std::make_unique<ctrl_networkselect>())
    {
        connectionInfos = std::make_unique<klConnectionInfoStorage>();
    }
    // Answers in order; the quit (2) once they are used up.
    int warningBoxChooseNetwork(const QString& message, int buttonCount) override
    {
        if (realBox)
            return DetectionNeighbours::warningBoxChooseNetwork(message, buttonCount);
        warnings.append(message);
        buttonCounts.append(buttonCount);
        return answers.isEmpty() ? 2 : answers.takeFirst();
    }
    // Choices in order; a cancel once they are used up.
    void manualNetworkSelectionAction(bool on) override
    {
        if (!on || choices.isEmpty() || !choices.first().op) {
            if (!choices.isEmpty())
                choices.removeFirst();
            DetectionNeighbours::manualNetworkSelectionAction(on);
            return;
        }
        manualSelectionActions.append(on);
        const ManualChoice choice = choices.takeFirst();
        GlobalsAndUtils::OPS_Manually = true;
        ctrl->activateChangesNewVersion(choice.op, choice.setting);
    }
    void setAutomaticallySelection() override { ++automaticSelections; }
    ctrl_networkselect* ctrl_network() override { return ctrl.get(); }
    // The band the user picks, when set.
    void showBandWindow() override
    {
        ++bandWindowShows;
        if (!bandChoice.isEmpty())
            GlobalsAndUtils::OSBM = bandChoice;
    }
    QString bandChoice;
    bool realBox = false;

    std::unique_ptr<ctrl_networkselect> ctrl;
    QList<int> answers;
    QList<int> buttonCounts;
    QStringList warnings;
    QList<ManualChoice> choices;
};

// The core's hooks with the exit codes of the quits.
class QuitCodeHooks : public RecordingCoreHooks {
public:
    void quit(int code) override
    {
        RecordingCoreHooks::quit(code);
        codes.append(code);
    }
    QList<int> codes;
};

class DetectionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        auto hooks = std::make_unique<QuitCodeHooks>();
        coreHooks = quitHooks = hooks.get();
        App().setHooks(std::move(hooks));
        GSMNetworks::resetModule();
        App().Preferences = std::make_unique<Preferences>();
        engine->phase5 = [] { GSMNetworks::Check_Netzdienst(); };
        auto nb = std::make_unique<TestNeighbours>();
        neighbours = nb.get();
        setDetectionNeighbours(std::move(nb));
        openDatabase(buildDatabase());
    }

    void TearDown() override
    {
        setDetectionNeighbours(nullptr);
        GSMNetworks::resetModule();
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        GlobalDBProperties::choosedOperator.reset();
        GlobalDBProperties::homeOperator.reset();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        EngineTest::TearDown();
    }

    // The standard rows and: 26203 "Corvid" (no "gprs" setting), 26205 "Prio" ("gprs" settings of
    // priorities 5, 3 and 3), the United States (MCC 310, three-digit MNCs) with 310410
    // "Cingular", the United Kingdom (MCC 234, MNC length 0) with 23405 "Kestrel".
    QString buildDatabase()
    {
        const QString path = GlobalsAndUtils::Ordner_Specific + QStringLiteral("cvlDB.db");
        OperatorDbFixture db(path);
        OperatorDbFixture::fillStandard(db);
        db.addNetwork(5, 276, 262, 3, QStringLiteral("Corvid"));
        db.addNetwork(6, 276, 262, 5, QStringLiteral("Prio"));
        int id = 20;
        for (const auto& [priority, apn] : {std::pair{5, "five.prio"}, {3, "three.prio"}, {3, "three-b.prio"}}) {
            FixtureSetting s;
            s.id = id++;
            s.owner = 6;
            s.country = 276;
            s.mcc = 262;
            s.mnc = 5;
            s.name = QString::fromLatin1(apn);
            s.priority = priority;
            s.apn = QString::fromLatin1(apn);
            db.addSetting(s);
        }
        db.addCountry(840, QStringLiteral("US"), QStringLiteral("United States"));
        db.addMcc(840, 310);
        db.setMncLength(310, 3);
        db.addNetwork(10, 840, 310, 410, QStringLiteral("Cingular"));
        db.addCountry(826, QStringLiteral("GB"), QStringLiteral("United Kingdom"));
        db.addMcc(826, 234);
        db.setMncLength(234, 0);
        db.addNetwork(11, 826, 234, 5, QStringLiteral("Kestrel"));
        return path;
    }

    static void openDatabase(const QString& path)
    {
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        DatabaseOpening::openOperatorDatabase(path);
    }

    // The record of an identified stick: family 29, numeric operator, roaming handling, operator
    // queries, automatic initialisation.
    static void identifiedStick()
    {
        using namespace GlobalsAndUtils;
        ModemTyp = 29;
        Modem_Name = QStringLiteral("HUAWEI E220 HSDPA USB MODEM");
        Force_OPS_Num = true;
        Roaming = true;
        COPS = true;
        CSQ = true;
        SignalQuality = QStringLiteral("58%");
        EinstellungModemAutomatischInitialisieren = 1;
        Devices().mPhone->mRoaming = true;
        Devices().mPhone->mCOPS = true;
    }

    std::shared_ptr<NetworkOperator> op(const QString& opsID) const { return GlobalDBProperties::dbComm->getRealOperator(opsID); }
    std::shared_ptr<Config> gprsOf(const std::shared_ptr<NetworkOperator>& o) const
    {
        return GlobalDBProperties::dbComm->getConfigs(o, QStringLiteral("gprs"), QStringLiteral("real")).value(0);
    }

    TestNeighbours* neighbours = nullptr;
    QuitCodeHooks* quitHooks = nullptr;
};

}  // namespace cvl::testing
