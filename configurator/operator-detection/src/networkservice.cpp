#include "cvl/networkservice.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/enginehooks.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl::GSMNetworks {
namespace {

using namespace GlobalsAndUtils;
using text::contains;
using text::same;

constexpr int kPhase = 5;

struct OperatorQuery {
    QString body;
    int timeout;
};

// The combined operator, registration and IMSI query of a device with roaming handling.
OperatorQuery roamingQuery(const klPhone& phone)
{
    const QString combined = QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi");
    if (ModemTyp == 10 || ModemTyp == 20) {
        const bool named = contains(Modem_Name, QStringLiteral("EDGE")) || contains(Modem_Name, QStringLiteral("FUSION")) ||
                           contains(Modem_Name, QStringLiteral("3G"));
        return {named ? combined : QStringLiteral("AT_OSBM?;+COPS=3,2;+COPS?;+creg?;+cimi"), 15000};
    }
    if (ModemTyp == 13)
        return {QStringLiteral("AT*EBSE=4+COPS=3,2;+COPS?;+creg?;+cimi"), 15000};
    if (ModemTyp == 17)
        return {combined, 15000};
    if (phone.mModemID == 1503)
        return {combined, 50000};
    if (ModemTyp == 29 || ModemTyp == 30 || ModemTyp == 14)
        return {combined, 15000};
    return {QStringLiteral("AT+COPS=3,2;+COPS?"), 5000};
}

klPhone& phone()
{
    const std::shared_ptr<klPhone>& p = Devices().mPhone;
    if (!p)
        throw NilObjectException("Check_Netzdienst: no device object");
    return *p;
}

void sendImsiQuery(DetectionNeighbours& nb)
{
    MainWindow().ChasingArrows1(3).setVisible(true);
    nb.Refresh(true);
    SendeString = QStringLiteral("AT+cimi") + AT_CR;
    Communication::AntwortString = AOK;
    Timeout = 5000;
    Communication::Send_ToModem();
    Communication::F_wait(1);
}

void sendOperatorQuery(DetectionNeighbours& nb)
{
    if (const std::shared_ptr<klPhone>& p = Devices().mPhone)
        p->extraktAndSetImsiNr(Communication::EmpfString);
    if (SchnittstellenGeraet == 5) {
        Communication::SetBefehl(0);
        return;
    }
    nb.setConnectionSettingsData_Visible(true);
    nb.setConnectionSettingsData_Text(texte(42), 0, true);
    nb.Refresh(true);
    Timeout = 5000;
    const klPhone& device = phone();
    QString body;
    if (!device.mCOPS && OPS_Manually) {
        body = QStringLiteral("AT") + GMM;
    } else if (Force_OPS_Num && Roaming) {
        const OperatorQuery q = roamingQuery(device);
        body = q.body;
        Timeout = q.timeout;
    } else if (Force_OPS_Num) {
        body = QStringLiteral("AT+COPS=3,2;+COPS?");
    } else {
        body = QStringLiteral("AT+COPS?");
    }
    SendeString = body + AT_CR;
    Communication::AntwortString = AOK;
    Communication::Send_ToModem();
}

void finishWithoutOperator(DetectionNeighbours& nb)
{
    changeMouseCursor(2);
    MainWindow().ChasingArrows1(3).setVisible(false);
    nb.setConnectionSettingsData_Text(texte(44), 0, true);
    nb.setConnectionSettingsData_Visible(true);
    nb.Refresh(true);
    // The selection controller's automatic view.
    nb.updateConnectionSettingsPopupMenuState(false);
    Status = 6;
    nb.enableConnectButtons();
    nb.ConnectionInfo() = std::make_shared<klConnectionInfo>();
    if (FirstRun == 1)
        FirstRun = 0;
}

void dispatch(DetectionNeighbours& nb)
{
    if (Communication::GetBefehl() == 0)
        return;
    switch (Communication::GetBefehlStep()) {
    case 0:
        App().hooks().showMessage(texte(41) + ErrorCode);
        break;
    case 1:
        sendImsiQuery(nb);
        break;
    case 2:
        sendOperatorQuery(nb);
        break;
    case 3:
        Status = 5;
        get_ops();
        MainWindow().ChasingArrows1(3).setVisible(false);
        if (FirstRun == 1)
            FirstRun = 0;
        break;
    case 4:
        finishWithoutOperator(nb);
        break;
    default:
        break;
    }
}

void complete(DetectionNeighbours& nb)
{
    if (Status > 5 && Status < 10) {
        if (EinstellungModemAutomatischInitialisieren == 1) {
            ModemInitialisiert = 1;
            nb.Make_Init_fertig();
            if (EinstellungAutoClose == 1)
                engineHooks().F_Quit();
        }
        const std::shared_ptr<klConnectionInfo>& info = nb.ConnectionInfo();
        if (!(info && info->IsInRoaming())) {
            Preferences* prefs = App().Preferences.get();
            if (!prefs)
                throw NilObjectException("Check_Netzdienst: no general settings");
            const QString key = QStringLiteral("DisclosureTriangleRoaming");
            if (!prefs->getItem(key))
                prefs->add(key, QStringLiteral("false"), false);
            nb.setCheckBoxRoamingPref(same(prefs->getValue(key), QStringLiteral("true")));
        }
        nb.mCheck_NetzdienstDone = true;
    }
    if (nb.staticTextImei().isEmpty())
        nb.setStaticTextImei(ModulUtils::getMacAdress());
}

void bandWindowAtStart(DetectionNeighbours& nb)
{
    const QString kept = OSBM_KV;
    // Sending the band command clears the event word; the handler runs again with it unchanged.
    const QString response = Response;
    nb.showBandWindow();
    nb.Config_KV_Band();
    if (kept != OSBM) {
        App().hooks().showMessage(texte(162));
        App().quit_immediately = -10;
        engineHooks().F_Quit();
    }
    nb.bCommandKeyPressedAtStartTime() = false;
    Communication::SetBefehlStep(1);
    Communication::EmpfString = QStringLiteral("LEER");
    Response = response;
    Check_Netzdienst();
}

// A reply arrived: false when the event ended in the band window.
bool handleReply(DetectionNeighbours& nb)
{
    int step = Communication::GetBefehlStep();
    if (step == -1) {
        step = 1;
        Communication::SetBefehlStep(step);
    }
    if (ModemTyp == 10 && nb.bCommandKeyPressedAtStartTime() && !OSBM_KV.isEmpty()) {
        bandWindowAtStart(nb);
        return false;
    }
    const QString& reply = Communication::EmpfString;
    if ((CSQ || contains(Modem_Name, QStringLiteral("TR310"))) && contains(SendeString, QStringLiteral("COPS")) &&
        same(reply, QStringLiteral("LEER"))) {
        const bool measured = contains(SignalQuality, QStringLiteral("%"));
        if (ModemTyp == 10 && measured) {
            nb.showBandWindow();
            nb.Config_KV_Band();
            App().hooks().showMessage(texte(162));
            App().quit_immediately = -10;
            engineHooks().F_Quit();
        } else if (ModemTyp == 14 || ModemTyp == 15 || ModemTyp == 20 || !measured) {
            Communication::SetBefehlStep(2);
            App().hooks().setCheckBoxOPS_Manually(true);
        }
        return true;
    }
    if (contains(reply, Communication::AntwortString)) {
        Communication::SetBefehlStep(step + 1);
        return true;
    }
    Communication::SetBefehlStep(-step);
    ErrorCode = QString::number(kPhase) + u',' + QString::number(-step);
    return true;
}

}  // namespace

