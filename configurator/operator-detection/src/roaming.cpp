// Home or roaming from the combined operator, registration and IMSI reply, and the active-network
// popup of the main window.
#include "cvl/networkservice.h"

#include "cvl/app.h"
#include "cvl/differfunktions.h"
#include "cvl/inifiles.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

namespace cvl::GSMNetworks {
namespace {

using namespace GlobalsAndUtils;
using text::contains;

const QString kRoamingWhileManual = QStringLiteral(
    "A roaming situation is detected. We therefore disable the manual network selection and quit. Please Start again.");

// The registration states of 3GPP TS 27.007 that the decision tells apart.
enum Stat { kHome = 1, kSearching = 2, kDenied = 3, kUnknown = 4, kRoaming = 5 };

}  // namespace

QString check_KV_Roaming(const QString& reply, bool& flag)
{
    DetectionNeighbours& nb = detectionNeighbours();
    networkFound = true;
    if (!contains(reply, QStringLiteral("cops")) || !contains(reply, QStringLiteral("creg")) ||
        !corvilo::at::okAt(reply)) {
        if (nb.CheckBoxRoamingPref()) {
            check_Roaming_KV_PreScan(nullptr);
            nb.ConnectionInfo() = std::make_shared<klConnectionInfo>();
            return {};
        }
        return OPS_Manually ? reply : QString();
    }

    const klRoamingPhone roaming;
    QString status, copsLine, cregLine, imsi;
    roaming.decomposeExtendeCopsCallReply(reply, status, copsLine, cregLine, imsi);
    auto info = std::make_shared<klConnectionInfo>();
    info->SimCardIMI = imsi;
    info->Cops = copsLine;
    info->retrieveOpsIDFromCops();
    nb.ConnectionInfo() = info;
    if (info->opsid.isEmpty())
        info->opsid = corvilo::at::operatorInLine(copsLine, corvilo::at::OperatorReading::Tail).value_or(corvilo::at::Operator()).name;
    info->creg = cregLine;

    const QString network = QStringLiteral("+") + copsLine;
    const int stat = registrationStat(cregLine);
    if (stat == kHome)
        return network;
    if (contains(copsLine, QStringLiteral("COPS: 1")) && copsLine.size() < 8) {
        flag = true;
        return {};
    }
    if (stat == kSearching) {
        networkFound = false;
        return network;
    }
    if (stat == kDenied) {
        flag = true;
        return {};
    }
    if (stat != kRoaming) {
        networkFound = false;
        return network;
    }

    nb.setRoamingGUIElements_Visible(true);
    if (OPS_Manually) {
        App().hooks().showMessage(kRoamingWhileManual);
        App().hooks().setCheckBoxOPS_Manually(false);
        OPS_Manually = false;
        OPS_Manually_Info.clear();
        FirstRun = 0;
        Sichernsettings = 1;
        IniFiles::Write_INI();
        App().hooks().quit(0);
        return reply;
    }
    klConnectionInfoStorage* storage = nb.ConnectionInfos();
    if (!storage)
        throw NilObjectException("check_KV_Roaming: no connection-info store");
    if (storage->Connections.size() > 1 && storage->getConnectionInfo(imsi)) {
        nb.mPopUpMenuRoamingInProgress = true;
        nb.activeNetworkDeleteAllRows();
        nb.activeNetworkAddRow(texte(374));
        nb.mPopUpMenuRoamingInProgress = false;
        return network;
    }
    check_Roaming_KV_PreScan(info);
    if (imsi.size() > 5)
        return QStringLiteral("+COPS: 0,2, ") + QM + differFunktions::retrieveOPSIDFromIMSI(imsi) + QM;
    return network;
}

void check_Roaming_KV_PreScan(const std::shared_ptr<klConnectionInfo>& record)
{
    DetectionNeighbours& nb = detectionNeighbours();
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    if (!phone)
        throw NilObjectException("check_Roaming_KV_PreScan: no device object");
    const bool leadingRow =
        !(phone->mModemID == 1503 ||
          (text::same(phone->mModemName, QStringLiteral("HUAWEI E220 HSDPA USB MODEM")) && nb.getEdition() == 201));
    QString inserted;
    if (record)
        nb.ConnectionInfo() = record;
    nb.mPopUpMenuRoamingInProgress = true;
    nb.activeNetworkDeleteAllRows();
    if (leadingRow)
        nb.activeNetworkAddRow(texte(374));
    inserted = record ? record->getActiveNetworkToDisplay() : nb.connectionSettingsCaption();
    nb.activeNetworkInsertRow(0, inserted);
    if (contains(inserted, texte(389)))
        nb.activeNetworkAddRow(texte(395));
    nb.activeNetworkSetListIndex(0);
    nb.mPopUpMenuRoamingInProgress = false;
    nb.activeNetworkSetVisible(true);
    nb.activeNetworkSetLeft(nb.modemstatusLeft());
    nb.setActiveNetworkLabelVisible(true);
}

}  // namespace cvl::GSMNetworks
