// The engine test's session, windows and simulator with phase 3 in the hooks, and neighbours that
// record the builder, the captions and the end of the initialisation.
#pragma once

#include "engine_fixture.h"

#include "cvl/inifiles.h"
#include "cvl/transmissionmodes.h"
#include "cvl/transmissionphase.h"

namespace cvl::testing {

// The builder's result per mode, as a modem of the circuit-switched family gets it.
inline QString modeCommand(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("AT+CBST=7,0,1");
    case 5: return QStringLiteral("AT+CBST=71,0,1;+CHSN=2,0,0,0");
    case 10: return QStringLiteral("AT+CBST=71,0,1");
    default: return QStringLiteral("ATE0V1");
    }
}

class RecordingTransmission : public TransmissionNeighbours {
public:
    void Make_AT_ADD_INIT() override
    {
        using namespace GlobalsAndUtils;
        builtModes.append(UebertragungsparameterIndex);
        Anzeige = QStringLiteral("Mode ") + QString::number(UebertragungsparameterIndex);
        SendeString = modeCommand(UebertragungsparameterIndex) + AT_CR;
        if (FirstRun == 0)
            IniFiles::Write_INI();
    }
    void Config_Fenster() override { ++buttonSetUps; }
    void setProtokoll(const QString& caption, const QString& list) override
    {
        protocols.append(caption + u'|' + list);
        TransmissionNeighbours::setProtokoll(caption, list);
    }
    void Make_Init_fertig() override
    {
        ++initEnds;
        TransmissionNeighbours::Make_Init_fertig();
    }
    QList<int> builtModes;
    QStringList protocols;
    int buttonSetUps = 0;
    int initEnds = 0;
};

class TransmissionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        auto nb = std::make_unique<RecordingTransmission>();
        transmission = nb.get();
        setTransmissionNeighbours(std::move(nb));
        resetFenster7();
        engine->phase3 = [] { DialupNetwork::Make_Uebertragungsparameter(); };
        GlobalsAndUtils::Sichernsettings = 0;
    }
    void TearDown() override
    {
        resetFenster7();
        setTransmissionNeighbours(nullptr);
        EngineTest::TearDown();
    }
    // A modem that accepts the circuit-switched bearer and channel commands.
    static std::string acceptingModem(const std::string& extra = {})
    {
        return scenarioJson(R"("vendor": [{"match": "\\+CBST=.*", "result": "OK"}, {"match": "\\+CHSN=.*", "result": "OK"}])" +
                            (extra.empty() ? std::string() : ", " + extra));
    }
    int sends(const QString& command) const { return received().filter(command).size(); }

    RecordingTransmission* transmission = nullptr;
};

}  // namespace cvl::testing