void resetModule()
{
    NETWORK_REG_RETRY_MAX = 2;
    networkRegTimeoutRetry = 0;
    networkFound = true;
    kOPSID.reset();
}

void Check_Netzdienst()
{
    if (App().quit_immediately < 0)
        return;
    DetectionNeighbours& nb = detectionNeighbours();
    if (same(Response, Communication::kSerialData)) {
        if (!handleReply(nb))
            return;
    } else if ((same(Response, Communication::kSerialDataEmpty) || same(Response, Communication::kTimeout)) &&
               Communication::GetBefehlStep() == 2) {
        ++networkRegTimeoutRetry;
        if (networkRegTimeoutRetry >= NETWORK_REG_RETRY_MAX) {
            Communication::EmpfString = QStringLiteral("LEER");
            Communication::SetBefehlStep(4);
        }
    }
    dispatch(nb);
    complete(nb);
}

QString createCopsQuestionmarkCall(int family, bool automatic)
{
    QString textOut = QStringLiteral("AT");
    if (Force_OPS_Num) {
        const QString format = automatic ? QStringLiteral("+COPS=0,2") : QStringLiteral("+COPS=3,2");
        textOut = (family == 10 ? QStringLiteral("AT_OSBM?;") : QStringLiteral("AT")) + format + u';';
    }
    return textOut + QStringLiteral("+cops=?");
}

}  // namespace cvl::GSMNetworks
