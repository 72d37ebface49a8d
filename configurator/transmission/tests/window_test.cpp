// The packet-mode captions and the protocol caption on the configurator's real main window.
#include "mainwindow_fixture.h"

#include "cvl/communication.h"
#include "cvl/editions.h"
#include "cvl/modemparameters.h"
#include "cvl/protocolcaptions.h"

#include <QTabWidget>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// The transfer-mode buttons as the program re-applies them.
class EditionButtons : public ProbeNeighbours {
public:
    void CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t va, std::int32_t vo, std::int32_t ea, std::int32_t eo) override
    {
        Editions::CreateSpeedButtons(list, window, va, vo, ea, eo);
    }
};

class TransferModeTab : public MainWindowFixture {
protected:
    void TearDown() override
    {
        setProbeNeighbours(nullptr);
        resetDevices();
        MainWindowFixture::TearDown();
    }
};

TEST_F(TransferModeTab, CaptionsMarkAndButtonsOnTheRealWindow)
{
    show();
    auto* tabs = qobject_cast<QTabWidget*>(c("TabPanel1").widget());
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(0);
    c("ButtonUebertragungsart1", 18).setText(texte(800));
    c("ButtonUebertragungsart1", 19).setText(texte(802));
    c("ButtonUebertragungsart1", 18).setVisible(true);
    c("ButtonUebertragungsart1", 19).setVisible(true);

    ModemTyp = 29;
    GSM_Typ = QStringLiteral("GPRS&EDGE&UMTS&HSDPA");
    Devices().mPhone->mModemMaxHSDPASpeed = 3600;
    index_list = QStringLiteral("0;10;17;18;19");
    EinstellungHSCSDUebertragungsart = 18;
    FirstRun = 1;
    Communication::SetBefehl(3);  // the captions are set while the mode's phase runs
    Config_Fenster();

    EXPECT_EQ(c("ButtonUebertragungsart1", 17).Text(), QStringLiteral("HSDPA/UMTS/EDGE/GPRS (max. 3600 Kbps)"));
    EXPECT_EQ(c("ButtonUebertragungsart1", 18).Text(), texte(801));
    EXPECT_EQ(c("ButtonUebertragungsart1", 19).Text(), QStringLiteral("2G only (EDGE/GPRS)"));
    EXPECT_EQ(c("ButtonUebertragungsart1", 18).Value(), 1) << "the chosen mode is marked";
    EXPECT_TRUE(c("ButtonUebertragungsart1", 18).Enabled());
    EXPECT_FALSE(seen("ButtonUebertragungsart1", 18)) << "then hidden";
    EXPECT_FALSE(seen("ButtonUebertragungsart1", 19));

    setProbeNeighbours(std::make_unique<EditionButtons>());
    FirstRun = 0;
    Anzeige = c("ButtonUebertragungsart1", 17).Text();
    c("ButtonUebertragungsart1", 17).setVisible(false);
    c("ButtonUebertragungsart1", 17).setEnabled(false);
    c("ButtonUebertragungsart1", 5).setVisible(true);
    c("ButtonUebertragungsart1", 18).setEnabled(false);
    DialupNetwork::setProtokoll(Anzeige, index_list);
    EXPECT_EQ(c("StaticTextProtokoll").Text(), Anzeige);
    EXPECT_TRUE(seen("ButtonUebertragungsart1", 17)) << "the buttons follow the device's mode list again";
    EXPECT_TRUE(c("ButtonUebertragungsart1", 17).Enabled());
    EXPECT_TRUE(c("ButtonUebertragungsart1", 18).Enabled());
    EXPECT_FALSE(seen("ButtonUebertragungsart1", 5)) << "mode 5 is not in the list";
    EXPECT_FALSE(c("ButtonUebertragungsart1", 5).Enabled());
    screenshot(*window().widget(), QStringLiteral("transmission-transfer-mode-tab"));
}

}  // namespace
}  // namespace cvl::testing
