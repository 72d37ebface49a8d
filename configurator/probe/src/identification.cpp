#include "cvl/identification.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/devicefamilies.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modemparameters.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

namespace cvl {
namespace {

using text::contains;

const QString kStatusLine = QStringLiteral("StaticTextModemstatus");
const QString kFirmwareLine = QStringLiteral("StaticTextFirmwareversion");

// Sets the command, its time-out and the expected reply, and sends it.
void send(const QString& command, int timeoutMs)
{
    GlobalsAndUtils::SendeString = command;
    GlobalsAndUtils::Timeout = timeoutMs;
    Communication::AntwortString = GlobalsAndUtils::AOK;
    Communication::Send_ToModem();
}

void show(const QString& text)
{
    App().hooks().showMessage(text);
}

[[noreturn]] void quitAtOnce()
{
    App().hooks().quit(0);
    // A quit that came back (a hook that only records it) still ends the caller here.
    throw QuitException(0);
}

// The device is not recognised: status text 33, messages 34 with the error code and 35, the end.
void unknownDevice()
{
    MainWindow().control(kStatusLine).setText(GlobalsAndUtils::texte(33));
    show(GlobalsAndUtils::texte(34) + GlobalsAndUtils::ErrorCode);
    show(GlobalsAndUtils::texte(35));
    App().runFailed = true;
    engineHooks().F_Quit();
}

// Judges the event against the step: the step it arrives at.
int judge(int step)
{
    using namespace GlobalsAndUtils;
    const QString& reply = Communication::EmpfString;
    bool retry = false;
    bool fail = false;
    if (Response == Communication::kSerialData) {
        if (contains(reply, Communication::AntwortString)) {
            if (CountTries <= 1 && contains(reply, QStringLiteral("MOTOROLA")))
                retry = true;
            else
                ++step;
        } else if (CountTries <= 14 && contains(SendeString, QStringLiteral("cfun=1"))) {
            retry = true;
        } else {
            fail = true;
        }
    } else if (Response == Communication::kSerialDataEmpty) {
        Communication::F_wait(2);
    } else if (Response == Communication::kTimeout) {
        fail = true;
    }
    if (retry)
        Communication::F_Tries();
    if (fail) {
        step = -step;
        ErrorCode = QStringLiteral("1,") + QString::number(step);
    }
    return step;
}

void perform(int step)
{
    using namespace GlobalsAndUtils;
    Fenster6& window = MainWindow();
    // Held here: the steps may replace the current device object.
    const std::shared_ptr<klPhone> held = Devices().mPhone;
    klPhone& phone = *held;
    const QString& reply = Communication::EmpfString;
    switch (step) {
    case 1:
        engineHooks().Make_Caption_TextFont();
        if (FirstRun == 1)
            window.ChasingArrows1(0).setVisible(true);
        window.Refresh();
        window.setVisible(true);
        Communication::F_wait(2);
        if (contains(Port.value(0), QStringLiteral("Control"))) {
            // The control port of a data card: reset it to its modem mode and end without saving.
            SendeString = QStringLiteral("AT_OIFC=3,,,;_ORESET") + CR;
            Communication::AntwortString = AOK;
            Communication::Send_ToModem();
            Communication::F_wait(3);
            show(texte(1011));
            App().quit_immediately = -100;
            return;
        }
        send(phone.getATplusCFUNCommand() + AT_CR, 17500);
        Communication::F_wait(1);
        return;
    case 2:
        Communication::F_wait(1);
        send(phone.getATI3plusCGSNCommand() + AT_CR, 15000);
        return;
    case 3: {
        window.control(kStatusLine).setText(texte(31));
        window.Refresh();
        if (contains(reply, QStringLiteral("DMA")))
            DialupNetwork::Make_xDMA();
        else
            phone.extraktAndSetImeiNr(reply);
        ProbeModem::applyMakerTest(reply);
        Communication::F_wait(1);
        const QString identity = reply;
        Devices().mPhone = phoneFactory().createPhone(identity);
        if (contains(identity, QStringLiteral("NOKIA 9300")))
            send(QStringLiteral("ATI2") + GMI + QStringLiteral(";") + GMM + AT_CR, 15000);
        else
            send(Devices().mPhone->getGMR_GMI_GMM(), 15000);
        return;
    }
    case 4: {
        phone.extractGMR_GMI_GMM(reply);
        if (BRAND.size() + MODEL.size() < 40) {
            window.ChasingArrows1(0).setVisible(false);
            window.control(kStatusLine).setText(BRAND + PKT + MODEL);
            if (FirstRun == 1)
                window.ChasingArrows1(1).setVisible(true);
            window.Refresh();
        } else if (contains(MODEL, QStringLiteral("MODEL="))) {
            MODEL = text::nthField(MODEL, QStringLiteral("="), 2);
        }
        Timeout = 9000;
        Communication::AntwortString = AOK;
        ProbeModem::Make_ModemParameters();
        if (Modem_found == 1) {
            Status = 2;
            const QString followUp = ModemTyp == 13   ? QStringLiteral("AT*EBSE=4")
                                     : ModemTyp == 14 ? QStringLiteral("AT+CMEE=0")
                                                      : QStringLiteral("AT");
            send(followUp + AT_CR, 9000);
        } else {
            unknownDevice();
        }
        return;
    }
    case 5:
        Status = 3;
        ProbeModem::Init_Modem();
        return;
    case 6: {
        Status = 3;
        const QString echo = QStringLiteral("AT+CGMR;+CGMI;+CGMM");
        if (contains(FIRMWARE, echo))
            FIRMWARE = text::mid(FIRMWARE, int(echo.size()) + 1);
        window.control(kFirmwareLine).setText(FIRMWARE + PKT + BRAND + PKT + MODEL);
        UebertragungsparameterIndex_Store = UebertragungsparameterIndex;
        UebertragungsparameterIndex = ReadStatus2.isEmpty() ? 0 : text::val(ReadStatus2);
        Communication::SetBefehl(2);
        Response.clear();
        Communication::SetBefehlStep(1);
        Communication::Message_Handler();
        return;
    }
    case 0:
        show(texte(34) + QStringLiteral("->") + ErrorCode);
        return;
    case -1:
        Fenster1().StatusAnzeige.clear();
        show(texte(38));
        show(texte(35));
        App().runFailed = true;
        quitAtOnce();
    case -3:
        // The maker and model query failed: the same end as for an unknown device (the
        // configurator would otherwise sit idle while the main application waits for it).
        unknownDevice();
        return;
    default:
        Communication::SetBefehl(1);
        Communication::SetBefehlStep(1);
        Response.clear();
        return;
    }
}

}  // namespace

ErrorCheck checkErrorReply(const QString& reply, const QString& expected, const QString& command, int modemTyp)
{
    ErrorCheck out;
    out.reply = reply;
    const QString err = QStringLiteral("ERROR");  // Communication::ERR
    if (contains(reply, expected) ||
        corvilo::at::finalResult(reply, corvilo::at::FinalScan::Anywhere) != corvilo::at::Final::Error)
        return out;
    out.acted = true;
    const QString ok = GlobalsAndUtils::AOK;
    if (modemTyp == 4) {
        out.error = true;
        out.reply = ok;
    } else if (contains(command, QStringLiteral("+CIMI"))) {
        const int at = text::inStr(reply, err);
        out.reply = text::left(reply, at - 1) + ok + text::mid(reply, at + int(err.size()));
    } else if (contains(command, QStringLiteral("ATI3")) || contains(command, QStringLiteral("CFUN")) ||
               contains(command, QStringLiteral("X1"))) {
        out.reply = ok;
    } else {
        out.error = true;
    }
    return out;
}

namespace ProbeModem {

void Check_ERROR()
{
    using namespace GlobalsAndUtils;
    const ErrorCheck c = checkErrorReply(Communication::EmpfString, Communication::AntwortString, SendeString, ModemTyp);
    if (!c.acted)
        return;
    M_ERROR = c.error;
    Communication::EmpfString = c.reply;
    Response = Communication::kSerialData;
}

void applyMakerTest(const QString& identityReply)
{
    const int at = text::inStr(identityReply, QStringLiteral("Halvik "));
    if (at == 0)
        return;
    const QString rest = text::mid(identityReply, at + 1);
    const auto has = [&rest](const char* w) { return contains(rest, QString::fromLatin1(w)); };
    if (has("TR132") || has("TR167"))
        return;
    if (has("600") || has("USB WMC Modem") || has("800") || has("Bluetooth Modem"))
        GlobalsAndUtils::GMM = QStringLiteral("+GMM");
}

void Init_Modem()
{
    int step = Communication::GetBefehlStep();
    try {
        GlobalsAndUtils::Net_Type = 0;
        GlobalsAndUtils::Modem_found = 0;
        step = judge(step);
        Communication::SetBefehlStep(step);
        perform(step);
    } catch (const QuitException&) {
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Init_modem Step=") + QString::number(step));
    }
}

void Make_Init_fertig()
{
    using namespace GlobalsAndUtils;
    if (Status != 99)
        Status = 99;
    Response.clear();
    REPEAT = 0;
    Communication::SetBefehl(3);
    Communication::SetBefehlStep(1);
    Communication::Message_Handler();
    Communication::SetBefehl(6);
    Communication::SetBefehlStep(0);
    REPEAT = 0;
    Fenster6& window = MainWindow();
    if (!strOPS_ID.isEmpty()) {
        for (const char* name : {"PushButtonConnectHigh", "PushButtonConnectLow", "bevelButtonBrandConnectLow"})
            window.control(QString::fromLatin1(name)).setEnabled(true);
        if (klTimer* watchdog = Engine().mDeadlockTimer)
            watchdog->setMode(0);
    }
    probeNeighbours().CreateSpeedButtons(index_list, window, 0xFFFFFF, 0, 0xFFFFFF, 0);
    window.Refresh();
    changeMouseCursor(2);
}

}  // namespace ProbeModem

namespace DialupNetwork {

void Make_xDMA()
{
    GlobalsAndUtils::GMI = QStringLiteral("+GMI");
    GlobalsAndUtils::GMM = QStringLiteral("+GMM");
    GlobalsAndUtils::GMR = QStringLiteral("+GMR");
    GlobalsAndUtils::GSN = QStringLiteral("+GSN");
}

}  // namespace DialupNetwork
}  // namespace cvl
