// A first run as a new user meets it: the configurator from its start against a phone whose SIM
// asks for its PIN; the main window once the identification has set its captions, the PIN dialog
// over it, and the PIN typed there reaching the SIM.
#include "app_fixture.h"

#include "cvl/resourcemanager.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace cvl::testing {
namespace {

// Waits for the exact PIN command at the simulated modem while a timer plays the user; the test
// needs both, because runFromStart returns only once the PIN has been typed and sent.
class FirstRun : public AppTest {
protected:
    // Compares whole lines, so the query AT+CPIN? does not pass for the command that carries the
    // PIN.
    bool received(const std::string& command) const
    {
        const auto lines = sim.received("modem");
        return std::find(lines.begin(), lines.end(), command) != lines.end();
    }
};

TEST_F(FirstRun, TheWindowShowsThePhoneAndThePinDialogOverItSendsThePin)
{
    sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
    ASSERT_TRUE(sim.start(modemsim::scenario("samsung-d500-pin.json"))) << sim.error();
    qputenv("CVL_SERIAL_PORTS", "QX-USB-MODEM=ttyUSB0");

    // Both flags are declared ahead of the timer whose slot captures them by reference, so they
    // outlive it.
    bool shownBeforeCaptions = false;
    bool answered = false;
    QTimer watch;
    // The dialog opens while runFromStart is still running below, so the checks and the typing
    // have to come from a timer slot.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        auto* main = dynamic_cast<MainWindow6*>(Engine().mainWindow.get());
        if (!main)
            return;
        // Latched on each tick, before and after the answer, so one early glimpse of an
        // uncaptioned window fails the test.
        if (main->Visible() && main->control(QStringLiteral("Label_Geraet")).Text().isEmpty())
            shownBeforeCaptions = true;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (answered || !dialog || dialog->objectName() != QStringLiteral("Eingabe"))
            return;
        // Set before the steps below, so a tick that arrives while they run returns early and does
        // not type the PIN twice.
        answered = true;
        MainWindow6& w = *main;
        EXPECT_TRUE(w.Visible());
        EXPECT_EQ(w.Title(), QStringLiteral("CVL Configurator"));
        EXPECT_EQ(w.Width(), 699);
        EXPECT_EQ(w.control(QStringLiteral("Label_Geraet")).Text(), GlobalsAndUtils::texte(2));
        EXPECT_EQ(w.control(QStringLiteral("StaticTextModemstatus")).Text(), QStringLiteral("Samsung SGH-D500"));
        EXPECT_FALSE(w.control(QStringLiteral("CanvasMainLogo")).Backdrop().isNull());
        EXPECT_TRUE(w.control(QStringLiteral("GroupBox1")).isSeen()) << "the logo's frame";
        EXPECT_TRUE(w.control(QStringLiteral("ButtonUebertragungsart1"), 17).isSeen());
        EXPECT_FALSE(w.control(QStringLiteral("ButtonUebertragungsart1"), 17).Enabled());
        for (int index : {0, 5, 6, 18, 19})
            EXPECT_FALSE(w.control(QStringLiteral("ButtonUebertragungsart1"), index).isSeen()) << index;
        EXPECT_FALSE(w.control(QStringLiteral("ButtonExpertenModus")).isSeen());
        EXPECT_TRUE(w.control(QStringLiteral("PushButtonConnectLow")).isSeen());
        EXPECT_FALSE(w.control(QStringLiteral("PushButtonConnectLow")).Enabled());

        EXPECT_EQ(dialog->windowTitle(), GlobalsAndUtils::texte(52));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("EditField1"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->maxLength(), 10);
        QTest::keyClicks(field, QStringLiteral("1234"));
        screenshot(*w.widget(), QStringLiteral("first-run-fenster6"));
        screenshot(*dialog, QStringLiteral("first-run-pin-dialog"));
        // Clicked last: the screenshots need the dialog still open with the PIN in it.
        dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    });
    watch.start(10);

    // 98 means that the condition stopped the run; a run that ends by itself returns its own code.
    EXPECT_EQ(runFromStart([&] { return received("AT+CPIN=\"1234\""); }), 98) << sim.transcript();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(shownBeforeCaptions) << "no window until the identification set the captions";
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QStringLiteral("1234"));
}

}  // namespace
}  // namespace cvl::testing
