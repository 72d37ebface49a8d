#include "transmission_fixture.h"

#include "cvl/networkservice.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

using BandTest = TransmissionTest;

TEST_F(BandTest, TheBandChoiceGoesToTheCardAndItsOkIsTheExpectedReply)
{
    // A Korvane card accepts the band pair with a bare OK.
    startSim(scenarioJson(R"("vendor": [{"match": "_OSBM=\\d", "note": "band pair of the card", "result": "OK"}])"));
    Timeout = 4000;
    Communication::SetBefehl(5);
    Communication::SetBefehlStep(1);
    OSBM = QStringLiteral("5");
    detectionNeighbours().Config_KV_Band();
    EXPECT_EQ(SendeString, QStringLiteral("AT_OSBM=5\r"));
    EXPECT_EQ(Communication::AntwortString, QStringLiteral("OK\r"));

    ASSERT_TRUE(runUntil([&] { return engine->callsOf(5) >= 1; })) << sim.transcript();
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT_OSBM=5")});
    EXPECT_NE(sim.transcript().find("> AT_OSBM=5\\r"), std::string::npos) << "the echo ends with the CR the card got\n"
                                                                          << sim.transcript();
    const auto& reply = engine->calls.last();
    EXPECT_EQ(reply.response, QStringLiteral("SERIALDATA")) << "the card's OK is what the phase waits for";
    EXPECT_TRUE(reply.reply.contains(QStringLiteral("OK\r"))) << reply.reply.toStdString();
}

}  // namespace
}  // namespace cvl::testing
