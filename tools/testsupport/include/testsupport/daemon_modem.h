// The daemon under test with the modem simulator beside it: the simulator's ports linked under
// the daemon's <root>/dev, where the daemon looks for modems. For the tests that link
// modemsim_fixture.
#pragma once

#include "testsupport/daemon_under_test.h"

#include <modemsim/fixture.h>

#include <filesystem>

namespace testsupport {

class DaemonWithModem : public DaemonUnderTest {
public:
    using DaemonUnderTest::DaemonUnderTest;
    // The daemon ends before the modem goes.
    ~DaemonWithModem() { stop(); }

    std::string devDir() const { return root() + "/dev"; }

    // Starts the simulator on the scenario text (see modemsim::stickOnTtyUSB0); sim.error() says
    // why it did not start.
    bool startModem(const std::string& scenarioJson)
    {
        std::error_code ignored;
        std::filesystem::create_directories(devDir(), ignored);
        sim.setLinkDir(devDir());
        return !scenarioJson.empty() && sim.startJson(scenarioJson);
    }

    modemsim::Sim sim;
};

}  // namespace testsupport
