#include "cvl/enterpin.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/cryptutils.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/inifiles.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

namespace cvl::Enter_Pin {
namespace {

using namespace GlobalsAndUtils;
using Communication::EmpfString;

bool autoPinOn()
{
    const appPreferences* prefs = App().appPreferences.get();
    return prefs && prefs->GetSendPinAutomatically();
}

void show(int number)
{
    App().hooks().showMessage(texte(number));
}

void quit()
{
    engineHooks().F_Quit();
}

// The SIM refused: "the program will quit" (text 35), and the run ends as failed.
void quitOnError()
{
    show(35);
    App().runFailed = true;
    quit();
}

void forgetPinAndWrite()
{
    PinNr = CryptUtils::kLeer;
    Sichernsettings = 1;
    IniFiles::Write_INI();
}

// The stored PIN when it is usable, else "LEER".
QString storedPin()
{
    if (text::same(ReadStatus1, CryptUtils::kLeer))
        return CryptUtils::kLeer;
    const QString pin = CryptUtils::F_DecryptString(ReadStatus1);
    return isValidPin(pin) ? pin : CryptUtils::kLeer;
}

void handOver(int phase)
{
    ++Status;
    if (Status == 4 && EinstellungModemAutomatischInitialisieren == 1) {
        MainWindow().Blindlabel().setText(QString());
        AnzahlWiederholungenSendequalitaet = 10;
        Response.clear();
        Communication::SetBefehl(phase);
        Communication::SetBefehlStep(1);
        Communication::Message_Handler();
    } else {
        Communication::SetBefehl(0);
    }
}

void endWithoutPin()
{
    Fenster1().StatusAnzeige = texte(54);
    show(54);
    quit();
}

void sendPin()
{
    // Only a PIN of 4 to 8 digits reaches the SIM.
    if (!isValidPin(EmpfString)) {
        endWithoutPin();
        return;
    }
    Timeout = 9000;
    PinNr = EmpfString;
    const QString command = QStringLiteral("AT+CPIN=") + QM + PinNr + QM;
    SendeString = command + AT_CR;
    Communication::AntwortString = ModemTyp == 16 ? command + CR : AOK;
    Communication::Send_ToModem();
}

void simPin()
{
    ++PIN_Count;
    if (PinNr.isEmpty()) {
        const QString stored = autoPinOn() && !text::same(ReadStatus1, CryptUtils::kLeer) ? storedPin() : CryptUtils::kLeer;
        if (!text::same(stored, CryptUtils::kLeer)) {
            EmpfString = stored;
            PIN_Store = stored;
            Response = Communication::kEingabeOK;
        } else {
            askUserForPin(PIN_Count);
        }
    }
    if (text::same(Response, Communication::kEingabeOK))
        sendPin();
    else
        endWithoutPin();
}

void takeStoredPin()
{
    const QString stored = storedPin();
    if (!text::same(stored, CryptUtils::kLeer))
        PinNr = stored;
}

void simState()
{
    Get_PIN();
    const QString word = PIN_String;
    if (text::same(word, QStringLiteral("READY")) && autoPinOn())
        askUserForPin(0);

    if (text::same(word, QStringLiteral("SIM PIN"))) {
        simPin();
    } else if (text::same(word, QStringLiteral("SIM PUK"))) {
        show(55);
        quitOnError();
    } else if (text::same(word, QStringLiteral("READY")) || text::same(word, QStringLiteral("SIM PUK2"))) {
        takeStoredPin();
        PIN_Count = -1;
        handOver(3);
    } else if (text::same(word, QStringLiteral("SIM PIN2"))) {
        PIN_Count = -1;
        handOver(3);
    } else if (text::same(word, QStringLiteral("PH-NETSUB PIN"))) {
        PIN_Count = -1;
        handOver(4);
    } else if (text::same(word, QStringLiteral("SIM FAULT"))) {
        show(57);
        quitOnError();
    } else if (text::same(word, QStringLiteral("ERROR"))) {
        if (PIN_Count < 0) {
            handOver(1);
        } else {
            show(64);
            forgetPinAndWrite();
            quitOnError();
        }
    }
}

void pinResult()
{
    if (M_ERROR) {
        show(64);
        PinNr = CryptUtils::kLeer;
        IniFiles::write_ini_core();
        quitOnError();
        return;
    }
    IniFiles::write_ini_core();
    handOver(3);
}

void pinCommandFailed()
{
    if (corvilo::at::finalResult(EmpfString, corvilo::at::FinalScan::Anywhere) == corvilo::at::Final::Error) {
        show(64);
        forgetPinAndWrite();
        quitOnError();
    } else if (!text::same(Response, Communication::kEingabeOK)) {
        Communication::SetBefehl(0);
        forgetPinAndWrite();
    }
}

}  // namespace

bool isValidPin(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 8)
        return false;
    for (const QChar c : pin)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString pinStateWord(const QString& reply)
{
    if (corvilo::at::finalResult(reply, corvilo::at::FinalScan::Anywhere) == corvilo::at::Final::Error)
        return QStringLiteral("ERROR");
    QString line = corvilo::at::lineBeforeOk(reply).value_or(QString());
    if (text::contains(line, QStringLiteral("+CPIN:")))
        line = text::mid(line, 8);
    return line;
}

void Get_PIN()
{
    if (!CPIN) {
        EmpfString = AOK;
        PIN_String = QStringLiteral("READY");
        return;
    }
    PIN_String = pinStateWord(EmpfString);
}

void askUserForPin(int /*count*/)
{
    Eingabe& dialog = *Engine().pinDialog;
    for (;;) {
        if (klTimer* watchdog = Engine().mDeadlockTimer)
            watchdog->setMode(0);
        dialog.setTitle(texte(52));
        dialog.setText1(texte(53));
        dialog.setEditField1LimitText(10);
        Response.clear();
        dialog.ShowModal();
        if (!text::same(Response, Communication::kEingabeOK) || isValidPin(EmpfString))
            return;
        // Not 4 to 8 digits: asked again; the refused text is not kept.
        PIN_Store.clear();
    }
}

void deprecated_Config_AutoPIN()
{
    PinNr = autoPinOn() ? PIN_Store : QString();
    Sichernsettings = 1;
    IniFiles::Write_INI();
}

void Check_PIN_Status()
{
    int step = Communication::GetBefehlStep();
    if (text::same(Response, Communication::kSerialData)) {
        if (text::contains(EmpfString, Communication::AntwortString) || M_ERROR) {
            ++step;
        } else {
            step = -step;
            ErrorCode = QString::number(Communication::GetBefehl()) + u',' + QString::number(step);
        }
        Communication::SetBefehlStep(step);
    }
    switch (step) {
    case 0:
        App().hooks().showMessage(texte(48) + ErrorCode);
        break;
    case 1:
        SendeString = (CPIN ? QStringLiteral("AT+CPIN?") : QStringLiteral("AT")) + AT_CR;
        Communication::AntwortString = AOK;
        Serial_Active = true;
        Communication::Send_ToModem();
        break;
    case 2:
        simState();
        break;
    case 3:
        pinResult();
        break;
    case -1:
        Communication::SetBefehl(0);
        show(61);
        break;
    case -2:
        pinCommandFailed();
        break;
    default:
        forgetPinAndWrite();
        break;
    }
}

}  // namespace cvl::Enter_Pin
