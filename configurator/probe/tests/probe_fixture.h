// A clean session record, application object, engine and device object for each test, and
// neighbours that record what the identification asks of them.
#pragma once

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/enginehooks.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/modemparameters.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"

#include <testsupport/application.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace cvl::testing {

struct SpeedButtonsCall {
    QString list;
    std::int32_t visibleAnd, visibleOr, enabledAnd, enabledOr;
};

// Records every call; a catalogue runs `catalogue` when one is given.
class RecordingNeighbours : public ProbeNeighbours {
public:
    bool runCatalogue(const QString& operation) override
    {
        catalogues.append(operation);
        if (catalogue)
            catalogue(operation);
        return true;
    }
    void Config_Index_List() override { ++indexLists; }
    void exportParameterDocument() override { ++exports; }
    void CreateSpeedButtons(const QString& list, Fenster6&, std::int32_t va, std::int32_t vo, std::int32_t ea, std::int32_t eo) override
    {
        speedButtons.push_back({list, va, vo, ea, eo});
    }

    QStringList catalogues;
    std::function<void(const QString&)> catalogue;
    int indexLists = 0;
    int exports = 0;
    std::vector<SpeedButtonsCall> speedButtons;
};

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication("cvl_probe_tests");
        GlobalsAndUtils::resetToStartValues();
        resetApp();
        resetEngine();
        DialupNetwork::Make_Shortcuts();
        auto n = std::make_unique<RecordingNeighbours>();
        neighbours = n.get();
        setProbeNeighbours(std::move(n));
        ModulUtils::setDebugListener([this](const QString& t) { debug.append(t); });
    }
    void TearDown() override
    {
        ModulUtils::setDebugListener({});
        setProbeNeighbours(nullptr);
        resetEngine();
        resetApp();
        GlobalsAndUtils::resetToStartValues();
    }

    void identify(const QString& brand, const QString& model, const QString& firmware = {}, const QString& port = {})
    {
        using namespace GlobalsAndUtils;
        BRAND = brand;
        MODEL = model;
        FIRMWARE = firmware;
        Port_Name = port;
        Modem_found = 0;
        ProbeModem::Make_ModemParameters();
    }

    RecordingNeighbours* neighbours = nullptr;
    QStringList debug;
};

}  // namespace cvl::testing
