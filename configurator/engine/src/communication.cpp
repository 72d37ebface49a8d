#include "cvl/communication.h"

#include "cvl/app.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/signalstrength.h"
#include "cvl/enterpin.h"
#include "cvl/textutil.h"

#include <QThread>

#include <exception>

namespace cvl {

GlobalSignaling::GlobalSignaling() : klTimer(500, 2) {}

void GlobalSignaling::Action()
{
    if (bLock)
        return;
    bLock = true;
    Communication::Old_Message_Handler();
}

namespace Communication {
namespace {

using namespace GlobalsAndUtils;

void lockSignaling()
{
    EngineContext& engine = Engine();
    if (!engine.appGlobalSignaling)
        engine.appGlobalSignaling = std::make_unique<GlobalSignaling>();
    engine.appGlobalSignaling->bLock = true;
}

klStatedSerial* selectedPort()
{
    return Fenster1().Serial1(SER);
}

}  // namespace

void SetBefehl(int phase, const QString&)
{
    lockSignaling();
    Befehl = phase;
}

void SetBefehlStep(int step, const QString&)
{
    lockSignaling();
    if (BefehlStep.isEmpty())
        BefehlStep = zeros(8);
    BefehlStep[0] = step;
}

int GetBefehl()
{
    return Befehl;
}

int GetBefehlStep()
{
    return BefehlStep.isEmpty() ? 0 : BefehlStep[0];
}

void Message_Handler()
{
    lockSignaling();
    Old_Message_Handler();
}

void Old_Message_Handler()
{
    int phase = Befehl;
    try {
        AppObject& app = App();
        if (app.quit_immediately < 0) {
            F_wait(1);
            engineHooks().F_Quit();
            return;
        }
        if (klTimer* watchdog = Engine().mDeadlockTimer) {
            watchdog->setMode(1);
            watchdog->Reset();
        }
        phase = Befehl;
        const auto longWatchdog = [] {
            if (klTimer* watchdog = Engine().mDeadlockTimer) {
                watchdog->setPeriod(300000);
                watchdog->Reset();
            }
        };
        switch (phase) {
        case 1:
            changeMouseCursor(1);
            engineHooks().Init_Modem();
            break;
        case 2:
            Enter_Pin::Check_PIN_Status();
            break;
        case 3:
            engineHooks().Make_Uebertragungsparameter();
            break;
        case 4:
            longWatchdog();
            Signalstrength::Check_SignalQuality();
            break;
        case 5:
            longWatchdog();
            MainWindow().ChasingArrows1(3).setVisible(true);
            engineHooks().Check_Netzdienst();
            break;
        case 6:
            Signalstrength::Check_SignalQualityAgain();
            break;
        default:
            break;
        }
        if (Befehl == 0) {
            if (klTimer* watchdog = Engine().mDeadlockTimer)
                watchdog->setMode(0);
        }
    } catch (const QuitException&) {
        throw;  // the quit ends the run; nothing below runs
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Message_handler Step ") + QString::number(phase) + QStringLiteral(": ") +
                             QString::fromUtf8(e.what()));
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Message_handler Step ") + QString::number(phase));
    }
}

void Send_ToModem()
{
    M_ERROR = false;
    F_Port_On();
    RealSendeString = SendeString;
    const int at = text::inStr(RealSendeString, QStringLiteral("+cgatt=0"));
    if (at > 0)
        RealSendeString.remove(at - 1, 8);
    Communication::EmpfString.clear();
    Response.clear();

    Fenster1Window& host = Fenster1();
    host.Timer1.setPeriod(Timeout > 0 ? Timeout : kDefaultTimeoutMs);
    host.Timer1.setMode(1);
    host.Timer1.Reset();
    F_wait(1);

    // A port that could not be opened gets nothing; the reply time-out drives the phase on.
    klStatedSerial* port = selectedPort();
    if (port && port->isOpen()) {
        port->write(RealSendeString);
        port->XmitWait();
    }
    if (text::contains(RealSendeString, QStringLiteral("+COPS=?")))
        F_wait(5);
}

bool F_Port_On()
{
    AppObject& app = App();
    if (app.quit_immediately == -100)
        return false;
    if (!Port_Open) {
        bool opened = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (klStatedSerial* port = selectedPort()) {
                opened = port->Open();
                if (app.quit_immediately == -100)
                    return false;
                if (opened)
                    break;
            }
            F_wait(2);
            QThread::yieldCurrentThread();
        }
        if (opened)
            Port_Open = true;
    }
    return true;
}

int baudCode(const QString& baud)
{
    static const std::pair<const char*, int> table[] = {
        {"230400", 15}, {"115200", 14}, {"57600", 13}, {"38400", 12}, {"19200", 10}, {"9600", 8},
    };
    for (const auto& [textValue, code] : table)
        if (baud == QLatin1String(textValue))
            return code;
    return -1;
}

void F_Config_SerialPort(const QString& baud)
{
    const int code = baudCode(baud.isEmpty() ? Modem_Baud : baud);
    if (code >= 0)
        Speed = code;
    klStatedSerial* port = selectedPort();
    if (!port)
        return;
    if (Speed > 0)
        port->setBaud(Speed);
    port->setXON(XOn);
    port->setCTS(CTS);
    port->setDTR(DTR);
}

void F_Tries()
{
    switch (CountTries) {
    case 0:
        SER = 2;
        XOn = true;
        CTS = true;
        DTR = false;
        Modem_Baud = QStringLiteral("115200");
        break;
    case 1:
        CTS = false;
        F_Config_SerialPort(QString());
        break;
    default:
        break;
    }
    ++CountTries;
}

void F_wait(double seconds)
{
    EngineClock::wait(GlobalDBProperties::acceleratorEnabled ? seconds / 2.0 : seconds);
}

}  // namespace Communication
}  // namespace cvl
