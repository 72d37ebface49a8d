// The operator answer of phase 5 parsed into the current operator ID, name and format, then the
// operator and its dial setting chosen.
#include "cvl/networkservice.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/enginehooks.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/networkselect.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

#include "corvilo/at/replies.h"

namespace cvl::GSMNetworks {
namespace {

using namespace GlobalsAndUtils;
using text::contains;
using text::same;

// The stored manual choice as the first stage reads it.
struct StoredChoice {
    int operatorId = 0;
    QString networkType;
    int settingId = 0;
    QString settingType;
};

QString quotedCops(const QString& id)
{
    return QStringLiteral("+COPS: 3,2,") + QM + id + QM + AT_CR + QStringLiteral("OK");
}

void hideBusy() { MainWindow().ChasingArrows1(3).setVisible(false); }

// The operator text shown: visible, text, busy indicator hidden, redrawn.
void showOperatorText(DetectionNeighbours& nb, const QString& shown)
{
    nb.setConnectionSettingsData_Visible(true);
    nb.setConnectionSettingsData_Text(shown, 0, true);
    hideBusy();
    nb.Refresh(true);
}

void askForManualSettings()
{
    letUserChooseSettingsManually(texte(45) + CR + texte(1010));
}

bool manualOrOwn()
{
    return OPS_Manually || GlobalDBProperties::customSettingsActive;
}

ctrl_networkselect& controller(DetectionNeighbours& nb)
{
    ctrl_networkselect* ctrl = nb.ctrl_network();
    if (!ctrl)
        throw NilObjectException("get_opsPart2: no operator-selection controller");
    return *ctrl;
}

// The operator and setting choice.
void chooseOperatorAndSetting(DetectionNeighbours& nb, const StoredChoice& stored)
{
    if (!GlobalDBProperties::dbComm)
        throw NilObjectException("get_opsPart2: no operator database");
    DBCommunicator& db = *GlobalDBProperties::dbComm;
    const QString id = GetOPS_ID();
    const int mcc = differFunktions::getMccFromOPSID(id);
    const int mnc = differFunktions::getMncFromOPSID(id);
    const QList<std::shared_ptr<Country>> countries = db.getCountriesFromArray(mcc);
    const std::shared_ptr<Country> country = countries.isEmpty() ? nullptr : countries.first();

    std::shared_ptr<NetworkOperator> op;
    if (manualOrOwn()) {
        ctrl_networkselect& ctrl = controller(nb);
        op = ctrl.getChoosedOperator();
        if (!op) {
            if (OPS_Manually)
                op = ctrl.getOperatorFromList(stored.operatorId, stored.networkType);
            else
                op = std::make_shared<CustomSettingsOperator>();
        }
    } else {
        op = db.getRealOperator(country, mcc, mnc);
    }
    GlobalDBProperties::choosedOperator = op;

    Modem_found = OPS_Typ == 2 || op ? 1 : 0;
    if (Modem_found == 0) {
        if (!countries.isEmpty()) {
            ++mFirstRecursion;
            if (mFirstRecursion == 1) {
                App().hooks().setCheckBoxOPS_Manually(true);
                return;
            }
        } else {
            SetOps_ID(QStringLiteral("unknown"));
        }
        Net_Type = 1;
        GDCONT_APN.clear();
    } else if (op) {
        if (op->country())
            CTRY = op->country()->countryNameShort();
        OPS_Name = op->getNameWitnCountryShort();
        QList<std::shared_ptr<Config>> list;
        int index = -1;
        if (manualOrOwn()) {
            ctrl_networkselect& ctrl = controller(nb);
            list = ctrl.getChoosedConfigs();
            if (list.isEmpty()) {
                if (OPS_Manually)
                    list = ctrl.getConfigFromList(stored.settingId, stored.settingType);
                else
                    list = {GlobalDBProperties::customSettingsConfig};
            }
            index = list.isEmpty() ? -1 : 0;
        } else {
            list = db.getConfigs(op, QStringLiteral("gprs"), QStringLiteral("real"));
            index = differFunktions::getIndexOfSettingWithLowestPrio(list);
        }
        if (index < 0) {
            ModulUtils::debugmsg(QStringLiteral("Error: no configurations found for this network: ") +
                                 (op->country() ? op->country()->countryNameShort() : QString()) + SP + op->name() +
                                 QStringLiteral("\nPlease, choose it from the list of available configurations..."));
            App().hooks().setCheckBoxOPS_Manually(true);
            return;
        }
        differFunktions::updateConfigsData(op, list.at(index));
    } else {
        askForManualSettings();
    }

    if (Status < 100)
        ++Status;
    hideBusy();
    QString label = manualOrOwn() ? KL + texte(177) + KR + SP + OPS_Name : OPS_Name;
    label = text::replaceAll(label, QStringLiteral("!! [MARK_CUSTOM_SETTING]"), texte(358));
    nb.setConnectionSettingsData_Text(label, 0, true);
    nb.Refresh(true);
}

}  // namespace

void get_ops()
{
    QString replay;
    QString& reply = Communication::EmpfString;
    if (ModemTyp == 14 && reply.size() >= 2 && text::same(reply.left(1), QStringLiteral("A")) && reply.at(1) == u'\r') {
        const int k = int(corvilo::at::okAt(reply).value_or(-1)) + 1;
        replay = reply;
        reply = text::left(reply, 1) + text::mid(reply, k + 4) + text::mid(reply, 3, std::max(0, k - 1));
    }
    const QString received = reply;
    if (!OPS_Manually) {
        if (!COPS && !GlobalDBProperties::customSettingsActive)
            App().hooks().setCheckBoxOPS_Manually(true);
    } else {
        const std::shared_ptr<klPhone>& phone = Devices().mPhone;
        if (!phone)
            throw NilObjectException("get_ops: no device object");
        if (phone->mRoaming && phone->mCOPS) {
            const klRoamingPhone roaming;
            QString status, op, reg, imsi;
            if (roaming.decomposeCopsCregCimiCall(received, status, op, reg, imsi)) {
                auto info = std::make_shared<klConnectionInfo>();
                info->SimCardIMI = imsi;
                info->Cops = op;
                info->retrieveOpsIDFromCops();
                detectionNeighbours().ConnectionInfo() = info;
            }
        }
        if (!COPS) {
            Tokenizer tokens(OPS_ID_Info, K);
            tokens.getNextToken();
            const QString id = tokens.getNextToken();
            replay = quotedCops(id);
            if (id.isEmpty())
                App().hooks().setCheckBoxOPS_Manually(true);
        }
    }
    get_opsPart2(replay, received, false);
}

void get_opsPart2(const QString& copsAnswer, const QString& receivedText, bool useStoredChoice)
{
    DetectionNeighbours& nb = detectionNeighbours();
    if (same(GetOPS_ID(), QStringLiteral("unknown"))) {
        Modem_found = 1;
        OPS_Name = QStringLiteral("unknown");
        Net_Type = 1;
        GDCONT_APN.clear();
        hideBusy();
        nb.setConnectionSettingsData_Visible(true);
        nb.setConnectionSettingsData_Text(texte(122), 0, true);
        nb.Refresh(true);
        ++Status;
        return;
    }

    StoredChoice stored;
    if (useStoredChoice || OPS_Manually) {
        Tokenizer tokens(OPS_ID_Info, K);
        tokens.getNextToken();
        SetOps_ID(tokens.getNextToken());
        stored.operatorId = text::val(tokens.getNextToken());
        stored.networkType = tokens.getNextToken();
        stored.settingId = text::val(tokens.getNextToken());
        stored.settingType = tokens.getNextToken();
    }

    QString answer;
    if (Roaming) {
        if (useStoredChoice || OPS_Manually) {
            answer = QStringLiteral("+COPS: 3,2,") + QM + GetOPS_ID() + QM + AT_CR + QStringLiteral("OK");
        } else {
            bool flag = false;
            answer = check_KV_Roaming(receivedText, flag);
            if (flag) {
                nb.setAutomaticallySelection();
                nb.setActiveNetworkToAutomatic();
            } else if (!networkFound) {
                askForManualSettings();
                return;
            }
        }
    } else {
        answer = copsAnswer;
        const int pair = text::inStr(receivedText, K + QM);
        if (ModemTyp == 15 && pair > 0) {
            const QString next = text::mid(receivedText, pair + 2, 1);
            if (next.isEmpty() || next.at(0) < u'0' || next.at(0) > u'9') {
                const auto rewrite = [](const QString& id) {
                    Communication::EmpfString = QStringLiteral("+COPS: 0,2,") + QM + id + QM + QStringLiteral(",2") + AT_CR + QStringLiteral("OK");
                };
                if (contains(receivedText, QStringLiteral("o2 -"))) {
                    rewrite(QStringLiteral("26207"));
                } else if (contains(receivedText, QStringLiteral("orange"))) {
                    rewrite(QStringLiteral("23433"));
                } else if (!OPS_Manually) {
                    // Once: the restart follows the manual road, where the same name must not
                    // restart it again.
                    OPS_Manually = true;
                    get_ops();
                    return;
                }
            }
        }
        if (answer.isEmpty())
            answer = corvilo::at::operatorAnswerLine(Communication::EmpfString, CooperativeThreads::yieldPoint);
    }

    OPS_Name.clear();
    if (!OPS_Manually)
        SetOps_ID(QStringLiteral("LEER"));
    const std::optional<corvilo::at::OperatorAnswer> read = corvilo::at::operatorAnswer(answer);
    if (!read)
        return;
    if (!read->format)
        showOperatorText(nb, texte(44));
    else
        OPS_Typ = *read->format;

    switch (OPS_Typ) {
    case 0:
    case 1: {
        const bool quoted = read->quoted.has_value();
        const QString name = read->quoted.value_or(QString());
        if (!quoted) {
            showOperatorText(nb, texte(44));
            if (OPS_Typ == 0) {
                askForManualSettings();
                return;
            }
            break;
        }
        OPS_Name = name;
        CTRY = text::left(name, 2);
        hideBusy();
        nb.setConnectionSettingsData_Visible(true);
        nb.setConnectionSettingsData_Text(OPS_Name, 0, true);
        nb.Refresh(true);
        ++Status;
        break;
    }
    case 2: {
        const QString id = read->quoted.value_or(read->afterLastComma);
        if (ModemTyp == 12)
            SetOps_ID(text::left(id, 3) + text::mid(id, 5, 1) + text::mid(id, 4, 1));
        else
            SetOps_ID(id);
        break;
    }
    default:
        break;
    }
    chooseOperatorAndSetting(nb, stored);
}

}  // namespace cvl::GSMNetworks
