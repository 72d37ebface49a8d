#include "cvl/transmissionphase.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/constspeed.h"
#include "cvl/enginehooks.h"
#include "cvl/modemparameters.h"
#include "cvl/modulutils.h"
#include "cvl/operatoridentity.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"
#include "cvl/transmissionmodes.h"

namespace cvl::DialupNetwork {
namespace {

using namespace GlobalsAndUtils;

const QString kCaller = QStringLiteral("Modul1.Make_Uebertragungsparameter()");

void chooseFirstRunMode()
{
    const int mode = firstRunMode(ReadStatus2, index_list);
    UebertragungsparameterIndex_Store = UebertragungsparameterIndex;
    UebertragungsparameterIndex = mode;
    EinstellungHSCSDUebertragungsart = mode;
    if (mode == 17)
        MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 17).setValue(1);
}

void sendModeCommand()
{
    TransmissionNeighbours& nb = transmissionNeighbours();
    Timeout = ModemTyp == 10 ? 9000 : 12000;
    if (FirstRun == 1) {
        if (REPEAT < 2)
            chooseFirstRunMode();
        nb.Config_Fenster();
    }
    nb.Make_AT_ADD_INIT();
    Communication::AntwortString = AOK;
    Serial_Active = true;
    Communication::Send_ToModem();
    Fenster6& window = MainWindow();
    window.Blindlabel().setText(QString());
    window.Refresh();
}

void chooseNextPhase()
{
    const bool changed = Status >= 99 && (UebertragungsparameterIndex != UebertragungsparameterIndex_Store ||
                                          GSMNetworks::GetOPS_ID() != OPS_ID_Store || !VPN_CID.isEmpty());
    if (changed || ModemInitialisiert != 0) {
        Communication::SetBefehl(0, kCaller);
        return;
    }
    Response.clear();
    Communication::SetBefehl(4, kCaller);
    Communication::SetBefehlStep(1, kCaller);
    Communication::Message_Handler();
}

void modeAccepted()
{
    Fenster6& window = MainWindow();
    window.Blindlabel().setText(QString());
    window.ChasingArrows1(1).setVisible(false);
    TransmissionNeighbours& nb = transmissionNeighbours();
    if (Anzeige.isEmpty())
        nb.Make_AT_ADD_INIT();
    nb.setProtokoll(Anzeige, index_list);
    window.Refresh();
    chooseNextPhase();
}

void modeRejected()
{
    Fenster6& window = MainWindow();
    window.Blindlabel().setText(QString());
    window.Refresh();
    App().hooks().showMessage(texte(388) + ErrorCode);
    window.control(QStringLiteral("ButtonUebertragungsart1"), 0).setValue(1);
}

}  // namespace

int firstRunMode(const QString& readStatus2, const QString& indexList)
{
    int mode = readStatus2.isEmpty() ? 17 : text::val(readStatus2);
    if (text::inStrB(1, indexList, QString::number(mode)) == 0)
        mode = 17;
    return mode;
}

void Make_Uebertragungsparameter()
{
    try {
        int step = Communication::GetBefehlStep();
        if (Serial_Active) {
            Communication::F_Port_On();
            if (text::same(Response, Communication::kSerialData)) {
                if (text::contains(Communication::EmpfString, Communication::AntwortString)) {
                    ++step;
                    REPEAT = 99;
                } else {
                    step = -step;
                    ErrorCode = QString::number(Communication::GetBefehl()) + u',' + QString::number(step);
                    ++REPEAT;
                }
                Communication::SetBefehlStep(step, kCaller);
            } else if (text::same(Response, Communication::kSerialDataEmpty)) {
                Communication::F_wait(1);
                Communication::SetBefehlStep(step, kCaller);
                ++REPEAT;
            } else if (text::same(Response, Communication::kTimeout)) {
                Communication::F_wait(1);
                ++REPEAT;
            } else if (Response.isEmpty()) {
                ++REPEAT;
            }
        } else {
            ++step;
            REPEAT = 99;
            Communication::SetBefehlStep(step, kCaller);
        }

        switch (step) {
        case 1: sendModeCommand(); break;
        case 2: modeAccepted(); break;
        case 3: Communication::SetBefehl(0, kCaller); break;
        case -1: modeRejected(); break;
        case 0: App().hooks().showMessage(texte(75) + ErrorCode); break;
        default: App().hooks().showMessage(texte(58) + ErrorCode); break;
        }
    } catch (const QuitException&) {
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in UeParameter"));
    }
}

void ButtonUebertragungsart1_Action(int mode, bool automaticallySet)
{
    Fenster6& window = MainWindow();
    if (!automaticallySet) {
        UebertragungsparameterIndex_Store = UebertragungsparameterIndex;
        UebertragungsparameterIndex = mode;
        EinstellungHSCSDUebertragungsart = mode;
        window.Blindlabel().setText(QString());
        // While phase 3 runs the mode is only recorded.
        if (Communication::GetBefehl() != 3) {
            window.ChasingArrows1(1).setVisible(true);
            // Every listed mode's button stays shown; only the chosen one stays enabled meanwhile.
            probeNeighbours().CreateSpeedButtons(index_list, window, -1, 0,
                                                 CONST_SPEED::ConvertFromList(QString::number(mode)), 0);
            const QString caller = QStringLiteral("Fenster6.ButtonUebertragungsart1.Action");
            Communication::SetBefehl(3, caller);
            Communication::SetBefehlStep(1, caller);
            Response.clear();
            REPEAT = 0;
            Communication::Message_Handler();
        }
    }
    if (mode != 0) {
        Control& first = window.control(QStringLiteral("ButtonUebertragungsart1"), 0);
        if (first.Value() != 0)
            first.setValue(0);
    }
}

}  // namespace cvl::DialupNetwork
